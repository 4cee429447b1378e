// The uninstaller's own judgement of what lies outside the installed folder: the places where
// shortcuts may be removed, outer folders, what a desktop entry starts, and shortened names.
#include "uninstall/places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "uninstall/desktop_entry_check.h"
#include "uninstall/installed_folder.h"
#include "uninstall/uninstall_flow.h"
#include "uninstall_support.h"

using platform::Privilege;
using test_support::WriteFile;
using uninstall_test::EntryFor;
using uninstall_test::Installation;

namespace
{
platform::FileIdentity IdOf(const std::string& path)
{
    platform::FileStatus info;
    EXPECT_FALSE(platform::StatusOfPath(path, &info, true)) << path;
    return info.identity;
}
} // namespace

TEST(ShortcutPlaces, AreTheMenusAndTheDesktopOfThisUser)
{
    Installation installation;
    const struct
    {
        std::string folder;
        bool subfolders;
        PlaceKind kind;
    } userPlaces[] =
        {
            {installation.menu, true, PlaceKind::Entries},
            {installation.desktop, false, PlaceKind::Entries},
            {installation.root / "config/menus/applications-merged", false, PlaceKind::MergeFiles},
            {installation.root / "share/desktop-directories", false, PlaceKind::DirectoryEntries},
        },
      rootPlaces[] = {
          {installation.menu, true, PlaceKind::Entries},
          {installation.root / "system/applications", true, PlaceKind::Entries},
          {installation.desktop, false, PlaceKind::Entries},
          {installation.root / "config/menus/applications-merged", false, PlaceKind::MergeFiles},
          {installation.root / "share/desktop-directories", false, PlaceKind::DirectoryEntries},
          {installation.root / "system-config/menus/applications-merged", false, PlaceKind::MergeFiles},
          {installation.root / "system/desktop-directories", false, PlaceKind::DirectoryEntries},
      };
    auto expect = [](const std::vector<ShortcutPlace>& places, const auto& expected)
    {
        ASSERT_EQ(places.size(), std::size(expected));
        for (std::size_t i = 0; i < places.size(); ++i)
        {
            SCOPED_TRACE(expected[i].folder);
            EXPECT_EQ(places[i].folder, expected[i].folder);
            EXPECT_EQ(places[i].subfolders, expected[i].subfolders);
            EXPECT_EQ(places[i].kind, expected[i].kind);
        }
    };
    {
        SCOPED_TRACE("an ordinary user");
        expect(ShortcutPlaces(Privilege::User), userPlaces);
    }
    {
        SCOPED_TRACE("root");
        expect(ShortcutPlaces(Privilege::Root), rootPlaces);
    }

    // The desktop of user-dirs.dirs, as the installer finds it.
    WriteFile(installation.root / "config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(ShortcutPlaces(Privilege::User)[1].folder, installation.root / "Schreibtisch");
}

TEST(ShortcutPlaces, AShortcutLiesInAPlaceByTheLevelsOfItsPath)
{
    const std::vector<ShortcutPlace> places = {{"/h/.local/share/applications", true, "the menu"},
                                               {"/h/Desktop", false, "the desktop"}};
    const struct
    {
        const char* what;
        std::string path;
        int place; ///< index in places, or -1
        std::string relative;
    } cases[] = {
        {"directly in the menu", "/h/.local/share/applications/Tool.desktop", 0, "Tool.desktop"},
        {"in a submenu", "/h/.local/share/applications/Vendor/Suite/Tool.desktop", 0,
         "Vendor/Suite/Tool.desktop"},
        {"on the desktop", "/h/Desktop/Tool.desktop", 1, "Tool.desktop"},
        {"doubled and '.' levels", "/h//Desktop/./Tool.desktop", 1, "Tool.desktop"},
        {"below the desktop", "/h/Desktop/sub/Tool.desktop", -1, ""},
        {"the menu folder itself", "/h/.local/share/applications", -1, ""},
        {"a folder whose name begins like the menu's", "/h/.local/share/applications-old/Tool.desktop", -1,
         ""},
        {"beside the menu", "/h/.local/share/Tool.desktop", -1, ""},
        {"a '..' level", "/h/Desktop/../.bashrc.desktop", -1, ""},
        {"a relative path", "h/Desktop/Tool.desktop", -1, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string relative = "unset";
        const ShortcutPlace* place = PlaceOfShortcut(c.path, places, &relative);
        EXPECT_EQ(place, c.place < 0 ? nullptr : &places[static_cast<std::size_t>(c.place)]);
        if (c.place >= 0)
        {
            EXPECT_EQ(relative, c.relative);
        }
    }
}

TEST(ShortcutPlaces, AnOuterFolderIsALevelOfAPlaceOrHoldsTheInstalledFolder)
{
    Installation installation;
    const std::string& root = installation.root.Path();
    WriteFile(root + "/a-file", "x");
    ASSERT_EQ(mkdir((root + "/programs/Other").c_str(), 0755), 0);
    ASSERT_EQ(symlink((root + "/programs").c_str(), (root + "/link").c_str()), 0);
    const platform::Result<InstalledFolder> opened = OpenInstalledFolder(installation.target);
    ASSERT_TRUE(opened) << opened.Error().Text();
    const InstalledFolder& installed = opened.Value();
    // T's parent, the temporary root, ... up to but not including "/".
    ASSERT_GE(installed.holders.size(), 2u);
    EXPECT_EQ(installed.holders[0], IdOf(root + "/programs"));
    EXPECT_EQ(installed.holders[1], IdOf(root));
    EXPECT_NE(installed.holders.back(), IdOf("/"));

    const std::vector<ShortcutPlace> places = ShortcutPlaces(Privilege::User);
    using Kind = OuterFolderPlace::Kind;
    const struct
    {
        const char* what;
        std::string path;
        Kind kind;
        std::string relative;
    } cases[] = {
        {"the menu folder", installation.menu, Kind::HoldsPlace, ""},
        {"a folder holding the menu", root + "/share", Kind::HoldsPlace, ""},
        {"a folder holding the desktop", root, Kind::HoldsPlace, ""},
        {"a submenu", installation.menu + "/Vendor/Suite", Kind::InPlace, "Vendor/Suite"},
        {"the folder holding T", root + "/programs", Kind::HoldsTarget, ""},
        {"the folder holding T, reached through a link", root + "/link/../programs", Kind::Refused, ""},
        {"the folder holding T, by another name", "/" + root.substr(1) + "/./programs", Kind::HoldsTarget,
         ""},
        {"a link to the folder holding T", root + "/link", Kind::Refused, ""},
        {"T itself", installation.target, Kind::Refused, ""},
        {"a folder beside T", root + "/programs/Other", Kind::Refused, ""},
        {"a folder below the desktop", installation.desktop + "/sub", Kind::Gone, ""},
        {"a file", root + "/a-file", Kind::Refused, ""},
        {"something not there", root + "/nothing/here", Kind::Gone, ""},
        {"the root folder", "/", Kind::Refused, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const OuterFolderPlace judged = JudgeOuterFolder(c.path, installed, places);
        EXPECT_EQ(static_cast<int>(judged.kind), static_cast<int>(c.kind)) << judged.reason;
        EXPECT_EQ(judged.relative, c.relative);
        EXPECT_EQ(judged.reason.empty(), c.kind != Kind::Refused) << judged.reason;
    }
}

TEST(DesktopEntryCheck, WhatAnEntryStartsIsReadAsDesktopsReadIt)
{
    Installation installation;
    const std::string& t = installation.target;
    const platform::FileIdentity id = IdOf(t);
    // Targets that take each form of Exec line the installer writes: plain, through env ('%') and
    // through sh ('%' and '=').
    const std::vector<std::string> inside = {t + "/bin/tool", t + "/bin/my tool \"quoted\" $HOME `x` \\",
                                             t + "/bin/100%", t + "/bin/a=1%"};
    for (const std::string& program : inside)
    {
        SCOPED_TRACE(program);
        const std::vector<std::string> programs = ProgramsOfDesktopEntry(EntryFor(program));
        EXPECT_NE(std::find(programs.begin(), programs.end(), program), programs.end());
        std::string text = EntryFor(program);
        // Without TryExec, Exec alone names it.
        text.erase(text.find("TryExec="), text.find('\n', text.find("TryExec=")) - text.find("TryExec=") + 1);
        const std::vector<std::string> execOnly = ProgramsOfDesktopEntry(text);
        EXPECT_NE(std::find(execOnly.begin(), execOnly.end(), program), execOnly.end()) << text;
    }

    const struct
    {
        const char* what;
        std::string text;
        std::vector<std::string> programs;
    } cases[] = {
        {"field codes and a doubled '%'",
         "[Desktop Entry]\nExec=/opt/a%%b --open %F %u\n",
         {"/opt/a%b", "--open"}},
        {"escapes of the value", "[Desktop Entry]\nTryExec=/opt/a\\sb\nExec=x\n", {"/opt/a b", "x"}},
        {"another group first", "[Other]\nExec=/x\n[Desktop Entry]\nExec=/y\n", {"/y"}},
        {"no [Desktop Entry] group", "[Other]\nExec=/x\n", {}},
        {"no Exec or TryExec", "[Desktop Entry]\nType=Link\nURL=https://example.org/\n", {}},
        {"an Exec with an open quote", "[Desktop Entry]\nExec=\"/x\n", {}},
        {"not a key file",
         std::string("\x7F"
                     "ELF\x01\x02\x00\x00garbage",
                     15),
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProgramsOfDesktopEntry(c.text), c.programs);
    }

    ASSERT_EQ(symlink(t.c_str(), (installation.root / "link-to-T").c_str()), 0);
    const struct
    {
        const char* what;
        std::string path;
        bool inside;
    } paths[] = {
        {"a file in T", t + "/bin/tool", true},
        {"a file that is gone, in T", t + "/gone/deeper/tool", true},
        {"a file in T reached through a link", installation.root / "link-to-T/bin/tool", true},
        {"T itself", t, false},
        {"a '..' level", t + "/../Other/tool", false},
        {"a file beside T", installation.root / "programs/tool", false},
        {"a relative path", "bin/tool", false},
        {"a program on PATH", "env", false},
    };
    for (const auto& c : paths)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LiesInFolder(c.path, id), c.inside);
    }
}

TEST(ShownText, LongTextKeepsItsBeginningAndEndAroundAnEllipsis)
{
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string fits(kLongestShownText, 'a');
    EXPECT_EQ(ShownText(fits), fits);
    EXPECT_EQ(ShownText("bad\xFF"), "bad\\xFF");
    // One character too many: 79 of the start, the ellipsis, 80 of the end.
    const std::string longer = std::string(100, 'b') + std::string(61, 'e');
    EXPECT_EQ(ShownText(longer),
              std::string(79, 'b') + ellipsis + std::string(19, 'b') + std::string(61, 'e'));
    // Cut between characters, never inside one: 200 two-byte characters.
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9";
    const std::string shown = ShownText(accents);
    EXPECT_EQ(shown.size(), 159u * 2 + ellipsis.size());
    EXPECT_EQ(shown.substr(0, 4), "\xC3\xA9\xC3\xA9");
    // Escapes count as the characters they show.
    EXPECT_EQ(ShownText(std::string(300, '\x01')).size(), 159u + ellipsis.size());
}

TEST(ShortcutPlaces, AnOrdinaryUserIsToldThatTheMenuOfAllUsersIsRootsAlone)
{
    Installation installation;
    const std::string allUsers = installation.root / "system/applications";
    ASSERT_EQ(test_support::RunAndCapture({"mkdir", "-p", allUsers + "/Vendor"}).exitStatus, 0);
    Manifest manifest = installation.manifest;
    manifest.shortcuts.push_back(allUsers + "/Vendor/Tool.desktop");
    manifest.outerFolders.push_back(allUsers + "/Vendor");
    manifest.outerFolders.push_back(allUsers);
    manifest.outerFolders.push_back(installation.root / "system");
    manifest = NormalizeManifest(manifest);
    const platform::Result<InstalledFolder> opened = OpenInstalledFolder(installation.target);
    ASSERT_TRUE(opened) << opened.Error().Text();
    const InstalledFolder& installed = opened.Value();

    const std::string rootsOnly = "in the application menu of all users, where only root removes anything";
    const std::vector<RefusedEntry> refused =
        RefusedEntries(manifest, installed, ShortcutPlaces(Privilege::User), Privilege::User);
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_EQ(refused[0].value, allUsers + "/Vendor");
    EXPECT_EQ(refused[0].reason, rootsOnly);
    EXPECT_EQ(refused[1].value, allUsers);
    EXPECT_EQ(refused[1].reason, rootsOnly);
    // A folder that holds that menu is no part of it.
    EXPECT_EQ(refused[2].value, installation.root / "system");
    EXPECT_EQ(refused[2].reason.rfind("neither a folder that holds the installed folder", 0), 0u);
    EXPECT_EQ(refused[3].key, "shortcut");
    EXPECT_EQ(refused[3].reason, rootsOnly);
    // For root the same record is whole.
    EXPECT_TRUE(
        RefusedEntries(manifest, installed, ShortcutPlaces(Privilege::Root), Privilege::Root).empty());
}
