// The install sequence on real folders: the installed tree, the shortcuts, the launch, and the
// report of what went wrong.
#include "engine/install_sequence.h"

#include <glib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "record/manifest.h"
#include "platform/version.h"
#include "copy_support.h"
#include "test_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

using copy_support::CopyWithoutWindow;

namespace
{
// What a desktop would take from an entry: the argument vector of Exec, and Path.
struct ParsedEntry
{
    // Set only when the key file loads, so a missing or malformed entry fails the ASSERT instead
    // of being compared as empty fields.
    bool loaded = false;
    std::vector<std::string> argv;
    std::string path, name, comment;
};

// Loads the entry with GLib's key file parser and splits Exec by shell quoting rules, as a
// launcher would, so a path with blanks or quotes comes back as one argument.
ParsedEntry ParseEntry(const std::string& file)
{
    ParsedEntry entry;
    GKeyFile* keys = g_key_file_new();
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr))
    {
        // Reads one key of the "Desktop Entry" group; a missing key gives the empty string, and
        // the gchar* GLib returns is freed once copied.
        auto get = [keys](const char* key)
        {
            gchar* value = g_key_file_get_string(keys, "Desktop Entry", key, nullptr);
            std::string text = value != nullptr ? value : "";
            g_free(value);
            return text;
        };
        entry.loaded = true;
        entry.path = get("Path");
        entry.name = get("Name");
        entry.comment = get("Comment");
        gchar** argv = nullptr;
        // When Exec is missing or does not parse as shell words, argv stays empty, and the
        // comparison with a one-element vector in the tests fails.
        if (g_shell_parse_argv(get("Exec").c_str(), nullptr, &argv, nullptr))
        {
            for (gchar** arg = argv; *arg != nullptr; ++arg)
                entry.argv.emplace_back(*arg);
            g_strfreev(argv);
        }
    }
    // Freed on both paths, whether the file loaded or not.
    g_key_file_free(keys);
    return entry;
}

// desktop-file-validate's verdict, with its output when it rejects the file.
std::string Validate(const std::string& file)
{
    // The path goes inside single quotes for the shell, and 2>&1 merges the validator's complaints
    // into the pipe so they reach the returned text.
    const std::string command = "desktop-file-validate '" + file + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        // A nonzero status from pclose counts as rejection; that includes the shell failing to
        // find the validator, so the message then explains why.
        if (pclose(pipe) != 0)
            return "rejected: " + output;
        return "valid";
    }
    // Reached only when popen itself fails.
    return "could not run desktop-file-validate";
}

// A small medium: a program in a subfolder, the uninstaller, a document, a hidden file.
struct Medium
{
    // Every other member is a path under this one, and members are initialised in declaration
    // order, so root must stay declared first.
    TempFolder root;
    std::string source = root / "medium";
    std::string destination = root / "dest";
    // Built positionally; the test with an unprivileged child passes std::nullopt in the second,
    // sixth and seventh places, so those are the optional folders of the menu for all users.
    InstallFolders folders{
        root / "menu",        root / "common-menu",         root / "Desktop",           root / "menus-merged",
        root / "directories", root / "common-menus-merged", root / "common-directories"};

    Medium()
    {
        // The tool appends "$0|$(pwd)" to ran.log beside itself, so a launch test can read which
        // path was started and from which working folder; mode 0644 leaves it without an execute
        // bit.
        WriteFile(source + "/bin/tool", "#!/bin/sh\necho \"$0|$(pwd)\" >> \"$(dirname \"$0\")/ran.log\"\n",
                  0644);
        // Neither an execute bit nor "#!": only the installation makes it executable.
        WriteFile(source + "/uninstall", "uninstaller\n", 0644);
        // A file in a subfolder, so the copy has to make doc in the target and the record has a
        // folder to name.
        WriteFile(source + "/doc/readme.txt", "read me\n");
        // A dot-file at the medium's top; the tests expect it neither copied nor named in the
        // record.
        WriteFile(source + "/.hidden", "not installed\n");
        // The destination exists beforehand, like a folder the user picked; the install makes Tool
        // inside it. The desktop folder exists too, and tests that want it missing remove or
        // replace it.
        mkdir(destination.c_str(), 0755);
        mkdir(folders.desktop.c_str(), 0755);
    }

    // The plan the tests start from: app name Tool gives the target destination/Tool/, and the
    // backslash paths come out as bin/tool and the menu levels Vendor/Suite, as the expectations
    // show.
    InstallPlan Plan() const
    {
        InstallPlan plan;
        plan.source = source;
        plan.destination = destination;
        plan.appName = "Tool";
        plan.exePath = "bin\\tool";
        plan.shortcutPath = "Vendor\\Suite";
        return plan;
    }
};

// Every entry below `root` with what it is: its kind, inode, size, modification time and, for a
// file, its contents; so that two snapshots differ when anything below was made, changed or moved.
std::vector<std::string> Snapshot(const std::string& root)
{
    // One line per entry below root, in the order AllBelow gives them; two snapshots taken with
    // nothing changed in between compare equal.
    std::vector<std::string> entries;
    // AllBelow yields paths relative to root; an entry that vanishes between the listing and lstat
    // is skipped.
    for (const std::string& relative : test_support::AllBelow(root))
    {
        struct stat info;
        // lstat describes a symbolic link by its own mode, inode and size rather than by what it
        // leads to, so a changed link shows.
        if (lstat((root + "/" + relative).c_str(), &info) != 0)
            continue;
        // The inode tells a file replaced by rename from one rewritten in place, and the
        // nanosecond modification time catches a rewrite that keeps the size.
        std::string entry = relative + " " + std::to_string(info.st_mode) + " " +
                            std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
                            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
        // Contents only for regular files; a file that cannot be read contributes "?" instead of
        // failing the snapshot.
        if (S_ISREG(info.st_mode))
            entry += " " + ReadFile(root + "/" + relative).value_or("?");
        entries.push_back(entry);
    }
    return entries;
}
} // namespace

// Installs with a desktop shortcut and checks the copied tree, the execute bits, all five desktop
// entries as a launcher would read them, and the menu folders reported as made.
TEST(InstallSequence, InstallsTheTreeAndAllFiveShortcuts)
{
    Medium medium;
    InstallPlan plan = medium.Plan();
    plan.desktopShortcut = true;
    // CopyWithoutWindow is the copy routine from copy_support; every test passes it to
    // InstallApplication.
    const InstallReport report = InstallApplication(plan, medium.folders, CopyWithoutWindow);

    // DescribeIncompleteInstall is streamed into the failure message, so a failed check prints the
    // report's own account of what went wrong.
    EXPECT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
    // With appName Tool the target ends in "Tool/" with a trailing slash, and report.program is
    // exePath with its backslash turned into a slash.
    const std::string target = medium.destination + "/Tool/";
    EXPECT_EQ(report.target, target);
    EXPECT_EQ(report.program, target + "bin/tool");
    EXPECT_EQ(ReadFile(target + "doc/readme.txt"), "read me\n");
    EXPECT_FALSE(Exists(target + ".hidden"));
    // The medium showed no execute bits; the program and the uninstaller get them all the same.
    struct stat info;
    // ASSERT rather than EXPECT: when stat fails, info holds nothing meaningful for the mode check
    // after it.
    ASSERT_EQ(stat((target + "bin/tool").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    ASSERT_EQ(stat((target + "uninstall").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);

    // Vendor\Suite becomes the nested folders Vendor/Suite in both the user menu and the menu for
    // all users; commonPrograms is dereferenced because Medium sets it.
    const std::string user = medium.folders.userPrograms + "/Vendor/Suite/";
    const std::string common = *medium.folders.commonPrograms + "/Vendor/Suite/";
    // Five expected entries: the program in both menus and on the desktop, and the uninstaller in
    // both menus only, with its Path the target without its trailing slash.
    const struct
    {
        std::string link, target, folder, name, comment;
    } shortcuts[] = {
        // The program's comment would repeat its name, so it has none; the uninstaller's name
        // says which program it removes.
        {user + "Tool.desktop", target + "bin/tool", target + "bin", "Tool", ""},
        {common + "Tool.desktop", target + "bin/tool", target + "bin", "Tool", ""},
        {medium.folders.desktop + "/Tool.desktop", target + "bin/tool", target + "bin", "Tool", ""},
        {user + "Uninstall.desktop", target + "uninstall", medium.destination + "/Tool", "Uninstall Tool",
         "Uninstall"},
        {common + "Uninstall.desktop", target + "uninstall", medium.destination + "/Tool", "Uninstall Tool",
         "Uninstall"},
    };
    // Five written: three entries for the program and two for the uninstaller, matching the rows
    // below.
    EXPECT_EQ(report.shortcutsWritten.size(), 5u);
    for (const auto& s : shortcuts)
    {
        SCOPED_TRACE(s.link);
        const ParsedEntry entry = ParseEntry(s.link);
        ASSERT_TRUE(entry.loaded);
        // Exec must split into exactly one word, the program's full path; extra quoting or a split
        // at a blank would make more words or a different one.
        EXPECT_EQ(entry.argv, std::vector<std::string>{s.target});
        EXPECT_EQ(entry.path, s.folder);
        EXPECT_EQ(entry.name, s.name);
        EXPECT_EQ(entry.comment, s.comment);
        // Runs the external desktop-file-validate; when it is not on PATH the shell's status makes
        // Validate report a rejection and this check fails.
        EXPECT_EQ(Validate(s.link), "valid");
    }
    // The menu levels the installation made are known, for an uninstaller to remove.
    for (const std::string& made : {medium.folders.userPrograms + "/Vendor", user.substr(0, user.size() - 1)})
        EXPECT_NE(std::find(report.createdFolders.begin(), report.createdFolders.end(), made),
                  report.createdFolders.end())
            << made;
}

// Each case varies AppName, ShortcutPath, whether a menu for all users exists and whether a
// desktop entry is wanted, and gives every entry path expected, in report order.
TEST(InstallSequence, ShortcutFoldersFollowTheConfiguration)
{
    const struct
    {
        const char* name;
        const char* appName;
        const char* shortcutPath;
        bool common;
        bool desktop;
        std::vector<std::string> links; // relative to the test folder
    } cases[] = {
        {"empty ShortcutPath: straight into the menu folders",
         "Tool",
         "",
         true,
         false,
         {"menu/Tool.desktop", "common-menu/Tool.desktop", "menu/Uninstall.desktop",
          "common-menu/Uninstall.desktop"}},
        {"ordinary user: no menu for all users",
         "Tool",
         "Vendor",
         false,
         true,
         {"menu/Vendor/Tool.desktop", "Desktop/Tool.desktop", "menu/Vendor/Uninstall.desktop"}},
        {"empty AppName: named after nothing",
         "",
         "Vendor",
         false,
         false,
         {"menu/Vendor/.desktop", "menu/Vendor/Uninstall.desktop"}},
    };
    // A fresh Medium per case, so no case sees the entries or folders of the one before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Medium medium;
        // With commonPrograms reset, nothing is written for all users, as the second case's list,
        // holding only menu and Desktop paths, shows.
        if (!c.common)
            medium.folders.commonPrograms.reset();
        InstallPlan plan = medium.Plan();
        plan.appName = c.appName;
        plan.shortcutPath = c.shortcutPath;
        plan.desktopShortcut = c.desktop;
        const InstallReport report = InstallApplication(plan, medium.folders, CopyWithoutWindow);
        // Only the shortcut and folder problem lists are required to be empty here; Complete() is
        // not checked.
        EXPECT_TRUE(report.shortcutProblems.empty()) << DescribeIncompleteInstall(report);
        EXPECT_TRUE(report.folderProblems.empty()) << DescribeIncompleteInstall(report);
        std::vector<std::string> expected;
        for (const auto& link : c.links)
            expected.push_back(medium.root / link);
        // Order counts: the report lists program entries (user menu, then menu for all users, then
        // desktop) before uninstaller entries; with empty AppName the program's entry is named
        // ".desktop".
        EXPECT_EQ(report.shortcutsWritten, expected);
        for (const auto& link : expected)
            EXPECT_TRUE(Exists(link)) << link;
    }
}

// The desktop folder is pointed at home/Desktop, which does not exist; the install makes it,
// writes the entry there and lists the desktop folder among createdFolders.
TEST(InstallSequence, MissingDesktopFolderIsMadeForTheDesktopEntry)
{
    Medium medium;
    medium.folders.desktop = medium.root / "home/Desktop";
    InstallPlan plan = medium.Plan();
    plan.desktopShortcut = true;
    const InstallReport report = InstallApplication(plan, medium.folders, CopyWithoutWindow);
    EXPECT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
    EXPECT_TRUE(Exists(medium.folders.desktop + "/Tool.desktop"));
    EXPECT_NE(std::find(report.createdFolders.begin(), report.createdFolders.end(), medium.folders.desktop),
              report.createdFolders.end());
}

// An empty AppName adds no level: the target is the destination plus "/", and files land directly
// in it.
TEST(InstallSequence, EmptyAppNameInstallsIntoTheDestinationItself)
{
    Medium medium;
    InstallPlan plan = medium.Plan();
    plan.appName = "";
    const InstallReport report = InstallApplication(plan, medium.folders, CopyWithoutWindow);
    EXPECT_EQ(report.target, medium.destination + "/");
    EXPECT_TRUE(Exists(medium.destination + "/bin/tool"));
    // The destination existed before: it is not the installation's to remove.
    EXPECT_EQ(std::count(report.createdFolders.begin(), report.createdFolders.end(), medium.destination), 0);
}

// A second install over the first: the medium's changed readme replaces the installed one, while a
// file the user added, which no medium file names, is left as it was.
TEST(InstallSequence, ReinstallReplacesFilesAndKeepsOthers)
{
    Medium medium;
    // The result is ignored; this run only sets up the installed tree and its record.
    InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
    const std::string target = medium.destination + "/Tool/";
    WriteFile(target + "user-notes.txt", "mine\n");
    WriteFile(medium.source + "/doc/readme.txt", "second edition\n");

    const InstallReport again = InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
    EXPECT_TRUE(again.Complete()) << DescribeIncompleteInstall(again);
    EXPECT_EQ(ReadFile(target + "doc/readme.txt"), "second edition\n");
    EXPECT_EQ(ReadFile(target + "user-notes.txt"), "mine\n");
    // Four entries: program and uninstaller in both menus, and no desktop entry, since Plan leaves
    // desktopShortcut unset.
    EXPECT_EQ(again.shortcutsWritten.size(), 4u);
    // T was there already this time.
    EXPECT_EQ(
        std::count(again.createdFolders.begin(), again.createdFolders.end(), medium.destination + "/Tool"),
        0);
}

// Checks that the launch starts the installed program by its exact path with its own folder as
// working directory, even when the destination's name holds shell characters.
TEST(InstallSequence, LaunchStartsExactlyTheProgramInItsFolder)
{
    TempFolder base;
    // Blanks, quotes and a dollar sign in the destination must not change what is started.
    const std::string destination = base / "odd dest 'q' \"dq\" $HOME";
    // This Medium's own destination goes unused; the plan points at the odd one while the menus
    // stay under the Medium's root.
    Medium medium;
    mkdir(destination.c_str(), 0755);
    InstallPlan plan = medium.Plan();
    plan.destination = destination;
    plan.launchAfterInstall = true;
    const InstallReport report = InstallApplication(plan, medium.folders, CopyWithoutWindow);
    EXPECT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);

    const std::string log = destination + "/Tool/bin/ran.log";
    // The started program can still be running when InstallApplication returns, so the test waits
    // for the log to appear at all.
    ASSERT_TRUE(test_support::WaitFor([&] { return Exists(log); }, 5000));
    std::optional<std::string> text;
    // Then up to 200 tries of 10 ms, two seconds, for a whole line: the file can exist before echo
    // has written its newline. The assignment in the condition rereads it on each try.
    for (int i = 0; i < 200 && (!(text = ReadFile(log)) || text->find('\n') == std::string::npos); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // $0 is the path the program was started by and pwd its working folder, so one line
    // "path|folder" proves both.
    EXPECT_EQ(text, destination + "/Tool/bin/tool|" + destination + "/Tool/bin\n");
}

// Sets up four different failures in one run and checks each is reported under its own kind, while
// the rest of the install still happens.
TEST(InstallSequence, ProblemsAreReportedAndTheRestIsStillDone)
{
    Medium medium;
    InstallPlan plan = medium.Plan();
    plan.exePath = "bin\\missing";
    plan.launchAfterInstall = true;
    plan.desktopShortcut = true;
    // A folder in the way of a file: no user, root included, can write that file.
    ASSERT_EQ(system(("mkdir -p '" + medium.destination + "/Tool/doc/readme.txt/full'").c_str()), 0);
    // A desktop that cannot exist: a file holds its name.
    WriteFile(medium.folders.desktop + "-file", "");
    // Desktop now names the regular file just written, so no folder can be made there and the
    // desktop entry cannot be written.
    medium.folders.desktop += "-file";

    // exePath names bin\missing, which the medium lacks, so the launch has nothing to start.
    const InstallReport report = InstallApplication(plan, medium.folders, CopyWithoutWindow);
    EXPECT_FALSE(report.Complete());
    // The one copy failure is readme.txt: a non-empty folder of that name stands at its place in
    // the target.
    ASSERT_EQ(report.copy.failures.size(), 1u);
    EXPECT_EQ(report.copy.failures[0].relativePath, "doc/readme.txt");
    // One shortcut problem, the desktop entry, and one folder problem, the desktop folder; the
    // four menu entries are written all the same.
    ASSERT_EQ(report.shortcutProblems.size(), 1u);
    EXPECT_EQ(report.shortcutProblems[0].subject, medium.folders.desktop + "/Tool.desktop");
    ASSERT_EQ(report.folderProblems.size(), 1u);
    EXPECT_EQ(report.folderProblems[0].subject, medium.folders.desktop);
    ASSERT_TRUE(report.launchProblem.has_value());
    // The launch problem's subject is the full path that was to be started, built from the target
    // and exePath.
    EXPECT_EQ(report.launchProblem->subject, medium.destination + "/Tool/bin/missing");
    // Everything else was still done.
    EXPECT_TRUE(Exists(medium.destination + "/Tool/uninstall"));
    EXPECT_EQ(report.shortcutsWritten.size(), 4u);

    const std::string text = DescribeIncompleteInstall(report);
    // rfind with position 0 returning 0 means the text begins with this heading.
    EXPECT_EQ(text.rfind("The installation is incomplete.\n", 0), 0u) << text;
    // Each kind of problem has a counted line, with singular wording for a count of one.
    for (const char* line :
         {"1 file was not copied.\n", "1 shortcut was not written.\n", "1 program could not be started.\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // The file is named once, in the reason that says what failed.
    const std::string path = medium.source + "/doc/readme.txt";
    // The description names the source path of the failed file; find and rfind agreeing shows it
    // appears exactly once.
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_EQ(text.find(path), text.rfind(path)) << text;
}

// The unreadable file must be made and copied by a user the permissions apply to, so the child
// drops root before creating anything, and reports back through a pipe and its exit code.
TEST(InstallSequence, UnreadableFileIsReportedForAnOrdinaryUser)
{
    // Root reads every file, so the installation runs in a child as an unprivileged user.
    const TempFolder folder;
    // The child creates its files inside this folder after dropping root, so the folder is opened
    // to all users; chmod is not masked by umask.
    const std::string root = folder.Path();
    chmod(root.c_str(), 0777);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(pipeFds[0]);
        // Only when running as root does the child switch identity; setgid comes first since after
        // setuid the process may no longer change its group. Exit code 3 marks a failed switch.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        const std::string source = root + "/medium", destination = root + "/dest";
        mkdir(source.c_str(), 0755);
        mkdir(destination.c_str(), 0755);
        // Files made by the child belong to the user it runs as; chmod 0 then makes secret.bin
        // unreadable even to its owner.
        FILE* f = fopen((source + "/secret.bin").c_str(), "w");
        fputs("x", f);
        fclose(f);
        f = fopen((source + "/open.txt").c_str(), "w");
        fputs("y", f);
        fclose(f);
        chmod((source + "/secret.bin").c_str(), 0);
        InstallPlan plan;
        plan.source = source;
        plan.destination = destination;
        plan.appName = "App";
        // The optional folders are nullopt: no menu for all users, as for an ordinary user.
        InstallFolders folders{root + "/menu",        std::nullopt, root + "/Desktop", root + "/menus-merged",
                               root + "/directories", std::nullopt, std::nullopt};
        const InstallReport report = InstallApplication(plan, folders, CopyWithoutWindow);
        const std::string text = DescribeIncompleteInstall(report);
        // Exit codes 4 and 5 let the parent tell a failed write to the pipe from a missing
        // open.txt.
        if (write(pipeFds[1], text.data(), text.size()) < 0)
            _exit(4);
        // open.txt in the target shows that the unreadable file did not stop the rest of the copy.
        _exit(access((destination + "/App/open.txt").c_str(), F_OK) == 0 ? 0 : 5);
    }
    // The parent closes its write end, so read sees end-of-file once the child exits instead of
    // blocking forever.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Reads to end-of-file before waitpid, so the child never waits on a full pipe while the
    // parent waits on the child.
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // text is streamed with the exit-code check so a failure in the child shows its description.
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("1 file was not copied."), std::string::npos) << text;
    EXPECT_NE(text.find(root + "/medium/secret.bin"), std::string::npos) << text;
    EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
}

// Builds a report by hand and checks how many copy failures the description names and how it
// writes a name that is not plain text.
TEST(InstallSequence, DescriptionListsTheFirstTenProblems)
{
    InstallReport report;
    report.source = "/media/cd/";
    // Twelve failures plus the odd name make 13; only the first ten, file0 to file9, are named,
    // leaving "... and 3 more.".
    for (int i = 0; i < 12; ++i)
        report.copy.failures.push_back({"file" + std::to_string(i), "Input/output error"});
    // A name holding byte 0xFF, not valid UTF-8, and ending in a newline.
    report.copy.failures.push_back({"bad\xFFname\n", "No such file or directory"});
    const std::string text = DescribeIncompleteInstall(report);
    EXPECT_NE(text.find("13 files were not copied.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("/media/cd/file9: Input/output error\n"), std::string::npos) << text;
    // No file10 in the text shows the list stops after ten.
    EXPECT_EQ(text.find("file10"), std::string::npos) << text;
    EXPECT_NE(text.find("... and 3 more.\n"), std::string::npos) << text;
    // A report with nothing wrong is described by the empty string, with no heading.
    EXPECT_EQ(DescribeIncompleteInstall(InstallReport{}), "");
    // A name that is not valid UTF-8 or holds a newline still fits on its line.
    report.copy.failures.erase(report.copy.failures.begin(), report.copy.failures.begin() + 12);
    // With the first twelve erased only the odd name remains, written with \x escapes, \xFF and
    // \x0A for the newline, so its line stays one line.
    EXPECT_NE(DescribeIncompleteInstall(report).find("/media/cd/bad\\xFFname\\x0A: No such file"),
              std::string::npos);
}

// Checks every list of the record for the uninstaller after an install that also made the desktop
// folder and a three-level folder under doc.
TEST(InstallSequence, RecordNamesWhatTheInstallationMadeAndWrote)
{
    Medium medium;
    WriteFile(medium.source + "/doc/en/deep/guide.txt", "guide\n");
    InstallPlan plan = medium.Plan();
    plan.desktopShortcut = true;
    // The desktop folder is missing, so the installation makes it: a folder outside T to record.
    rmdir(medium.folders.desktop.c_str());
    const InstallReport report = InstallApplication(plan, medium.folders, CopyWithoutWindow);
    ASSERT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);

    const std::string target = medium.destination + "/Tool/";
    // The record is the file .ferrule-manifest in the target; on failure read.ok is false and
    // read.error says why.
    const ManifestRead read = ReadManifest(target + ".ferrule-manifest");
    ASSERT_TRUE(read.ok) << read.error;
    const Manifest& record = read.manifest;
    EXPECT_EQ(record.appName, "Tool");
    EXPECT_EQ(record.writtenBy, platform::kFerruleVersion);
    // targetCreated is set because destination/Tool did not exist before this install.
    EXPECT_TRUE(record.targetCreated);
    // The hidden file of the medium is not installed, and so not named.
    EXPECT_EQ(record.files,
              (std::vector<std::string>{"bin/tool", "doc/en/deep/guide.txt", "doc/readme.txt", "uninstall"}));
    // Folders are listed deepest first, then bin: an order in which each is already empty of
    // subfolders by the time it comes up for removal.
    EXPECT_EQ(record.folders, (std::vector<std::string>{"doc/en/deep", "doc/en", "doc", "bin"}));
    const std::string user = medium.folders.userPrograms, common = *medium.folders.commonPrograms;
    const InstallFolders& f = medium.folders;
    // Submenu levels of both menus, innermost first, then the merge, menu and directory folders of
    // the user, then those for all users, and last the desktop folder this run made: eleven.
    EXPECT_EQ(record.outerFolders,
              (std::vector<std::string>{user + "/Vendor/Suite", common + "/Vendor/Suite", user + "/Vendor",
                                        common + "/Vendor", f.userMenuMerge, user, f.userMenuDirectories,
                                        *f.commonMenuMerge, common, *f.commonMenuDirectories, f.desktop}));
    // The record keeps its shortcuts sorted; the report lists them in writing order, so a sorted
    // copy is compared.
    std::vector<std::string> written = report.shortcutsWritten;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(record.shortcuts, written);
    EXPECT_EQ(record.shortcuts.size(), 5u);
    // The submenu files: one merge file and a menu folder entry for each level, in each menu.
    EXPECT_EQ(record.mergeFiles,
              (std::vector<std::string>{*f.commonMenuMerge + "/ferrule-Vendor-Suite-Tool.menu",
                                        f.userMenuMerge + "/ferrule-Vendor-Suite-Tool.menu"}));
    // One directory entry per submenu level in each menu, named from the levels joined with
    // hyphens, the deeper level first.
    EXPECT_EQ(record.directoryEntries,
              (std::vector<std::string>{*f.commonMenuDirectories + "/ferrule-Vendor-Suite.directory",
                                        *f.commonMenuDirectories + "/ferrule-Vendor.directory",
                                        f.userMenuDirectories + "/ferrule-Vendor-Suite.directory",
                                        f.userMenuDirectories + "/ferrule-Vendor.directory"}));
}

// Installs twice into the same target, with an older record edited in between, and checks the
// merged record and that doubled or trailing separators are recorded in a single form.
TEST(InstallSequence, ReinstallMergesTheRecordAndAnOddDestinationIsRecordedInOneForm)
{
    Medium medium;
    InstallPlan plan = medium.Plan();
    // A destination typed with doubled and trailing separators, and a ShortcutPath to match.
    plan.destination = medium.destination + "//";
    plan.shortcutPath = "Vendor\\\\Suite\\";
    InstallApplication(plan, medium.folders, CopyWithoutWindow);

    // The second edition drops doc/ and brings a plugin; the user's own file is never named.
    const std::string target = medium.destination + "/Tool/";
    // The second edition's medium lacks doc; the merged record still names doc/readme.txt from the
    // first record.
    ASSERT_EQ(system(("rm -r '" + medium.source + "/doc'").c_str()), 0);
    WriteFile(medium.source + "/plugins/extra.so", "plugin\n");
    WriteFile(target + "user-notes.txt", "mine\n");
    // The first edition's record as an older Ferrule would have written it.
    ManifestRead first = ReadManifest(target + ".ferrule-manifest");
    ASSERT_TRUE(first.ok) << first.error;
    // An older writtenBy makes the record look written by an earlier release; ASSERT_FALSE expects
    // WriteManifest's result to be false when the write works.
    first.manifest.writtenBy = "0.1.0";
    ASSERT_FALSE(WriteManifest(target + ".ferrule-manifest", first.manifest));
    // The second run adds a desktop entry, which the merged record must name once.
    plan.desktopShortcut = true;
    const InstallReport again = InstallApplication(plan, medium.folders, CopyWithoutWindow);
    ASSERT_TRUE(again.Complete()) << DescribeIncompleteInstall(again);

    const ManifestRead read = ReadManifest(target + ".ferrule-manifest");
    ASSERT_TRUE(read.ok) << read.error;
    // Stays true from the first record even though Tool existed before the second run.
    EXPECT_TRUE(read.manifest.targetCreated) << "the first installation made T";
    EXPECT_EQ(read.manifest.writtenBy, platform::kFerruleVersion) << "the version of the later installation";
    // The first record's doc/readme.txt and the new plugins/extra.so together; user-notes.txt,
    // never installed, is never named.
    EXPECT_EQ(read.manifest.files,
              (std::vector<std::string>{"bin/tool", "doc/readme.txt", "plugins/extra.so", "uninstall"}));
    EXPECT_EQ(read.manifest.folders, (std::vector<std::string>{"plugins", "doc", "bin"}));
    const std::string user = medium.folders.userPrograms;
    // A count of one shows the merge adds no duplicate for a folder both records name.
    EXPECT_EQ(std::count(read.manifest.outerFolders.begin(), read.manifest.outerFolders.end(),
                         user + "/Vendor/Suite"),
              1);
    EXPECT_EQ(std::count(read.manifest.shortcuts.begin(), read.manifest.shortcuts.end(),
                         user + "/Vendor/Suite/Tool.desktop"),
              1);
    EXPECT_EQ(std::count(read.manifest.shortcuts.begin(), read.manifest.shortcuts.end(),
                         medium.folders.desktop + "/Tool.desktop"),
              1);
    // No recorded outer folder holds "//", so the doubled separators of destination and
    // ShortcutPath never reach the record.
    for (const std::string& path : read.manifest.outerFolders)
        EXPECT_EQ(path.find("//"), std::string::npos) << path;
}

// Each case damages the place of an earlier record before installing, and checks that the manifest
// problems, the description and the finished install agree.
TEST(InstallSequence, RecordThatCannotBeUsedOrWrittenMakesTheInstallationIncomplete)
{
    const struct
    {
        const char* what;
        // spoil gets the record's path and damages it before the install runs.
        std::function<void(const std::string& record)> spoil;
        std::vector<std::string> reasons;
    } cases[] = {
        {"a damaged earlier record is replaced",
         [](const std::string& record) { WriteFile(record, "ferrule-manifest 1\napp Tool\nfile ../x\n"); },
         {"the record of an earlier installation is replaced"}},
        {"a folder in the record's place",
         [](const std::string& record) { WriteFile(record + "/full", ""); },
         {"the record of an earlier installation is replaced",
          "cannot write the record for the uninstaller"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Medium medium;
        const std::string record = medium.destination + "/Tool/.ferrule-manifest";
        // WriteFile makes missing parent folders, so spoiling also creates destination/Tool before
        // the install.
        c.spoil(record);
        const InstallReport report = InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
        EXPECT_FALSE(report.Complete());
        // The reasons are checked in order, each with the record's path as its subject and
        // containing its expected phrase.
        ASSERT_EQ(report.manifestProblems.size(), c.reasons.size());
        for (std::size_t i = 0; i < c.reasons.size(); ++i)
        {
            EXPECT_EQ(report.manifestProblems[i].subject, record);
            EXPECT_NE(report.manifestProblems[i].reason.find(c.reasons[i]), std::string::npos)
                << report.manifestProblems[i].reason;
        }
        const std::string text = DescribeIncompleteInstall(report);
        // One reason takes the singular line, two the plural.
        const std::string count = c.reasons.size() == 1 ? "1 problem with the record for the uninstaller.\n"
                                                        : "2 problems with the record for the uninstaller.\n";
        EXPECT_NE(text.find(count), std::string::npos) << text;
        // The description writes a problem as its subject, ": ", then its reason.
        EXPECT_NE(text.find(record + ": " + c.reasons[0]), std::string::npos) << text;
        // The rest of the installation was done all the same.
        EXPECT_TRUE(Exists(medium.destination + "/Tool/bin/tool"));
        // Four entries: no desktop shortcut is requested by Plan.
        EXPECT_EQ(report.shortcutsWritten.size(), 4u);
    }
    // A record that was replaced names this installation's files.
    Medium medium;
    // A record that is not one at all; the run replaces it with its own.
    WriteFile(medium.destination + "/Tool/.ferrule-manifest", "garbage");
    InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
    const ManifestRead read = ReadManifest(medium.destination + "/Tool/.ferrule-manifest");
    ASSERT_TRUE(read.ok) << read.error;
    // Three files: bin/tool, doc/readme.txt and uninstall, since .hidden is not installed.
    EXPECT_EQ(read.manifest.files.size(), 3u);
    // False here because WriteFile made Tool before this install.
    EXPECT_FALSE(read.manifest.targetCreated) << "T was there before this installation";
}

TEST(InstallSequence, DestinationLevelsMadeBeforehandAreRecorded)
{
    // The location page made dest/new/levels for this installation; the uninstaller must know them.
    Medium medium;
    const std::string made1 = medium.destination + "/new", made2 = made1 + "/levels";
    mkdir(made1.c_str(), 0755);
    mkdir(made2.c_str(), 0755);
    InstallPlan plan = medium.Plan();
    plan.destination = made2;
    // createdDestination lists the levels made before InstallApplication, parent first; the
    // install copies them into the record's outerFolders.
    plan.createdDestination = {made1, made2};
    const InstallReport report = InstallApplication(plan, medium.folders, CopyWithoutWindow);
    ASSERT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
    const ManifestRead record = ReadManifest(made2 + "/Tool/.ferrule-manifest");
    ASSERT_TRUE(record.ok) << record.error;
    for (const std::string& level : {made1, made2})
        EXPECT_NE(std::find(record.manifest.outerFolders.begin(), record.manifest.outerFolders.end(), level),
                  record.manifest.outerFolders.end())
            << level;
}

namespace
{
// Only the permission and special bits of the path itself; 0 when lstat fails, so a missing file
// equals no expected mode.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The names in `folder`, sorted, with what each file holds.
std::vector<std::string> Listing(const std::string& folder)
{
    // find's -printf gives each entry's path relative to the folder, its size and its octal mode,
    // one per line.
    const test_support::ProcessOutput found =
        test_support::RunAndCapture({"find", folder, "-mindepth", "1", "-printf", "%P %s %m\n"});
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits at each newline; output ending in "\n" stops after its last line with no empty line
    // added, and a last line without a newline is kept.
    while (start < found.output.size())
    {
        const std::size_t end = found.output.find('\n', start);
        lines.push_back(found.output.substr(start, end - start));
        start = end == std::string::npos ? found.output.size() : end + 1;
    }
    // Sorted, so the order in which find walks the folder does not affect the comparison.
    std::sort(lines.begin(), lines.end());
    return lines;
}

// True when some problem has exactly this subject and a reason containing part.
bool Mentions(const std::vector<InstallProblem>& problems, const std::string& subject,
              const std::string& part)
{
    return std::any_of(problems.begin(), problems.end(),
                       [&](const InstallProblem& problem) {
                           return problem.subject == subject &&
                                  problem.reason.find(part) != std::string::npos;
                       });
}

// The reason recorded for this relative path, or "(not failed)" so a failed comparison shows that
// no failure was recorded.
std::string FailureOf(const CopyResult& copy, const std::string& relativePath)
{
    for (const CopyFailure& failure : copy.failures)
        if (failure.relativePath == relativePath)
            return failure.reason;
    return "(not failed)";
}
} // namespace

// As root installing into a folder that another user owns: links that user planted where T, a
// folder of the copy, the program or the uninstaller go are never followed, so nothing is written
// or made executable outside the installation.
TEST(InstallSequence, LinksPlantedInTheDestinationAreNotFollowed)
{
    const struct
    {
        const char* name;
        // plant makes links in the destination before the install; system is a folder under the
        // test root holding shadow and tool.
        std::function<void(Medium& medium, const std::string& system)> plant;
        // Whether the install should go on and write a record: false only when Tool itself is the
        // link.
        bool installs;
    } cases[] = {
        {"T is a link to a system folder",
         [](Medium& medium, const std::string& system)
         { ASSERT_EQ(symlink(system.c_str(), (medium.destination + "/Tool").c_str()), 0); },
         false},
        {"T/bin is a link",
         [](Medium& medium, const std::string& system)
         {
             mkdir((medium.destination + "/Tool").c_str(), 0755);
             ASSERT_EQ(symlink(system.c_str(), (medium.destination + "/Tool/bin").c_str()), 0);
         },
         true},
        {"T/uninstall leads to a secret, and the medium has no uninstaller",
         [](Medium& medium, const std::string& system)
         {
             ASSERT_EQ(unlink((medium.source + "/uninstall").c_str()), 0);
             mkdir((medium.destination + "/Tool").c_str(), 0755);
             ASSERT_EQ(
                 symlink((system + "/shadow").c_str(), (medium.destination + "/Tool/uninstall").c_str()), 0);
         },
         true},
        {"the program's name leads to a secret",
         [](Medium& medium, const std::string& system)
         {
             mkdir((medium.destination + "/Tool").c_str(), 0755);
             mkdir((medium.destination + "/Tool/bin").c_str(), 0755);
             ASSERT_EQ(symlink((system + "/shadow").c_str(), (medium.destination + "/Tool/bin/tool").c_str()),
                       0);
         },
         true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Medium medium;
        const std::string system = medium.root / "system";
        WriteFile(system + "/shadow", "root:secret\n", 0600);
        WriteFile(system + "/tool", "the system's own tool\n", 0755);
        // An ASSERT inside the lambda only leaves the lambda; this wrapper turns such a failure
        // into the end of the test.
        ASSERT_NO_FATAL_FAILURE(c.plant(medium, system));
        // Any new file, size change or mode change in system after the install makes the listings
        // differ.
        const std::vector<std::string> systemBefore = Listing(system);
        const std::string target = medium.destination + "/Tool";

        const InstallReport report = InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
        EXPECT_EQ(Listing(system), systemBefore)
            << "nothing is written into, or changed in, the system folder";
        // A chmod or write through a link at the uninstaller's or program's place would change
        // these.
        EXPECT_EQ(ModeOf(system + "/shadow"), 0600u);
        EXPECT_EQ(ReadFile(system + "/shadow"), "root:secret\n");
        // Only Tool itself being a link stops the install: nothing copied, every copy failure
        // names the refused folder, and no shortcut is written.
        if (!c.installs)
        {
            EXPECT_FALSE(report.Complete());
            EXPECT_TRUE(Mentions(report.folderProblems, target, "a symbolic link, not followed"))
                << DescribeIncompleteInstall(report);
            EXPECT_TRUE(report.copy.copiedFiles.empty());
            for (const CopyFailure& failure : report.copy.failures)
                EXPECT_EQ(failure.reason,
                          "cannot create folder " + target + ": a symbolic link, not followed");
            EXPECT_TRUE(report.shortcutsWritten.empty()) << "no entry leads into a folder that is not ours";
            EXPECT_NE(DescribeIncompleteInstall(report).find("a symbolic link, not followed"),
                      std::string::npos);
            continue;
        }
        // In the cases that install, lstat shows every recorded name as a regular file in T, not a
        // link left in place.
        const ManifestRead record = ReadManifest(target + "/.ferrule-manifest");
        ASSERT_TRUE(record.ok) << record.error;
        for (const std::string& file : record.manifest.files)
        {
            struct stat st;
            ASSERT_EQ(lstat((target + "/" + file).c_str(), &st), 0) << file;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << file << " is recorded, and must be a file in T";
        }
    }
}

// An earlier record in T is merged only when it can be trusted to name what an installation of
// this user (or of root) put there; any other is replaced, and the report says so.
TEST(InstallSequence, AnEarlierRecordIsMergedOnlyWhenItIsOfTheInstallingUserOrRoot)
{
    const struct
    {
        const char* name;
        std::function<void(const std::string& record, const std::string& root)> plant;
        const char* reason; // null: merged
        // Giving the record to another user needs root; without root that case is skipped with a
        // printed note instead of failing.
        bool needsRoot;
    } cases[] = {
        {"one's own record",
         [](const std::string& record, const std::string&)
         { WriteFile(record, "ferrule-manifest 1\napp Tool\nfile planted.txt\n"); },
         nullptr, false},
        {"another user's record",
         [](const std::string& record, const std::string&)
         {
             WriteFile(record, "ferrule-manifest 1\napp Tool\nfile planted.txt\n");
             // lchown changes the owner of the record itself, not of anything it might lead to.
             ASSERT_EQ(lchown(record.c_str(), 65534, 65534), 0);
         },
         "it belongs to another user, ", true},
        {"a link to a record of root",
         [](const std::string& record, const std::string& root)
         {
             WriteFile(root + "/roots-record", "ferrule-manifest 1\napp Tool\nfile planted.txt\n");
             // The record's place holds a link to a file elsewhere under the test root.
             ASSERT_EQ(symlink((root + "/roots-record").c_str(), record.c_str()), 0);
         },
         "it is a symbolic link, which is not followed", false},
        {"a FIFO",
         [](const std::string& record, const std::string&) { ASSERT_EQ(mkfifo(record.c_str(), 0644), 0); },
         "it is not a regular file", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
        {
            std::printf("skipped case \"%s\": giving a file to another user needs root\n", c.name);
            continue;
        }
        Medium medium;
        const std::string target = medium.destination + "/Tool";
        const std::string record = target + "/.ferrule-manifest";
        mkdir(target.c_str(), 0755);
        // The root path is passed so the link case can put its file outside T.
        ASSERT_NO_FATAL_FAILURE(c.plant(record, medium.root.Path()));

        const InstallReport report = InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
        const ManifestRead written = ReadManifest(record);
        ASSERT_TRUE(written.ok) << written.error;
        // planted.txt appears only in the planted records, so its presence in the written record
        // means a merge took place.
        const bool named =
            std::count(written.manifest.files.begin(), written.manifest.files.end(), "planted.txt") != 0;
        if (c.reason == nullptr)
        {
            EXPECT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
            EXPECT_TRUE(named) << "one's own record is merged";
            continue;
        }
        EXPECT_FALSE(named) << "the planted record must not be merged";
        ASSERT_EQ(report.manifestProblems.size(), 1u) << DescribeIncompleteInstall(report);
        EXPECT_EQ(report.manifestProblems[0].subject, record);
        // The reason begins with the common phrase, and then names the case's cause.
        EXPECT_EQ(report.manifestProblems[0].reason.rfind(
                      "the record of an earlier installation is replaced, since ", 0),
                  0u)
            << report.manifestProblems[0].reason;
        EXPECT_NE(report.manifestProblems[0].reason.find(c.reason), std::string::npos)
            << report.manifestProblems[0].reason;
        EXPECT_NE(DescribeIncompleteInstall(report).find(c.reason), std::string::npos);
        struct stat st;
        ASSERT_EQ(lstat(record.c_str(), &st), 0);
        // Whatever stood there, link or FIFO, the record now written is a regular file owned by
        // the running user.
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid()) << "the record written is the installing user's";
        // For the link case, the file the link led to keeps its contents.
        if (std::string(c.name) == "a link to a record of root")
        {
            EXPECT_EQ(ReadFile(medium.root / "roots-record"),
                      "ferrule-manifest 1\napp Tool\nfile planted.txt\n")
                << "the file the link led to is not written";
        }
    }
}

// A file of the user in T that no earlier record names is moved aside before the copy replaces
// it, and recorded, so that the uninstaller can put it back; a reinstallation replaces what the
// record names in place.
TEST(InstallSequence, FilesOfTheUserInTheWayAreKeptAsideAndRecorded)
{
    // Files already in T that share a name with the medium's are moved into .ferrule-kept and
    // recorded on a first install, replaced in place on a reinstall, and left when a kept copy is
    // in the way.
    Medium medium;
    WriteFile(medium.source + "/LICENSE.txt", "the licence\n");
    const std::string target = medium.destination + "/Tool";
    // LICENSE.txt and doc/readme.txt have counterparts on the medium and mine.txt has none; with
    // no record yet, only the first two are moved aside.
    WriteFile(target + "/LICENSE.txt", "my licence\n");
    WriteFile(target + "/doc/readme.txt", "my notes\n");
    WriteFile(target + "/mine.txt", "no file of the medium has this name\n");

    const InstallReport report = InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
    ASSERT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
    EXPECT_EQ(ReadFile(target + "/LICENSE.txt"), "the licence\n");
    // A kept file sits at the same relative path under .ferrule-kept as it had in T.
    EXPECT_EQ(ReadFile(target + "/.ferrule-kept/LICENSE.txt"), "my licence\n");
    EXPECT_EQ(ReadFile(target + "/.ferrule-kept/doc/readme.txt"), "my notes\n");
    EXPECT_EQ(ReadFile(target + "/mine.txt"), "no file of the medium has this name\n");
    EXPECT_FALSE(Exists(target + "/.ferrule-kept/mine.txt"));

    ManifestRead record = ReadManifest(target + "/.ferrule-manifest");
    ASSERT_TRUE(record.ok) << record.error;
    // The record lists the kept files, and names .ferrule-kept and .ferrule-kept/doc once each
    // among its folders.
    EXPECT_EQ(record.manifest.kept, (std::vector<std::string>{"LICENSE.txt", "doc/readme.txt"}));
    for (const char* folder : {".ferrule-kept", ".ferrule-kept/doc"})
        EXPECT_EQ(std::count(record.manifest.folders.begin(), record.manifest.folders.end(), folder), 1)
            << folder;

    // The target without its trailing slash, the kept folder, then one relative path per line.
    const std::string text = DescribeKeptFiles(report);
    EXPECT_EQ(text, "2 files that were already in " + target + " have been moved aside into " + target +
                        "/.ferrule-kept, at the same place within it; the uninstaller puts them back.\n"
                        "LICENSE.txt\ndoc/readme.txt\n");

    // Again, with the record: the files it names are replaced where they are.
    WriteFile(medium.source + "/LICENSE.txt", "the licence, second edition\n");
    // With the record present, the files it names are the installation's own: replaced in place,
    // nothing new kept.
    const InstallReport again = InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
    ASSERT_TRUE(again.Complete()) << DescribeIncompleteInstall(again);
    EXPECT_TRUE(again.copy.keptFiles.empty());
    EXPECT_EQ(DescribeKeptFiles(again), "");
    EXPECT_EQ(ReadFile(target + "/LICENSE.txt"), "the licence, second edition\n");
    EXPECT_EQ(ReadFile(target + "/.ferrule-kept/LICENSE.txt"), "my licence\n");
    record = ReadManifest(target + "/.ferrule-manifest");
    ASSERT_TRUE(record.ok) << record.error;
    EXPECT_EQ(record.manifest.kept, (std::vector<std::string>{"LICENSE.txt", "doc/readme.txt"}))
        << "the merged record still knows the files kept aside";

    // Without a record, the installed licence looks like the user's, but the kept place is taken:
    // it stays where it is, and the user's kept file too.
    ASSERT_EQ(unlink((target + "/.ferrule-manifest").c_str()), 0);
    // Without the record, the installed LICENSE.txt looks like the user's, but its kept place is
    // taken, so the copy leaves it, records a failure, and both files stay.
    const InstallReport lost = InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
    EXPECT_FALSE(lost.Complete());
    EXPECT_EQ(FailureOf(lost.copy, "LICENSE.txt"),
              target + "/LICENSE.txt was there before and is not replaced: " + target +
                  "/.ferrule-kept/LICENSE.txt holds a file kept aside by an earlier installation");
    EXPECT_EQ(ReadFile(target + "/.ferrule-kept/LICENSE.txt"), "my licence\n");
    EXPECT_EQ(ReadFile(target + "/LICENSE.txt"), "the licence, second edition\n");
}

TEST(InstallSequence, TheKeptFilesAreCountedAndTheFirstTenNamed)
{
    InstallReport report;
    report.target = "/opt/Tool/";
    EXPECT_EQ(DescribeKeptFiles(report), "");
    // A newline in a kept name is written as \x0A; a single file takes the singular wording.
    report.copy.keptFiles = {"a\nb"};
    EXPECT_EQ(DescribeKeptFiles(report),
              "1 file that was already in /opt/Tool has been moved aside into "
              "/opt/Tool/.ferrule-kept, at the same place within it; the uninstaller "
              "puts it back.\na\\x0Ab\n");
    report.copy.keptFiles.clear();
    for (int i = 0; i < 12; ++i)
        report.copy.keptFiles.push_back("file" + std::to_string(i));
    const std::string text = DescribeKeptFiles(report);
    EXPECT_EQ(text.rfind("12 files that were already in /opt/Tool have been moved aside", 0), 0u) << text;
    // Ten names, file0 to file9, then "... and 2 more." for the twelve.
    EXPECT_NE(text.find("file9\n... and 2 more.\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("file10"), std::string::npos) << text;
}

// An installation killed half way through its copy into a T that it made leaves a record naming
// what it was writing, so the next one replaces those files in place instead of taking them for
// the user's, and an uninstaller would know them.
TEST(InstallSequence, AnInstallationKilledInTheCopyLeavesARecordTheNextOneTrusts)
{
    // A child process installs under a file size limit and dies of SIGXFSZ mid-copy; the record it
    // left must name the whole copy so the next install replaces those files in place.
    Medium medium;
    WriteFile(medium.source + "/a-first.txt", "first\n");
    // 4 MiB, above the child's 1 MiB limit; a-first.txt sorts before it and z-last.txt after, and
    // the checks show the copy reached the first and not the last.
    WriteFile(medium.source + "/m-big.bin", std::string(4 * 1024 * 1024, 'b'));
    WriteFile(medium.source + "/z-last.txt", "last\n");
    const std::string target = medium.destination + "/Tool";

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // The big file exceeds the limit: SIGXFSZ ends the installation as a kill would.
        const struct rlimit noCore = {0, 0};
        const struct rlimit oneMiB = {1024 * 1024, 1024 * 1024};
        // A core size of 0 keeps the signal from leaving a core file.
        setrlimit(RLIMIT_CORE, &noCore);
        // Writing past 1 MiB raises SIGXFSZ, whose default action ends the process.
        setrlimit(RLIMIT_FSIZE, &oneMiB);
        InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
        // Reached only if the install finished, which the WIFSIGNALED check below rejects.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    EXPECT_EQ(ReadFile(target + "/a-first.txt"), "first\n");
    EXPECT_FALSE(Exists(target + "/z-last.txt"));
    // The killed run's record already names every file of the medium, m-big.bin and z-last.txt
    // included, though they were not finished.
    const ManifestRead left = ReadManifest(target + "/.ferrule-manifest");
    ASSERT_TRUE(left.ok) << left.error;
    EXPECT_TRUE(left.manifest.targetCreated);
    EXPECT_EQ(left.manifest.files, (std::vector<std::string>{"a-first.txt", "bin/tool", "doc/readme.txt",
                                                             "m-big.bin", "uninstall", "z-last.txt"}));
    EXPECT_EQ(left.manifest.folders, (std::vector<std::string>{"doc", "bin"}));
    // The menu in record form, with a slash between levels.
    EXPECT_EQ(left.manifest.menu, std::optional<std::string>("Vendor/Suite")) << "the product is named";

    // The rerun takes the named files for its own: nothing kept aside and no .ferrule-kept made.
    const InstallReport again = InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
    EXPECT_TRUE(again.Complete()) << DescribeIncompleteInstall(again);
    EXPECT_TRUE(again.copy.keptFiles.empty());
    EXPECT_FALSE(Exists(target + "/.ferrule-kept"));
    EXPECT_EQ(ReadFile(target + "/z-last.txt"), "last\n");
    const ManifestRead record = ReadManifest(target + "/.ferrule-manifest");
    ASSERT_TRUE(record.ok) << record.error;
    EXPECT_TRUE(record.manifest.targetCreated) << "the first run made T";
}

// A second product (the same AppName, another menu folder) over the first's installed folder: its
// installation is refused before anything is made, copied or changed, whether the first's record
// names its menu or is one of an earlier version that does not; the first product installs again
// over its own record.
TEST(InstallSequence, AnotherProductsRecordIsRefusedBeforeAnythingIsChanged)
{
    Medium medium;
    const InstallPlan first = medium.Plan();
    // The first product must install completely, or its record would not be there to refuse over.
    ASSERT_TRUE(InstallApplication(first, medium.folders, CopyWithoutWindow).Complete());
    const std::string target = medium.destination + "/Tool";
    const std::string record = target + "/.ferrule-manifest";
    // The record names its menu from the shortcut path, with slashes.
    ASSERT_EQ(ReadManifest(record).manifest.menu, std::optional<std::string>("Vendor/Suite"));
    // The other product's medium replaces a file and brings one of its own.
    WriteFile(medium.source + "/doc/readme.txt", "the other product's\n");
    WriteFile(medium.source + "/bin/b-tool", "b\n");
    // The same AppName, so the same target, under a different menu folder.
    InstallPlan second = first;
    second.shortcutPath = "Other Vendor\\Suite";
    second.desktopShortcut = true;

    const struct
    {
        const char* what;
        std::function<void()> spoil; // turns the first's record into what is tested
        // Whether AnotherProductIn finds a conflict; InstallApplication is run only for refused
        // cases.
        bool refused;
    } cases[] = {
        {"a record that names its menu", [] {}, true},
        {"a record of an earlier version, its menu worked out from its shortcuts",
         [&]
         {
             ManifestRead read = ReadManifest(record);
             // Without menu the record reads as one of an earlier version; its menu is then worked
             // out from its shortcuts inside this user's menu folders.
             read.manifest.menu.reset();
             ASSERT_FALSE(WriteManifest(record, read.manifest));
         },
         true},
        // Its shortcuts lie in none of this user's menus: only AppName can tell, and it is the same.
        {"a record of an earlier version whose menu cannot be told",
         [&]
         {
             ManifestRead read = ReadManifest(record);
             read.manifest.menu.reset();
             // The one shortcut lies outside the menu folders, so no menu can be derived, and the
             // same AppName lets the install through.
             read.manifest.shortcuts = {medium.root / "elsewhere/applications/Vendor/Suite/Tool.desktop"};
             ASSERT_FALSE(WriteManifest(record, read.manifest));
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The spoils add up: each later case starts from the record the earlier one left.
        c.spoil();
        // Everything under the test root before the refused install, compared whole afterwards.
        const std::vector<std::string> before = Snapshot(medium.root.Path());
        // AnotherProductIn gives the empty string when nothing conflicts, else the description of
        // the conflict.
        EXPECT_EQ(AnotherProductIn(second, medium.folders).empty(), !c.refused);
        if (!c.refused)
            continue;
        const InstallReport report = InstallApplication(second, medium.folders, CopyWithoutWindow);
        EXPECT_TRUE(report.refused);
        EXPECT_FALSE(report.Complete());
        // The refusal is the one problem listed.
        ASSERT_EQ(ListInstallProblems(report).size(), 1u) << DescribeIncompleteInstall(report);
        const std::string why = DescribeProblem(ListInstallProblems(report)[0]);
        EXPECT_EQ(why.rfind(target + ": it holds an installation of another product, \"Tool\" in the menu "
                                     "folder \"Vendor/Suite\"",
                            0),
                  0u)
            << why;
        EXPECT_NE(why.find("\"Tool\" in the menu folder \"Other Vendor/Suite\" is not installed over it"),
                  std::string::npos)
            << why;
        EXPECT_TRUE(report.copy.copiedFiles.empty());
        EXPECT_TRUE(report.shortcutsWritten.empty());
        EXPECT_EQ(Snapshot(medium.root.Path()), before) << "something was made or changed";
        // AnotherProductIn gives exactly the text the report's problem describes.
        EXPECT_EQ(AnotherProductIn(second, medium.folders), why);
    }

    // The first product again, over its own record (of the earlier version, as the last case left
    // it): a repair, with the product named from now on.
    ASSERT_FALSE(WriteManifest(record,
                               [&]
                               {
                                   // The record without menu, as the last case left it.
                                   ManifestRead read = ReadManifest(record);
                                   read.manifest.menu.reset();
                                   return read.manifest;
                               }()));
    // The first product's plan matches the menu worked out from the record, so no conflict.
    EXPECT_EQ(AnotherProductIn(first, medium.folders), "");
    const InstallReport again = InstallApplication(first, medium.folders, CopyWithoutWindow);
    EXPECT_TRUE(again.Complete()) << DescribeIncompleteInstall(again);
    EXPECT_TRUE(again.copy.keptFiles.empty());
    // The medium now holds the second product's text, and it replaced the installed file in place,
    // with nothing kept.
    EXPECT_EQ(ReadFile(target + "/doc/readme.txt"), "the other product's\n")
        << "the medium's, replaced in place";
    // The repaired record names its menu again.
    EXPECT_EQ(ReadManifest(record).manifest.menu, std::optional<std::string>("Vendor/Suite"));
}

// A second product of the same menu folder finds the submenu's folders, the menus and the merge
// folders made by the first: it records them as well, read from the first's record (found through
// the first's merge file), so that whichever uninstaller leaves them empty removes them. Nothing
// else of that record is taken: not its destination's levels, nor folders that it claims and
// that no installation makes for its menus, nor anything of a record of another user.
TEST(InstallSequence, FoldersAnotherInstallationMadeForTheSameMenuAreRecordedToo)
{
    Medium medium;
    ASSERT_TRUE(InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow).Complete());
    const std::string firstRecord = medium.destination + "/Tool/.ferrule-manifest";
    const Manifest first = ReadManifest(firstRecord).manifest;
    // Ten: two submenu levels in each of the two menus, plus the merge, menu and directory folders
    // of each; the desktop folder already existed.
    ASSERT_EQ(first.outerFolders.size(), 10u);
    InstallPlan second = medium.Plan();
    // Another app in the same Vendor/Suite menu, so the second install finds the folders the first
    // made.
    second.appName = "Other";

    const struct
    {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> outerFolders;
    } cases[] = {
        {"the first's record", [] {}, first.outerFolders},
        {"the first's record claiming more",
         [&]
         {
             Manifest claims = first;
             // Adds /, /etc, the first's destination and an unrelated folder; the second record
             // must take none of them.
             claims.outerFolders.insert(claims.outerFolders.end(),
                                        {"/", "/etc", medium.destination, medium.root / "elsewhere"});
             ASSERT_FALSE(WriteManifest(firstRecord, claims));
         },
         first.outerFolders},
        {"the first's record, of another user",
         [&]
         {
             // Only root can chown; without root the record stays the user's and the full list is
             // expected.
             if (geteuid() == 0)
             {
                 ASSERT_EQ(chown(firstRecord.c_str(), 65534, 65534), 0);
             }
         },
         geteuid() == 0 ? std::vector<std::string>{} : first.outerFolders},
    };
    // Numbers each case's destination, so no record of an earlier round is merged.
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.arrange();
        // Each into a destination of its own, so that no earlier record of the second is merged.
        second.destination = medium.root / ("second-" + std::to_string(++round));
        ASSERT_EQ(mkdir(second.destination.c_str(), 0755), 0);
        const InstallReport report = InstallApplication(second, medium.folders, CopyWithoutWindow);
        ASSERT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
        const ManifestRead read = ReadManifest(second.destination + "/Other/.ferrule-manifest");
        ASSERT_TRUE(read.ok) << read.error;
        Manifest expected;
        expected.outerFolders = c.outerFolders;
        // NormalizeManifest brings the expected list to the form and order the written record
        // uses.
        EXPECT_EQ(read.manifest.outerFolders, NormalizeManifest(expected).outerFolders);
    }
}

// An Uninstall entry that leads to no installed uninstaller would offer a removal that never
// comes: a medium without one (or with its name cut to 8.3 by a plain ISO 9660 disc, "uninstal")
// gets no such entry, and the report tells the user that the installation has no uninstaller.
TEST(InstallSequence, WithoutAnUninstallerOnTheMediumNoUninstallEntryIsWritten)
{
    const struct
    {
        const char* name;
        std::function<void(const Medium& medium)> change;
        bool uninstaller;
    } cases[] = {
        {"the medium's uninstaller", [](const Medium&) {}, true},
        {"none", [](const Medium& medium) { ASSERT_EQ(unlink((medium.source + "/uninstall").c_str()), 0); },
         false},
        {"only its cut name",
         [](const Medium& medium)
         { ASSERT_EQ(rename((medium.source + "/uninstall").c_str(), (medium.source + "/uninstal").c_str()), 0); },
         false},
        {"a folder of that name",
         [](const Medium& medium)
         {
             // A folder named uninstall holding a file, not a program.
             ASSERT_EQ(unlink((medium.source + "/uninstall").c_str()), 0);
             WriteFile(medium.source + "/uninstall/readme.txt", "not a program\n");
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Medium medium;
        ASSERT_NO_FATAL_FAILURE(c.change(medium));
        const InstallReport report = InstallApplication(medium.Plan(), medium.folders, CopyWithoutWindow);
        EXPECT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
        // uninstallerInstalled tells whether a program named uninstall was installed at the
        // target's top.
        EXPECT_EQ(report.uninstallerInstalled, c.uninstaller);
        const std::string user = medium.root / "menu/Vendor/Suite/";
        const std::string common = medium.root / "common-menu/Vendor/Suite/";
        // Program entries in both menus; Plan requests no desktop entry.
        std::vector<std::string> entries{user + "Tool.desktop", common + "Tool.desktop"};
        if (c.uninstaller)
            entries.insert(entries.end(), {user + "Uninstall.desktop", common + "Uninstall.desktop"});
        EXPECT_EQ(report.shortcutsWritten, entries);
        EXPECT_EQ(Exists(user + "Uninstall.desktop"), c.uninstaller);
        // DescribeMissingUninstaller gives the empty string when the uninstaller was installed.
        const std::string note = DescribeMissingUninstaller(report);
        if (c.uninstaller)
            EXPECT_EQ(note, "");
        else
            EXPECT_EQ(note, "This installation has no uninstaller: the medium holds no program named "
                            "\"uninstall\" at its top, so no Uninstall entry was written. To remove the "
                            "program, delete " +
                                medium.destination + "/Tool and its menu entries by hand.\n");
        // The submenu holds the entries that were written, and no other.
        const std::optional<std::string> merge = ReadFile(medium.root / "menus-merged/ferrule-Vendor-Suite-Tool.menu");
        ASSERT_TRUE(merge.has_value());
        // The merge file mentions Uninstall exactly when the entry was written.
        EXPECT_EQ(merge->find("Uninstall") != std::string::npos, c.uninstaller) << *merge;
    }
}
