// The uninstaller's course against records and folders that someone else changed: entries outside
// every menu and desktop folder, shortcuts that start another program now, the installed folder
// swapped while the question is open, and names far too long for a dialog.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "uninstall/uninstall_flow.h"
#include "uninstall_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::RunAndCapture;
using test_support::WriteFile;
using uninstall_test::EntryFor;
using uninstall_test::Installation;
using uninstall_test::ScriptedUi;

namespace
{
// `text` with every mark of `marks` replaced by its value.
std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& marks)
{
    for (const auto& [mark, value] : marks)
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
    return text;
}

// The lines of a refusal that name this user's folders, as the installation's environment sets
// them: the menu, for root the menu of all users, and the desktop.
std::string PlacesLines(const Installation& installation)
{
    std::string text = "\n\nThe menu and desktop folders of this user:\n" + installation.menu +
                       " and the folders below it\n";
    if (geteuid() == 0)
        text += installation.root / "system/applications" + " and the folders below it\n";
    text += installation.desktop + "\n" + installation.root / "config/menus/applications-merged" + "\n" +
            installation.root / "share/desktop-directories";
    if (geteuid() == 0)
        text += "\n" + installation.root / "system-config/menus/applications-merged" + "\n" +
                installation.root / "system/desktop-directories";
    return text;
}
} // namespace

TEST(HostileRecord, EntriesOutsideEveryMenuAndDesktopFolderAreRefusedBeforeAnythingIsAsked)
{
    const std::string refusedHead = "Cannot uninstall: the record of the installation leads where this "
                                    "uninstaller removes nothing.\n\n{R}:\n";
    const std::string notPlaced = ": not in a menu or desktop folder of this user";
    const std::string notLevel = ": neither a folder that holds the installed folder nor a level of a menu "
                                 "or desktop folder of this user";
    const struct
    {
        const char* what;
        std::vector<std::string> shortcuts, outerFolders; ///< added to the record, with {A}, {M}, {D}, {P}
        std::string lines;                                ///< what the refusal lists
    } cases[] = {
        {"a shortcut and an empty folder anywhere",
         {"{A}/important.desktop"},
         {"{A}/emptydir"},
         "outer-folder {A}/emptydir" + notLevel + "\nshortcut {A}/important.desktop" + notPlaced},
        {"a shortcut in a folder below the desktop",
         {"{D}/sub/Tool.desktop"},
         {},
         "shortcut {D}/sub/Tool.desktop" + notPlaced},
        {"a shortcut in a folder whose name begins like the menu's",
         {"{M}-old/Tool.desktop"},
         {},
         "shortcut {M}-old/Tool.desktop" + notPlaced},
        {"the menu folder itself as a shortcut", {"{M}.desktop"}, {}, "shortcut {M}.desktop" + notPlaced},
        {"a folder beside the installed one", {}, {"{P}/Other"}, "outer-folder {P}/Other" + notLevel},
        {"the installed folder itself as an outer folder",
         {},
         {"{P}/Tool"},
         "outer-folder {P}/Tool" + notLevel},
        {"a link to the folder that holds the installed one",
         {},
         {"{A}/link"},
         "outer-folder {A}/link" + notLevel},
        {"the root folder",
         {},
         {"/"},
         "outer-folder /: the root folder, which is no folder an installation makes"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Installation installation;
        const std::string anywhere = installation.root / "anywhere";
        const std::vector<std::pair<std::string, std::string>> marks = {
            {"{A}", anywhere},
            {"{M}", installation.menu},
            {"{D}", installation.desktop},
            {"{P}", installation.root / "programs"},
            {"{R}", installation.record}};
        WriteFile(anywhere + "/important.desktop", EntryFor(installation.target + "/bin/tool"));
        WriteFile(installation.desktop + "/sub/Tool.desktop", EntryFor(installation.target + "/bin/tool"));
        WriteFile(installation.menu + "-old/Tool.desktop", EntryFor(installation.target + "/bin/tool"));
        WriteFile(installation.menu + ".desktop", EntryFor(installation.target + "/bin/tool"));
        for (const char* folder : {"anywhere/emptydir", "programs/Other"})
            ASSERT_EQ(mkdir((installation.root / folder).c_str(), 0755), 0);
        ASSERT_EQ(symlink((installation.root / "programs").c_str(), (anywhere + "/link").c_str()), 0);
        for (const std::string& shortcut : c.shortcuts)
            installation.manifest.shortcuts.push_back(Fill(shortcut, marks));
        for (const std::string& folder : c.outerFolders)
            installation.manifest.outerFolders.push_back(Fill(folder, marks));
        installation.WriteRecord();
        const std::vector<std::string> installed = installation.Listing();

        ScriptedUi ui(true);
        EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallRefused);
        EXPECT_EQ(ui.calls, std::vector<std::string>{"message"});
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].kind, UninstallUi::Kind::Error);
        EXPECT_EQ(ui.messages[0].text, Fill(refusedHead + c.lines, marks) + PlacesLines(installation) +
                                           "\n\nNothing was removed.");
        EXPECT_EQ(installation.Listing(), installed);
    }
}

TEST(HostileRecord, ASpelledOutClimbOutOfAMenuFolderIsRefusedByTheRecordsReader)
{
    Installation installation;
    WriteFile(installation.root / "anywhere/important.desktop", EntryFor(installation.target + "/bin/tool"));
    WriteFile(installation.record, "ferrule-manifest 1\napp Tool\nshortcut " + installation.menu +
                                       "/../../anywhere/important.desktop\n");
    const std::vector<std::string> installed = installation.Listing();
    ScriptedUi ui(true);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallRefused);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Cannot uninstall: the record of the installation cannot be used.\n\n" +
                                       installation.record +
                                       ": line 3: shortcut: a '..' component, which could lead out of any "
                                       "folder it seems to be in\n\nNothing was removed.");
    EXPECT_EQ(installation.Listing(), installed);
}

TEST(HostileRecord, ShortcutsThatStartAnotherProgramNowAreLeftInPlace)
{
    Installation installation;
    // Another installation of Tool wrote its own menu entry over this one's, and the user turned the
    // desktop entry into a link to a web page.
    const std::string menuEntry = installation.menu + "/Vendor/Suite/Tool.desktop";
    const std::string desktopEntry = installation.desktop + "/Tool.desktop";
    const std::string other = installation.root / "elsewhere/Tool/bin/tool";
    WriteFile(menuEntry, EntryFor(other));
    const std::string link = "[Desktop Entry]\nType=Link\nName=Tool\nURL=https://example.org/\n";
    WriteFile(desktopEntry, link);

    ScriptedUi ui(true);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallIncomplete);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, UninstallUi::Kind::Warning);
    EXPECT_EQ(ui.messages[0].text, "Tool has been removed, except for what is listed here.\n\n"
                                   "Left in place, since they are no longer this installation's:\n" +
                                       desktopEntry + ": it starts no program\n" + menuEntry +
                                       ": it starts " + other +
                                       ", which is not in the installed folder\n\n"
                                       "Still there, with files that the installation did not put there:\n" +
                                       installation.menu + "/Vendor/Suite still holds Tool.desktop");
    EXPECT_EQ(ReadFile(menuEntry), EntryFor(other));
    EXPECT_EQ(ReadFile(desktopEntry), link);
    // The rest is gone, the record and the uninstaller with it: the entries are not this
    // installation's any more, so no later run has anything to do.
    std::vector<std::string> expected = installation.before;
    for (const char* path :
         {"Desktop/Tool.desktop", "share/applications/Vendor/", "share/applications/Vendor/Suite/",
          "share/applications/Vendor/Suite/Tool.desktop"})
        expected.push_back(path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installation.Listing(), expected);
}

TEST(HostileRecord, TheInstalledFolderSwappedWhileTheQuestionIsOpenRemovesNothing)
{
    const struct
    {
        const char* what;
        std::vector<std::vector<std::string>> commands; ///< run while asking, with {ROOT}
        std::string why;
    } cases[] = {
        {"its parent renamed and a link to a look-alike tree put in its place",
         {{"cp", "-a", "{ROOT}/programs", "{ROOT}/lookalike"},
          {"mv", "{ROOT}/programs", "{ROOT}/programs.real"},
          {"ln", "-s", "{ROOT}/lookalike", "{ROOT}/programs"}},
         "its path now leads to another folder"},
        {"the folder itself renamed and a copy put in its place",
         {{"mv", "{ROOT}/programs/Tool", "{ROOT}/programs/Tool.real"},
          {"cp", "-a", "{ROOT}/programs/Tool.real", "{ROOT}/programs/Tool"}},
         "its path now leads to another folder"},
        {"the folder moved away",
         {{"mv", "{ROOT}/programs/Tool", "{ROOT}/Tool.moved"}},
         "it cannot be opened any more: No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Installation installation;
        std::vector<std::string> swapped;
        ScriptedUi ui(true);
        ui.whileAsking = [&]()
        {
            for (std::vector<std::string> command : c.commands)
            {
                for (std::string& argument : command)
                    argument = Fill(argument, {{"{ROOT}", installation.root.Path()}});
                ASSERT_EQ(RunAndCapture(command).exitStatus, 0) << command[0];
            }
            swapped = installation.Listing();
        };
        EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallRefused);
        EXPECT_EQ(ui.calls, (std::vector<std::string>{"ask", "message"}));
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].kind, UninstallUi::Kind::Error);
        EXPECT_EQ(ui.messages[0].text,
                  "Cannot uninstall: " + installation.target +
                      " is no longer the folder that was checked before the question: " + c.why +
                      ". It was moved or replaced while the question was open.\n\n"
                      "Nothing was removed.");
        // Both trees, the shortcuts and the menu folders are as the swap left them.
        EXPECT_FALSE(swapped.empty());
        EXPECT_EQ(installation.Listing(), swapped);
    }
}

TEST(HostileRecord, VeryLongNamesAreShortenedInTheDialogs)
{
    Installation installation;
    // An application name of 200 kB, and a file 200 kB deep below a level that is now a link out.
    const std::string appName = "Tool" + std::string(200000, 'x') + "end";
    std::string deep;
    while (deep.size() < 200000)
        deep += std::string(250, 'd') + "/";
    deep += "file";
    const std::string outside = installation.root / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(RunAndCapture({"rm", "-r", installation.target + "/bin"}).exitStatus, 0);
    ASSERT_EQ(symlink(outside.c_str(), (installation.target + "/bin").c_str()), 0);
    installation.manifest.appName = appName;
    installation.manifest.files.push_back("bin/" + deep);
    installation.WriteRecord();

    ScriptedUi ui(true);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallIncomplete);
    const std::string ellipsis = "\xE2\x80\xA6";
    EXPECT_LT(ui.question.size(), 400u);
    EXPECT_EQ(ui.question.rfind("Remove Toolxxx", 0), 0u) << ui.question;
    EXPECT_NE(ui.question.find(ellipsis), std::string::npos) << ui.question;
    EXPECT_NE(ui.question.find("xxxend and its shortcuts?"), std::string::npos) << ui.question;
    EXPECT_LT(ui.askedTitle.size(), 400u);
    for (const std::string& item : ui.progressItems)
        EXPECT_LT(item.size(), 400u);

    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string& text = ui.messages[0].text;
    EXPECT_LT(text.size(), 2000u) << text.substr(0, 2000);
    const std::string line = "\n" + installation.target + "/bin/" + std::string(20, 'd');
    EXPECT_NE(text.find(line), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("/file: not removed: " + installation.target +
                        "/bin is a symbolic link, which is not "
                        "followed out of the installed folder"),
              std::string::npos)
        << text.substr(0, 2000);
    EXPECT_NE(text.find(ellipsis), std::string::npos);
}

TEST(HostileRecord, ALinkInAMenuFolderIsNotFollowed)
{
    Installation installation;
    // The submenu Vendor is now a link to a folder elsewhere that holds entries of the same names,
    // which start this installation's program: they are not in the menu, and must stay.
    const std::string elsewhere = installation.root / "elsewhere";
    ASSERT_EQ(RunAndCapture({"mv", installation.menu + "/Vendor", elsewhere}).exitStatus, 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (installation.menu + "/Vendor").c_str()), 0);

    ScriptedUi ui(true);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallIncomplete);
    EXPECT_TRUE(Exists(elsewhere + "/Suite/Tool.desktop"));
    EXPECT_TRUE(Exists(elsewhere + "/Suite/Uninstall.desktop"));
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string why =
        ": not removed: " + installation.menu +
        "/Vendor is a symbolic link, which is not followed out of the user's application menu";
    EXPECT_NE(ui.messages[0].text.find("Not removed:\n" + installation.menu + "/Vendor/Suite/Tool.desktop" +
                                       why + "\n" + installation.menu + "/Vendor/Suite/Uninstall.desktop" +
                                       why),
              std::string::npos)
        << ui.messages[0].text;
    EXPECT_FALSE(Exists(installation.desktop + "/Tool.desktop"));
}
