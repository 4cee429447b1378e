// The configuration's names checked before an installation: what leads out of its folder is
// refused, with a sentence that names the value; hostile but plain names pass. The install
// sequence itself makes nothing when the names are refused.
#include "engine/install_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/install_plan.h"
#include "engine/install_sequence.h"
#include "engine/tree_copy.h"
#include "platform/file_ops.h"
#include "test_support.h"

using test_support::Exists;
using test_support::TempFolder;
using test_support::WriteFile;

// Each row pairs three names with the exact sentence UnsafeInstallNames must return. Only "." and
// ".." or a "/" refuse the application name, so a backslash there passes. The other two names are
// refused for a ".." level between either separator, so "..hidden.." and "a..b" pass, and so does
// a leading separator. A newline in a refused name is written as \x0A, which keeps the sentence on
// one line.
TEST(InstallNames, WhatLeadsOutOfItsFolderIsRefusedAndPlainNamesPass)
{
    const struct
    {
        const char* name;
        std::string appName, exePath, shortcutPath;
        std::string refusal; // empty: accepted
    } cases[] = {
        {"ordinary", "Hello", "bin\\hello", "Vendor\\Hello", ""},
        {"empty names", "", "", "", ""},
        {"hostile but plain", "A \"q\" $HOME %f 'x'\nB", "b\\%u $(x) \"y\".sh", "M\n%k$\"", ""},
        {"dots inside names", "..hidden..", "bin\\...\\a..b", "x..\\..y", ""},
        {"backslash in the application name", "Vendor\\App", "p", "s", ""},
        {"leading separator", "App", "\\bin\\p", "/abs", ""},
        {"application name ..", "..", "p", "s",
         "The application name \"..\" is not a plain folder name: it must not be \".\" or \"..\" nor hold "
         "\"/\"."},
        {"application name .", ".", "p", "s",
         "The application name \".\" is not a plain folder name: it must not be \".\" or \"..\" nor hold "
         "\"/\"."},
        {"application name with /", "../../etc", "p", "s",
         "The application name \"../../etc\" is not a plain folder name: it must not be \".\" or \"..\" nor "
         "hold \"/\"."},
        {"application name shown on one line", "a/\nb", "p", "s",
         "The application name \"a/\\x0Ab\" is not a plain folder name: it must not be \".\" or \"..\" nor "
         "hold \"/\"."},
        {"program path climbing", "App", "..\\..\\etc\\shadow", "s",
         "The program path \"..\\..\\etc\\shadow\" leads out of the installation folder: it must not hold a "
         "\"..\" level."},
        {"program path climbing in the middle", "App", "bin/../../x", "s",
         "The program path \"bin/../../x\" leads out of the installation folder: it must not hold a \"..\" "
         "level."},
        {"program path ending in ..", "App", "bin\\..", "s",
         "The program path \"bin\\..\" leads out of the installation folder: it must not hold a \"..\" "
         "level."},
        {"shortcut folder climbing", "App", "p", "..\\..\\.config\\autostart",
         "The shortcut folder \"..\\..\\.config\\autostart\" leads out of the menu folders: it must not hold "
         "a \"..\" level."},
        {"shortcut folder ..", "App", "p", "..",
         "The shortcut folder \"..\" leads out of the menu folders: it must not hold a \"..\" level."},
    };
    // The sentence is compared whole, so a change of wording or quoting in UnsafeInstallNames
    // fails here.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnsafeInstallNames(c.appName, c.exePath, c.shortcutPath), c.refusal);
    }
}

// Each of the three cases aims one refused name at the file outside/victim, with every optional
// step switched on. The checks after the loop then show that nothing was made or changed across
// all of them.
TEST(InstallNames, TheInstallSequenceMakesNothingWithRefusedNames)
{
    TempFolder folder;
    WriteFile(folder / "medium/p", "#!/bin/sh\n");
    // The mode 0600 is checked at the end, so any change of permissions on the victim would show
    // there, not only a rewrite.
    WriteFile(folder / "outside/victim", "must keep its mode", 0600);
    const std::string destination = folder / "base/dest";
    // The destination exists beforehand, so the find at the end looks inside it. With "-mindepth
    // 1" the folder itself is not printed, and any entry made in it would be.
    ASSERT_TRUE(platform::MakeDirectories(destination) == std::error_code());
    InstallFolders menus;
    menus.userPrograms = folder / "menu";
    menus.commonPrograms = folder / "common";
    menus.desktop = folder / "desktop";
    menus.userMenuMerge = folder / "menus-merged";
    menus.userMenuDirectories = folder / "directories";
    menus.commonMenuMerge = folder / "common-menus-merged";
    menus.commonMenuDirectories = folder / "common-directories";

    // The paths in these rows are worked out: below folder/base/dest, "../../outside" reaches
    // folder/outside. From folder/base/dest/App, "../../../outside/victim" climbs three levels to
    // folder and names the victim.
    const struct
    {
        const char* name;
        std::string appName, exePath, shortcutPath;
    } cases[] = {
        {"application name", "../../outside", "victim", "s"},
        {"program path", "App", "../../../outside/victim", "s"},
        {"shortcut folder", "App", "p", "../../outside"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstallPlan plan;
        plan.source = folder / "medium";
        plan.destination = destination;
        plan.appName = c.appName;
        plan.exePath = c.exePath;
        plan.shortcutPath = c.shortcutPath;
        plan.desktopShortcut = true;
        plan.launchAfterInstall = true;
        bool copied = false;
        // The copier stands in for the real copy; it only records that it was called and returns a
        // default CopyResult.
        const InstallReport report =
            InstallApplication(plan, menus,
                               [&copied](const std::string&, const CopyTarget&, const CopyOptions&)
                               {
                                   copied = true;
                                   return CopyResult();
                               });
        // The copy step was never reached.
        EXPECT_FALSE(copied);
        EXPECT_FALSE(report.Complete());
        // Exactly one problem is reported, and its reason is the checker's own sentence,
        // unchanged.
        ASSERT_EQ(report.folderProblems.size(), 1u);
        EXPECT_EQ(report.folderProblems[0].reason, UnsafeInstallNames(c.appName, c.exePath, c.shortcutPath));
        EXPECT_TRUE(report.shortcutsWritten.empty());
        EXPECT_TRUE(report.createdFolders.empty());
        EXPECT_FALSE(report.launchProblem.has_value()) << "nothing is started";
        // The summary shown for an incomplete install must carry that sentence too.
        EXPECT_NE(DescribeIncompleteInstall(report).find(report.folderProblems[0].reason), std::string::npos);
    }
    // Checked once after all three cases, so no case may have left anything in the destination.
    EXPECT_EQ(test_support::RunAndCapture({"find", destination, "-mindepth", "1"}).output, "")
        << "nothing is made in the destination";
    // The test writes none of these folders, so their absence shows that the sequence created none
    // of them.
    EXPECT_FALSE(Exists(folder / "menu"));
    EXPECT_FALSE(Exists(folder / "common"));
    EXPECT_FALSE(Exists(folder / "desktop"));
    // The victim keeps both its text and its permission bits.
    EXPECT_EQ(test_support::ReadFile(folder / "outside/victim"), "must keep its mode");
    struct stat st;
    ASSERT_EQ(::stat((folder / "outside/victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The one rule that the installer and the checker apply to AppName and EXEPath against the
// medium's listing: what would make an installation that does not work is named, with the file
// the medium holds when only the case differs.
TEST(InstallNames, WhatMakesNoWorkingInstallationIsNamedAgainstTheListing)
{
    // The medium holds a plain program and a document. It also holds a hidden level, a link
    // "shared" to a sibling folder outside the medium, and a FIFO, one for each way a listed name
    // can fail.
    TempFolder medium;
    WriteFile(medium / "bin/hello.exe", "#!/bin/sh\n", 0755);
    WriteFile(medium / "docs/readme.txt", "Read me.\n");
    WriteFile(medium / ".hidden/tool", "#!/bin/sh\n", 0755);
    // Path() + ".outside" is a sibling of the medium folder, not a level inside it, so the link at
    // 147 leads out of the medium.
    WriteFile(medium.Path() + ".outside/tool", "#!/bin/sh\n", 0755);
    ASSERT_EQ(::symlink((medium.Path() + ".outside").c_str(), (medium / "shared").c_str()), 0);
    ASSERT_EQ(::mkfifo((medium / "pipe").c_str(), 0644), 0);
    // All the cases are judged against this single listing.
    const TreeListing listing = ListTree(medium.Path());
    // This is the tail shared by the sentences for a program the listing lacks, whether relative
    // or absolute.
    const std::string notThere = "is not on the medium: it holds no such file";
    const struct
    {
        const char* name;
        std::string appName, exePath;
        // When there are several faults, the AppName fault comes before the EXEPath fault, as the
        // "both empty" row shows.
        std::vector<std::string> reasons; // empty: a working installation
    } cases[] = {
        {"the program as listed", "Hello", "bin\\hello.exe", {}},
        {"with a leading separator and a dot level", "Hello", "\\bin\\.\\hello.exe", {}},
        {"an empty AppName",
         "",
         "bin\\hello.exe",
         {"AppName is empty: the files are copied straight into the chosen folder, and the menu entry has no "
          "name"}},
        {"an empty EXEPath",
         "Hello",
         "",
         {"EXEPath is empty: the menu entries and \"Launch after installed?\" have no program to start"}},
        {"both empty",
         "",
         "",
         {"AppName is empty: the files are copied straight into the chosen folder, and the menu entry has no "
          "name",
          "EXEPath is empty: the menu entries and \"Launch after installed?\" have no program to start"}},
        {"a program that is not there", "Hello", "bin\\nothere", {"EXEPath 'bin\\nothere' " + notThere}},
        {"an absolute path", "Hello", "/usr/bin/id", {"EXEPath '/usr/bin/id' " + notThere}},
        {"a Windows author's case",
         "Hello",
         "Bin\\Hello.exe",
         {"EXEPath 'Bin\\Hello.exe' is not on the medium, which holds bin/hello.exe: names are "
          "case-sensitive "
          "here, so the letters' case must be the same"}},
        {"a folder", "Hello", "bin", {"EXEPath 'bin' is a folder, not a program"}},
        {"no level", "Hello", "\\.\\", {"EXEPath '\\.\\' names no file"}},
        {"hidden",
         "Hello",
         ".hidden\\tool",
         {"EXEPath '.hidden\\tool' is hidden (a level of it begins with \".\"), so it is not installed"}},
        {"below a link that leads out",
         "Hello",
         "shared\\tool",
         {"EXEPath 'shared\\tool' is not among the files that are installed: shared " +
          std::string(kLeadsOutOfTheMedium)}},
        {"not copyable", "Hello", "pipe", {"EXEPath 'pipe' cannot be copied: not a regular file: a FIFO"}},
        // A ".." is UnsafeInstallNames' to refuse, with its own sentence.
        {"leading out", "Hello", "..\\x", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> reasons;
        // Only each fault's reason is compared, in the order UnworkableInstallNames returns them.
        for (const InstallNameFault& fault : UnworkableInstallNames(c.appName, c.exePath, listing))
            reasons.push_back(fault.reason);
        EXPECT_EQ(reasons, c.reasons);
        std::string joined;
        // The expected text joins the reasons with a newline between them and none at the end, so
        // no faults give an empty string.
        for (const std::string& reason : c.reasons)
            joined += (joined.empty() ? "" : "\n") + reason;
        // DescribeNameFaults must produce that same joining from the faults.
        EXPECT_EQ(DescribeNameFaults(UnworkableInstallNames(c.appName, c.exePath, listing)), joined);
    }
}

// DefaultProgramPath only fills the destination field, but a ".." there would offer a folder out
// of the install base (~/.local/share/../../.config/autostart): it is not used, and says why.
TEST(InstallNames, ADefaultProgramPathThatClimbsOutGivesTheInstallBase)
{
    // The refusal names the value as it was given, with its backslashes.
    const std::string climbing =
        "The default destination folder \"..\\..\\.config\" leads out of the install "
        "base: it must not hold a \"..\" level.";
    const struct
    {
        const char* name;
        // A refused path leaves the destination as the base alone. Otherwise the path is joined to
        // the base with backslashes turned into "/": "/opt" and "Vendor\\Demo 2.0" give
        // "/opt/Vendor/Demo 2.0", and an empty path gives "/opt/". An empty base gives an empty
        // destination even for a plain path.
        std::string base, defaultProgramPath, destination, refusal;
    } cases[] = {
        {"one level", "/home/u/.local/share", "Vendor", "/home/u/.local/share/Vendor", ""},
        {"backslashes", "/opt", "Vendor\\Demo 2.0", "/opt/Vendor/Demo 2.0", ""},
        {"empty", "/opt", "", "/opt/", ""},
        {"dots inside names", "/opt", "a..b\\...", "/opt/a..b/...", ""},
        {"climbing to the autostart folder", "/home/u/.local/share", "..\\..\\.config",
         "/home/u/.local/share", climbing},
        {"as root, to the system's", "/opt", "..\\etc\\xdg", "/opt",
         "The default destination folder \"..\\etc\\xdg\" leads out of the install base: it must not hold a "
         "\"..\" level."},
        {"a level in the middle", "/opt", "Vendor/../../etc", "/opt",
         "The default destination folder \"Vendor/../../etc\" leads out of the install base: it must not "
         "hold "
         "a \"..\" level."},
        {"no install base", "", "Vendor", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // This is the same check that InitialDestination reports through its third argument.
        EXPECT_EQ(UnsafeDefaultProgramPath(c.defaultProgramPath), c.refusal);
        // The refusal is set beforehand so the test shows that InitialDestination always
        // overwrites it, with an empty string when the path is accepted.
        std::string refusal = "left over";
        EXPECT_EQ(InitialDestination(c.base, c.defaultProgramPath, &refusal), c.destination);
        EXPECT_EQ(refusal, c.refusal);
    }
}
