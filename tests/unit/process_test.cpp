// Starting programs and opening documents: argv, working directory, session and reaping of what is
// started, the /bin/sh rule for scripts without an execute bit, GIO for documents, and failures
// that are reported at once with nothing started.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

using platform::OpenDocument;
using platform::StartProgram;
using platform::StartResult;
using test_support::ReadReport;
using test_support::TempFolder;
using test_support::WaitFor;
using test_support::WriteFile;

namespace
{
namespace fs = std::filesystem;

// Ends the child of a death test. In the "threadsafe" style the child runs the test body again,
// with folders of its own whose destructors never run after _Exit: they are removed here.
[[noreturn]] void ExitChild(int status, std::initializer_list<const TempFolder*> folders)
{
    for (const TempFolder* folder : folders)
    {
        std::error_code ignored;
        fs::remove_all(folder->Path(), ignored);
    }
    std::_Exit(status);
}

// A shell script body that reports how it was started to `reportPath`: its argument count, $0, the
// resolved working directory, its pid and session, the program image running it, and whether
// descriptor 57 was inherited. The report is written to a temporary name and then renamed, so a
// report that exists is complete.
std::string ReportingScript(const std::string& shebang, const std::string& reportPath)
{
    return shebang +
           "\n"
           "stat=$(cat /proc/$$/stat)\n"
           "rest=${stat##*) }\n"
           "set -- \"$#\" $rest\n"
           "{\n"
           "  printf 'argc=%s\\n' \"$1\"\n"
           "  printf 'argv0=%s\\n' \"$0\"\n"
           "  printf 'cwd=%s\\n' \"$(pwd -P)\"\n"
           "  printf 'pid=%s\\n' \"$$\"\n"
           "  printf 'sid=%s\\n' \"$5\"\n"
           "  printf 'exe=%s\\n' \"$(readlink /proc/$$/exe)\"\n"
           "  if [ -e /proc/$$/fd/57 ]; then echo fd57=inherited; else echo fd57=closed; fi\n"
           "} > '" +
           reportPath + ".part'\n" + "mv '" + reportPath + ".part' '" + reportPath + "'\n";
}

std::string Resolved(const char* path)
{
    return fs::canonical(path).string();
}

bool ProcessGone(pid_t pid)
{
    // A reaped child disappears from /proc; an unreaped one stays there as a zombie.
    return access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
}

// The children of this process that exist right now.
int CountChildren()
{
    int count = 0;
    const std::string self = std::to_string(getpid());
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return -1;
    while (dirent* entry = readdir(proc))
    {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string state;
        std::string parent;
        fields >> state >> parent;
        if (parent == self)
            ++count;
    }
    closedir(proc);
    return count;
}

// Keeps descriptor 57 open without close-on-exec for the length of a test, as a stray descriptor
// of the installer would be.
class StrayDescriptor
{
public:
    StrayDescriptor() { m_ok = dup2(STDERR_FILENO, 57) == 57; }
    ~StrayDescriptor() { close(57); }
    bool Ok() const { return m_ok; }

private:
    bool m_ok;
};
} // namespace

// Both ways of starting a program from the medium: directly when it may be executed, through
// /bin/sh when it is a script without an execute bit. The executable's shebang names bash, so the
// program image tells which way was taken.
TEST(OpenDocumentTest, StartsProgramsInTheirFolderInTheirOwnSession)
{
    const struct
    {
        const char* name;
        const char* relativePath;
        mode_t mode;
        const char* shebang;
        const char* expectedImage;
    } cases[] = {
        {"executable, started directly", "bin/hello", 0755, "#!/bin/bash", "/bin/bash"},
        {"script without execute bit, run by /bin/sh", "scripts/run me 'now'.sh", 0644, "#!/bin/bash",
         "/bin/sh"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder medium;
        const std::string program = medium / c.relativePath;
        const std::string report = medium / "report.txt";
        WriteFile(program, ReportingScript(c.shebang, report), c.mode);
        StrayDescriptor stray;
        ASSERT_TRUE(stray.Ok());

        const StartResult result = OpenDocument(program, medium.Path());
        ASSERT_TRUE(result.started) << result.error;
        EXPECT_EQ(result.error, "");

        ASSERT_TRUE(WaitFor([&] { return fs::exists(report); })) << "the program wrote no report";
        auto fields = ReadReport(report);
        EXPECT_EQ(fields["argc"], "0");
        EXPECT_EQ(fields["argv0"], program);
        EXPECT_EQ(fields["cwd"], medium.Path());
        EXPECT_EQ(fields["exe"], Resolved(c.expectedImage));
        EXPECT_EQ(fields["fd57"], "closed");
        ASSERT_FALSE(fields["pid"].empty());
        EXPECT_EQ(fields["sid"], fields["pid"]) << "the program does not lead a session of its own";
        EXPECT_NE(std::stoi(fields["sid"]), getsid(0));

        const pid_t pid = std::stoi(fields["pid"]);
        EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); })) << "the ended program was not reaped";
    }
}

TEST(StartProgramTest, StartsAnExecutableWithArgvOfItsPathInTheGivenFolder)
{
    TempFolder medium;
    TempFolder elsewhere;
    const std::string program = medium / "setup tools/launch";
    const std::string report = elsewhere / "report.txt";
    WriteFile(program, ReportingScript("#!/bin/sh", report), 0700);

    const StartResult result = StartProgram(program, elsewhere.Path());
    ASSERT_TRUE(result.started) << result.error;

    ASSERT_TRUE(WaitFor([&] { return fs::exists(report); })) << "the program wrote no report";
    auto fields = ReadReport(report);
    EXPECT_EQ(fields["argc"], "0");
    EXPECT_EQ(fields["argv0"], program);
    EXPECT_EQ(fields["cwd"], elsewhere.Path());
    EXPECT_EQ(fields["sid"], fields["pid"]);
    const pid_t pid = std::stoi(fields["pid"]);
    EXPECT_TRUE(WaitFor([&] { return ProcessGone(pid); })) << "the ended program was not reaped";
}

// A relative name is the caller's, even when the program is to run in another folder.
TEST(OpenDocumentTest, RelativeNamesAreTakenFromTheCallersFolder)
{
    TempFolder medium;
    TempFolder elsewhere;
    const std::string report = elsewhere / "report.txt";
    WriteFile(medium / "bin/hello", ReportingScript("#!/bin/sh", report), 0755);
    WriteFile(medium / "autorun.sh", ReportingScript("#!/bin/sh", report), 0644);

    const std::string previous = fs::current_path().string();
    ASSERT_EQ(chdir(medium.Path().c_str()), 0);
    for (const char* relative : {"bin/hello", "autorun.sh"})
    {
        SCOPED_TRACE(relative);
        const StartResult result = OpenDocument(relative, elsewhere.Path());
        EXPECT_TRUE(result.started) << result.error;
        EXPECT_TRUE(WaitFor([&] { return fs::exists(report); })) << "the program did not run";
        auto fields = ReadReport(report);
        EXPECT_EQ(fields["argv0"], medium / relative);
        EXPECT_EQ(fields["cwd"], elsewhere.Path());
        fs::remove(report);
    }
    ASSERT_EQ(chdir(previous.c_str()), 0);
}

// Every failure is known when the call returns, names the file and the reason, and starts nothing.
TEST(StartFailureTest, ReportsAtOnceAndStartsNothing)
{
    TempFolder medium;
    const std::string good = medium / "bin/good";
    const std::string report = medium / "report.txt";
    WriteFile(good, ReportingScript("#!/bin/sh", report), 0755);
    WriteFile(medium / "bin/not-executable", ReportingScript("#!/bin/sh", report), 0644);
    WriteFile(medium / "bin/garbage", "this is not a program\n", 0755);
    WriteFile(medium / "bin/lost-interpreter", "#!/nonexistent/interpreter\n", 0755);
    WriteFile(medium / "script.sh", ReportingScript("#!/bin/sh", report), 0644);
    WriteFile(medium / "plain file", "x", 0644);
    fs::create_directories(medium / "folder");

    using Start = StartResult (*)(const std::string&, const std::string&);
    const struct
    {
        const char* name;
        Start start;
        std::string path;
        std::string workingDirectory;
        std::string expectedError;
    } cases[] = {
        {"missing program", StartProgram, medium / "bin/missing", medium.Path(),
         "Cannot start " + (medium / "bin/missing") + ": No such file or directory"},
        {"missing document", OpenDocument, medium / "bin/missing", medium.Path(),
         "Cannot open " + (medium / "bin/missing") + ": No such file or directory"},
        {"missing folder on the way", OpenDocument, medium / "plain file/hello", medium.Path(),
         "Cannot open " + (medium / "plain file/hello") + ": Not a directory"},
        {"no execute bit", StartProgram, medium / "bin/not-executable", medium.Path(),
         "Cannot start " + (medium / "bin/not-executable") + ": Permission denied"},
        {"a folder as program", StartProgram, medium / "folder", medium.Path(),
         "Cannot start " + (medium / "folder") + ": Is a directory"},
        {"exec format error", OpenDocument, medium / "bin/garbage", medium.Path(),
         "Cannot start " + (medium / "bin/garbage") + ": Exec format error"},
        {"missing interpreter", StartProgram, medium / "bin/lost-interpreter", medium.Path(),
         "Cannot start " + (medium / "bin/lost-interpreter") + ": No such file or directory"},
        {"missing working directory", StartProgram, good, medium / "gone",
         "Cannot start " + good + ": working directory " + (medium / "gone") + ": No such file or directory"},
        {"working directory is a file", OpenDocument, good, medium / "plain file",
         "Cannot start " + good + ": working directory " + (medium / "plain file") + ": Not a directory"},
        {"script, missing working directory", OpenDocument, medium / "script.sh", medium / "gone",
         "Cannot start " + (medium / "script.sh") + " with /bin/sh: working directory " + (medium / "gone") +
             ": No such file or directory"},
        {"empty name", OpenDocument, "", medium.Path(),
         "Cannot open a file without a name: No such file or directory"},
    };
    ASSERT_EQ(CountChildren(), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const StartResult result = c.start(c.path, c.workingDirectory);
        EXPECT_FALSE(result.started);
        EXPECT_EQ(result.error, c.expectedError);
        EXPECT_EQ(CountChildren(), 0) << "a process was started";
    }
    EXPECT_FALSE(fs::exists(report));
}

// Documents go to the desktop's default application through GIO. GIO reads the XDG folders once per
// process, so each case runs in a fresh child process with folders of its own.
class OpenWithApplicationTest : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Points every XDG folder into `root`; `systemData` is appended to the data folders.
    static void UseDesktop(const std::string& root, const std::string& systemData)
    {
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_DATA_DIRS", systemData.empty() ? (root + "/no-data").c_str() : systemData.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root + "/no-config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        setenv("HOME", root.c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
    }
};

TEST_F(OpenWithApplicationTest, OpensADocumentWithTheDefaultApplication)
{
    TempFolder desktop;
    TempFolder medium;
    const std::string document = medium / "docs/read me.txt";
    const std::string viewer = desktop / "viewer";
    const std::string opened = desktop / "opened.txt";
    WriteFile(document, "Read me first.\n", 0644);
    WriteFile(viewer,
              "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened + ".part'\nmv '" + opened + ".part' '" +
                  opened + "'\n",
              0755);
    WriteFile(desktop / "data/applications/ferrule-test-viewer.desktop",
              "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=" + viewer +
                  " %f\nMimeType=text/plain;\n",
              0644);
    WriteFile(desktop / "config/mimeapps.list",
              "[Default Applications]\ntext/plain=ferrule-test-viewer.desktop\n", 0644);

    EXPECT_EXIT(
        {
            UseDesktop(desktop.Path(), "/usr/share");
            const StartResult result = OpenDocument(document, medium.Path());
            if (!result.started)
            {
                std::fprintf(stderr, "not started: %s\n", result.error.c_str());
                ExitChild(1, {&desktop, &medium});
            }
            if (!WaitFor([&] { return fs::exists(opened); }))
            {
                std::fprintf(stderr, "the viewer was not started\n");
                ExitChild(2, {&desktop, &medium});
            }
            std::ifstream in(opened);
            std::string argument;
            std::getline(in, argument);
            std::fprintf(stderr, "viewer got: %s\n", argument.c_str());
            ExitChild(argument == document ? 0 : 3, {&desktop, &medium});
        },
        testing::ExitedWithCode(0), "viewer got: ");
}

TEST_F(OpenWithApplicationTest, ReportsWhenNoApplicationHandlesTheType)
{
    TempFolder desktop;
    TempFolder medium;
    WriteFile(medium / "data.bin", std::string("\x01\x02\x03\x00\xff", 5), 0644);
    fs::create_directories(medium / "folder");

    EXPECT_EXIT(
        {
            UseDesktop(desktop.Path(), "");
            int failures = 0;
            for (const std::string& path : {medium / "data.bin", medium / "folder"})
            {
                const StartResult result = OpenDocument(path, medium.Path());
                const std::string prefix = "Cannot open " + path + ": ";
                const bool named = result.error.compare(0, prefix.size(), prefix) == 0;
                const bool reasoned = result.error.size() > prefix.size();
                std::fprintf(stderr, "%s -> started=%d error=%s\n", path.c_str(), result.started ? 1 : 0,
                             result.error.c_str());
                if (result.started || !named || !reasoned)
                    ++failures;
            }
            ExitChild(failures, {&desktop, &medium});
        },
        testing::ExitedWithCode(0), "Cannot open ");
}
