// The configuration's names checked before an installation: what leads out of its folder is
// refused, with a sentence that names the value; hostile but plain names pass. The install
// sequence itself makes nothing when the names are refused.
#include "engine/install_names.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "engine/install_sequence.h"
#include "platform/file_ops.h"
#include "test_support.h"

using test_support::Exists;
using test_support::TempFolder;
using test_support::WriteFile;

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
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnsafeInstallNames(c.appName, c.exePath, c.shortcutPath), c.refusal);
    }
}

TEST(InstallNames, TheInstallSequenceMakesNothingWithRefusedNames)
{
    TempFolder folder;
    WriteFile(folder / "medium/p", "#!/bin/sh\n");
    WriteFile(folder / "outside/victim", "must keep its mode", 0600);
    const std::string destination = folder / "base/dest";
    ASSERT_TRUE(platform::MakeDirectories(destination) == std::error_code());
    InstallFolders menus;
    menus.userPrograms = folder / "menu";
    menus.commonPrograms = folder / "common";
    menus.desktop = folder / "desktop";
    menus.userMenuMerge = folder / "menus-merged";
    menus.userMenuDirectories = folder / "directories";
    menus.commonMenuMerge = folder / "common-menus-merged";
    menus.commonMenuDirectories = folder / "common-directories";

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
        const InstallReport report =
            InstallApplication(plan, menus,
                               [&copied](const std::string&, const CopyTarget&, const CopyOptions&)
                               {
                                   copied = true;
                                   return CopyResult();
                               });
        EXPECT_FALSE(copied);
        EXPECT_FALSE(report.Complete());
        ASSERT_EQ(report.folderProblems.size(), 1u);
        EXPECT_EQ(report.folderProblems[0].reason, UnsafeInstallNames(c.appName, c.exePath, c.shortcutPath));
        EXPECT_TRUE(report.shortcutsWritten.empty());
        EXPECT_TRUE(report.createdFolders.empty());
        EXPECT_FALSE(report.launchProblem.has_value()) << "nothing is started";
        EXPECT_NE(DescribeIncompleteInstall(report).find(report.folderProblems[0].reason), std::string::npos);
    }
    EXPECT_EQ(test_support::RunAndCapture({"find", destination, "-mindepth", "1"}).output, "")
        << "nothing is made in the destination";
    EXPECT_FALSE(Exists(folder / "menu"));
    EXPECT_FALSE(Exists(folder / "common"));
    EXPECT_FALSE(Exists(folder / "desktop"));
    EXPECT_EQ(test_support::ReadFile(folder / "outside/victim"), "must keep its mode");
    struct stat st;
    ASSERT_EQ(::stat((folder / "outside/victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
