// The entry of the GUI tests: gtest with a wx application under a display (Xvfb), one test per
// process, wx asserts and unexpected dialogs as test failures, and a watchdog against hangs.
#include "tests/gui/gui_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/wizard.h>

#include "config/xml_config.h"

extern char** environ;

wxIMPLEMENT_APP_NO_MAIN(GuiTestApp);

// In the sanitizer build: memory that the toolkit's libraries, and Xerces-C's DTD scanner, keep
// until the process ends is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libatk-bridge-2.0.so\n"
           "leak:libatspi.so\n"
           "leak:libgtk-3.so\n"
           "leak:libgdk-3.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libharfbuzz.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:IGXMLScanner::scanDocTypeDecl\n";
}

// The toolkit's libraries have no frame pointers: without the slow unwinder the stacks of their
// allocations stop inside them, before the frames that the suppressions above name.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

bool GuiTestApp::OnInit()
{
    wxInitAllImageHandlers();
    return true;
}

namespace
{
// Set in the child processes that run one test each.
const char* const kSingleTestVariable = "FERRULE_GUI_SINGLE_TEST";

void FailOnAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                  const wxString& message)
{
    ADD_FAILURE_AT(file.utf8_str().data(), line)
        << "wx assertion failed in " << function.utf8_str().data() << ": " << condition.utf8_str().data()
        << (message.empty() ? "" : " - ") << message.utf8_str().data();
}

// Outside wxTEST_DIALOG every modal dialog but the wizard under test is a failure. It is answered
// with Cancel instead of being shown, so that a headless run goes on.
class UnexpectedDialogGuard : public wxModalDialogHook
{
protected:
    int Enter(wxDialog* dialog) override
    {
        if (dynamic_cast<wxWizard*>(dialog) != nullptr)
            return wxID_NONE;
        wxString what = dialog->GetTitle();
        if (auto* box = dynamic_cast<wxMessageDialog*>(dialog))
            what = box->GetCaption() + ": " + box->GetMessage();
        ADD_FAILURE() << "unexpected dialog \"" << what.utf8_str().data() << "\" answered with Cancel";
        return wxID_CANCEL;
    }
};

// The watchdog: a test that runs longer than this ends the process, naming the test.
unsigned s_watchdogSeconds = 30;
char s_currentTest[512] = "";

void WatchdogExpired(int)
{
    const char prefix[] = "\nwatchdog: the test ";
    const char suffix[] = " did not finish in time; ending the process\n";
    ssize_t ignored = write(STDERR_FILENO, prefix, sizeof prefix - 1);
    ignored = write(STDERR_FILENO, s_currentTest, std::strlen(s_currentTest));
    ignored = write(STDERR_FILENO, suffix, sizeof suffix - 1);
    (void)ignored;
    _exit(3);
}

class Watchdog : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo& test) override
    {
        std::snprintf(s_currentTest, sizeof s_currentTest, "%s.%s", test.test_suite_name(), test.name());
        alarm(s_watchdogSeconds);
    }
    void OnTestEnd(const testing::TestInfo&) override { alarm(0); }
};

std::vector<char*> ArgumentPointers(std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    for (std::string& argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return pointers;
}

int WaitForChild(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) == -1)
    {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The tests selected by the command line, as --gtest_list_tests prints them in a child process, so
// that the selection is gtest's own filtering.
std::vector<std::string> ListSelectedTests(const std::string& self, const std::vector<std::string>& arguments)
{
    std::vector<std::string> tests;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return tests;
    std::vector<std::string> argv = {self};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("--gtest_list_tests");
    std::vector<char*> pointers = ArgumentPointers(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0)
    {
        close(pipeEnds[0]);
        return tests;
    }

    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) != 0)
    {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    WaitForChild(pid);

    // "Suite." lines, each followed by "  Name" lines; parameterised ones carry "  # GetParam() = ...".
    std::string suite;
    size_t start = 0;
    while (start < output.size())
    {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string text = output.substr(start, end - start);
        start = end + 1;
        text = text.substr(0, text.find('#'));
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (text.empty())
            continue;
        if (text[0] != ' ')
            suite = text;
        else
            tests.push_back(suite + text.substr(text.find_first_not_of(' ')));
    }
    return tests;
}

int RunTestInChild(const std::string& self, const std::vector<std::string>& arguments,
                   const std::string& test)
{
    std::vector<std::string> argv = {self};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.push_back("--gtest_filter=" + test);
    std::vector<char*> pointers = ArgumentPointers(argv);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, pointers.data(), environ) != 0)
        return -1;
    return WaitForChild(pid);
}

// Runs each selected test in a process of its own and sums up, for runs by hand; ctest already
// starts one process per test.
int RunEachTestInItsOwnProcess(const std::string& self, const std::vector<std::string>& arguments,
                               const std::vector<std::string>& tests)
{
    setenv(kSingleTestVariable, "1", 1);
    std::vector<std::string> failed;
    for (const std::string& test : tests)
    {
        if (RunTestInChild(self, arguments, test) != 0)
            failed.push_back(test);
    }
    std::printf("\n%zu GUI tests, each in its own process: %zu passed, %zu failed\n", tests.size(),
                tests.size() - failed.size(), failed.size());
    for (const std::string& test : failed)
        std::printf("  FAILED %s\n", test.c_str());
    return failed.empty() ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    // The children are started from this very file, whatever the working directory becomes.
    char image[4096];
    const ssize_t length = readlink("/proc/self/exe", image, sizeof image - 1);
    const std::string self =
        length > 0 ? std::string(image, static_cast<size_t>(length)) : std::string(argv[0]);
    const std::vector<std::string> originalArguments(argv + 1, argv + argc);

    testing::InitGoogleTest(&argc, argv);
    // Test discovery runs at build time, where there is no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // A filter without patterns names one test at most, as ctest's are: no need to list.
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool oneTestAtMost = filter.find_first_of("*?:") == std::string::npos && filter.rfind('-', 0) != 0;
    if (!oneTestAtMost && std::getenv(kSingleTestVariable) == nullptr)
    {
        const std::vector<std::string> tests = ListSelectedTests(self, originalArguments);
        if (tests.size() > 1)
            return RunEachTestInItsOwnProcess(self, originalArguments, tests);
    }

    if (const char* seconds = std::getenv("FERRULE_GUI_WATCHDOG_SECONDS"))
        s_watchdogSeconds = static_cast<unsigned>(std::strtoul(seconds, nullptr, 10));
    signal(SIGALRM, WatchdogExpired);
    testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);

    wxSetAssertHandler(FailOnAssert);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "gui_tests: cannot start wx; the GUI tests need a display (xvfb-run)\n");
        return 1;
    }
    if (!wxTheApp->CallOnInit())
    {
        std::fprintf(stderr, "gui_tests: the test application did not initialise\n");
        wxEntryCleanup();
        return 1;
    }
    // Library errors (a missing side image, for instance) go to the test's output: the GUI log
    // would show them in a dialog of its own.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    UnexpectedDialogGuard guard;
    guard.Register();

    const int status = RUN_ALL_TESTS();

    guard.Unregister();
    // Tests that stop short of the end of a run leave the configuration loaded.
    xmlConfig::Release();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return status;
}
