// Removal as the record names it, on real folders: names of any bytes, entries already gone,
// entries that changed kind, and the text of the final message.
#include "uninstall/removal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "uninstall/uninstall_flow.h"
#include "uninstall_support.h"

using test_support::Exists;
using test_support::WriteFile;
using uninstall_test::Installation;

TEST(Removal, NamesOfAnyBytesAreRemoved)
{
    Installation installation;
    const std::vector<std::string> names = {"two\nlines", std::string("latin1-\xE9\xFF"), " spaced ", "100%",
                                            "caf\xC3\xA9"};
    for (const std::string& name : names)
    {
        WriteFile(installation.target + "/" + name + "/" + name, "x");
        installation.manifest.files.push_back(name + "/" + name);
        installation.manifest.folders.push_back(name);
    }
    installation.manifest = NormalizeManifest(installation.manifest);
    installation.WriteRecord();
    const RemovalReport report = installation.Remove();
    EXPECT_TRUE(report.Complete()) << DescribeRemoval("Tool", report);
    EXPECT_TRUE(report.recordRemoved);
    EXPECT_EQ(report.removed, 3u + 3u + 4u + 1u + 2 * names.size());
    EXPECT_EQ(installation.Listing(), installation.before);
}

TEST(Removal, EntriesAlreadyGoneAreNoProblemAndChangedOnesAreLeftAlone)
{
    Installation installation;
    // The user removed the readme and the desktop entry; the program is now a folder with a file.
    ASSERT_EQ(unlink((installation.target + "/doc/readme.txt").c_str()), 0);
    ASSERT_EQ(unlink((installation.desktop + "/Tool.desktop").c_str()), 0);
    ASSERT_EQ(unlink((installation.target + "/bin/tool").c_str()), 0);
    WriteFile(installation.target + "/bin/tool/inside", "x");
    // And a menu folder of the record is now a file.
    ASSERT_EQ(system(("rm -r '" + installation.menu + "/Vendor/Suite'").c_str()), 0);
    WriteFile(installation.menu + "/Vendor/Suite", "a file now");

    std::vector<std::string> announced;
    const RemovalReport report = installation.Remove(
        [&](std::size_t step, std::size_t steps, const std::string& path)
        {
            EXPECT_EQ(step, announced.size());
            EXPECT_EQ(steps, RemovalSteps(installation.manifest, "uninstall"));
            announced.push_back(path);
        });
    EXPECT_EQ(announced.size(), RemovalSteps(installation.manifest, "uninstall"));
    ASSERT_EQ(report.problems.size(), 2u) << DescribeRemoval("Tool", report);
    EXPECT_EQ(report.problems[0].path, installation.target + "/bin/tool");
    EXPECT_EQ(report.problems[0].reason, "not removed: a folder is there now");
    EXPECT_EQ(report.problems[1].path, installation.menu + "/Vendor/Suite");
    EXPECT_EQ(report.problems[1].reason, "not removed: it is no longer a folder");
    EXPECT_FALSE(report.recordRemoved);
    EXPECT_TRUE(Exists(installation.target + "/bin/tool/inside"));
    EXPECT_TRUE(Exists(installation.menu + "/Vendor/Suite"));
    EXPECT_FALSE(Exists(installation.menu + "/Vendor/Suite/Uninstall.desktop"));
    EXPECT_FALSE(Exists(installation.target + "/doc"));
    // bin/ still holds the folder in the program's place; T itself only the record and the
    // uninstaller, which stay on purpose and are not listed.
    ASSERT_EQ(report.remaining.size(), 2u);
    EXPECT_EQ(report.remaining[0].path, installation.target + "/bin");
    EXPECT_EQ(report.remaining[0].entries, std::vector<std::string>{"tool"});
    EXPECT_EQ(report.remaining[1].path, installation.menu + "/Vendor");
    EXPECT_EQ(report.remaining[1].entries, std::vector<std::string>{"Suite"});
}

TEST(Removal, FinalMessageShortensLongListsAndShowsAnyName)
{
    RemovalReport report;
    for (int i = 0; i < 12; ++i)
        report.problems.push_back({"/t/file" + std::to_string(i), "cannot remove it: Permission denied"});
    report.remaining.push_back({"/t/bad\xFF\nname", {"a", "b", "c", "d", "e", "f", "g"}});
    report.remaining.push_back({"/t", {}});
    const std::string text = DescribeRemoval("T\xE9", report);
    EXPECT_EQ(text.rfind("T\\xE9 has been removed, except for what is listed here.\n\nNot removed:\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("/t/file9: cannot remove it: Permission denied\n... and 2 more."), std::string::npos)
        << text;
    EXPECT_EQ(text.find("/t/file10"), std::string::npos) << text;
    EXPECT_NE(
        text.find("\n/t/bad\\xFF\\x0Aname still holds a, b, c, d, e and 2 more\n/t still holds what could "
                  "not be listed"),
        std::string::npos)
        << text;
    EXPECT_EQ(DescribeRemoval("Tool", RemovalReport{}), "Tool has been removed.");
    EXPECT_EQ(UninstallQuestion("Caf\xC3\xA9 \xFF"), "Remove Caf\xC3\xA9 \\xFF and its shortcuts?");
}

// The submenu's folders (the levels of ShortcutPath below the application menu) go once they are
// empty, whichever installation made them: here the record does not name them, as the record of
// a second product of the same menu folder does not. Only empty folders go; a link is never
// followed, and neither the application menu itself nor anything behind a link is removed.
TEST(Removal, EmptySubmenuFoldersGoWhicheverInstallationMadeThem)
{
    const struct
    {
        const char* what;
        std::function<void(Installation&)> arrange;
        std::vector<std::string> gone, stay; // below the root
    } cases[] = {
        {"the record names its menu",
         [](Installation& i) { i.manifest.menu = "Vendor/Suite"; },
         {"share/applications/Vendor"},
         {"share/applications"}},
        {"an older record, its menu worked out from its shortcuts",
         [](Installation&) {},
         {"share/applications/Vendor"},
         {"share/applications"}},
        {"a file of the user's in a level",
         [](Installation& i) { WriteFile(i.menu + "/Vendor/notes.txt", "mine\n"); },
         {"share/applications/Vendor/Suite"},
         {"share/applications/Vendor/notes.txt"}},
        {"a level that is a link to an empty folder elsewhere",
         [](Installation& i)
         {
             ASSERT_EQ(system(("mv '" + i.menu + "/Vendor/Suite' '" + i.root / "elsewhere'").c_str()), 0);
             ASSERT_EQ(symlink((i.root / "elsewhere/").c_str(), (i.menu + "/Vendor/Suite").c_str()), 0);
             for (const char* entry : {"Tool.desktop", "Uninstall.desktop"})
                 ASSERT_EQ(unlink((i.root / "elsewhere/" + entry).c_str()), 0);
         },
         {},
         {"share/applications/Vendor/Suite", "elsewhere"}},
        {"the menu's own levels: the record's menu is the top of the menu",
         [](Installation& i) { i.manifest.menu = ""; },
         {},
         {"share/applications/Vendor/Suite/", "share/applications"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Installation installation;
        installation.manifest.outerFolders.clear();
        c.arrange(installation);
        installation.WriteRecord();
        installation.Remove();
        for (const std::string& path : c.gone)
            EXPECT_FALSE(Exists(installation.root / path)) << path;
        for (const std::string& path : c.stay)
            EXPECT_TRUE(Exists(installation.root / path)) << path;
    }
}
