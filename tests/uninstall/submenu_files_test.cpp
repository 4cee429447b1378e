// The uninstaller and the submenu files of an installation: a merge file goes while it names this
// installation as its writer, a menu folder entry while no other merge file names it, an
// application menu the installation made goes with the MIME cache the menu refresh left there, and
// records that name such files elsewhere are refused.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/shortcut.h"
#include "platform/desktop_menu.h"
#include "uninstall/installed_folder.h"
#include "uninstall/places.h"
#include "uninstall/removal.h"
#include "uninstall/uninstall_flow.h"
#include "uninstall_support.h"

using platform::Privilege;
using test_support::Exists;
using test_support::ReadFile;
using test_support::WriteFile;
using uninstall_test::Installation;
using uninstall_test::ScriptedUi;

namespace
{
// The installation's submenu Vendor > Suite for its entries: the merge folder and the folder of
// menu folder entries were made by it (config/ as well, which did not exist).
struct SubmenuInstallation : Installation
{
    // Every submenu file path sits below the test root, so each case gets its own copy. The
    // ferrule- prefix on the entry names matters: the test below expects an entry without it to be
    // left alone.
    std::string merged = root / "config/menus/applications-merged";
    std::string directories = root / "share/desktop-directories";
    std::string mergeFile = merged + "/ferrule-Vendor-Suite-Tool.menu";
    std::string vendorEntry = directories + "/ferrule-Vendor.directory";
    std::string suiteEntry = directories + "/ferrule-Vendor-Suite.directory";

    // Writes the submenu files first, then names them in the manifest, normalizes it and writes
    // the record again. This way the record the uninstaller reads covers the merge file, both menu
    // folder entries and the folders the installation made.
    SubmenuInstallation()
    {
        // The merge file names `target` as its writer, which is what lets removal treat it as this
        // installation's. The merge-file test below swaps this text to make it another
        // installation's.
        WriteFile(mergeFile, MergeText(target));
        WriteFile(vendorEntry, DirectoryEntryText("Vendor", "folder"));
        WriteFile(suiteEntry, DirectoryEntryText("Suite", "folder"));
        manifest.mergeFiles = {mergeFile};
        manifest.directoryEntries = {vendorEntry, suiteEntry};
        // config/ and config/menus are listed because the installation created them. They go once
        // empty, and they are part of the 2 + 6 folders counted in the 17 steps below.
        for (const std::string& folder : {root / "config", root / "config/menus", merged, directories})
            manifest.outerFolders.push_back(folder);
        manifest = NormalizeManifest(manifest);
        WriteRecord();
    }

    // The merge file of the submenu, as the installation into `installedFolder` writes it.
    static std::string MergeText(const std::string& installedFolder)
    {
        // Both desktop entries of Vendor > Suite go in one merge file. `installedFolder` is
        // recorded in it as the writer, so any folder other than the target marks the file as
        // another installation's.
        return platform::MergeFileText({"Vendor", "Suite"},
                                       {"Vendor-Suite-Tool.desktop", "Vendor-Suite-Uninstall.desktop"},
                                       installedFolder);
    }

    // Another product's merge file in the merge folder, whose submenu is Vendor > `level`.
    void AddOtherProduct(const std::string& level) const
    {
        // With level "Suite" the other product shares both Vendor and Suite with this
        // installation. With any other level it shares only Vendor, which decides which menu
        // folder entries must stay.
        WriteFile(merged + "/ferrule-Vendor-" + level + "-Other.menu",
                  platform::MergeFileText({"Vendor", level}, {"Vendor-" + level + "-Other.desktop"},
                                          root / "programs/Other"));
    }
};

// Linear search; the lists compared here hold only a few paths.
bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

// A full run answered Yes: everything goes, the record included, and the menus are refreshed
// exactly once.
TEST(SubmenuFiles, GoWithTheInstallationAndRunningMenusAreToldOfIt)
{
    SubmenuInstallation installation;
    ScriptedUi ui(true);
    // ScriptedUi(true) answers the question with Yes. kUninstallComplete is returned only when
    // nothing was left or refused.
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallComplete);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Tool has been removed.");
    EXPECT_EQ(installation.Listing(), installation.before);
    // 2 files, 3 shortcuts, 1 merge file, 2 menu folder entries, 2 + 6 folders, and T.
    EXPECT_EQ(ui.steps, 17u);
    ASSERT_EQ(installation.refreshes.size(), 1u);
    // The one refresh names the application menu whose entries went and the merge folder whose
    // file went, not each file separately.
    EXPECT_EQ(installation.refreshes[0].applicationsFolders, std::vector<std::string>{installation.menu});
    EXPECT_EQ(installation.refreshes[0].mergeFolders, std::vector<std::string>{installation.merged});
}

// A merge file whose text no longer names the installed folder is kept and reported as left alone.
// This is not counted as a problem, yet removal is not complete.
TEST(SubmenuFiles, AMergeFileThatIsAnotherInstallationsNowStays)
{
    const struct
    {
        const char* what;
        std::string text; ///< of the merge file, in place of the installation's own
        std::string reason;
    } cases[] = {
        {"written for another folder", SubmenuInstallation::MergeText("/opt/elsewhere/Tool"),
         "it was written for /opt/elsewhere/Tool, which is not the installed folder"},
        {"naming no installation", "<Menu><Name>Applications</Name></Menu>\n",
         "it does not name the installation that wrote it"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SubmenuInstallation installation;
        WriteFile(installation.mergeFile, c.text);
        const RemovalReport report = installation.Remove();
        // The streamed values are evaluated only when the expectation fails, which means problems
        // is non-empty, so index 0 exists there.
        EXPECT_TRUE(report.problems.empty()) << report.problems[0].path << ": " << report.problems[0].reason;
        // Exactly one entry is left alone, the merge file, with the reason that matches how its
        // text fails to name this installation.
        ASSERT_EQ(report.leftAlone.size(), 1u);
        EXPECT_EQ(report.leftAlone[0].path, installation.mergeFile);
        EXPECT_EQ(report.leftAlone[0].reason, c.reason);
        // The file is untouched byte for byte, not rewritten or emptied.
        EXPECT_EQ(ReadFile(installation.mergeFile), c.text);
        EXPECT_FALSE(report.Complete());
    }
}

// A menu folder entry is kept while another merge file in the merge folder names its level. For
// example, AddOtherProduct("Other") names Vendor > Other, so Vendor's entry stays and Suite's
// goes. Files not ending in .menu are ignored. A link counts as naming both, since it cannot be
// read as a file of its own.
TEST(SubmenuFiles, AMenuFolderEntryStaysWhileAnotherMergeFileNamesIt)
{
    const struct
    {
        const char* what;
        std::function<void(const SubmenuInstallation&)> other;
        bool vendorStays, suiteStays;
    } cases[] = {
        {"no other product", [](const SubmenuInstallation&) {}, false, false},
        {"another product of the vendor", [](const SubmenuInstallation& i) { i.AddOtherProduct("Other"); },
         true, false},
        {"another product in the same submenu",
         [](const SubmenuInstallation& i) { i.AddOtherProduct("Suite"); }, true, true},
        {"a merge file of another program that names neither",
         [](const SubmenuInstallation& i)
         { WriteFile(i.merged + "/vendor-app.menu", "<Menu><Name>Applications</Name></Menu>\n"); },
         false, false},
        {"a file that is no merge file, naming both",
         [](const SubmenuInstallation& i)
         { WriteFile(i.merged + "/notes.txt", SubmenuInstallation::MergeText(i.root / "programs/Other")); },
         false, false},
        {"a merge file that is a link: it may name them",
         [](const SubmenuInstallation& i)
         { ASSERT_EQ(::symlink("/nonexistent", (i.merged + "/linked.menu").c_str()), 0); },
         true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SubmenuInstallation installation;
        c.other(installation);
        // Taken after the other product's files exist and before removal, so the loop below can
        // check that they survive.
        const std::vector<std::string> others = installation.Listing();
        const RemovalReport report = installation.Remove();
        EXPECT_EQ(Exists(installation.vendorEntry), c.vendorStays);
        EXPECT_EQ(Exists(installation.suiteEntry), c.suiteStays);
        // An entry kept for another installation is reported in `shared`, not as a problem or as
        // leftover user files.
        EXPECT_EQ(Contains(report.shared, installation.vendorEntry), c.vendorStays);
        EXPECT_EQ(Contains(report.shared, installation.suiteEntry), c.suiteStays);
        EXPECT_FALSE(Exists(installation.mergeFile));
        // What another installation shares is none of the user's files left behind.
        for (const RemainingFolder& folder : report.remaining)
            EXPECT_NE(folder.path, installation.directories) << folder.entries[0];
        EXPECT_TRUE(report.problems.empty());
        // In every case where Vendor's entry goes, Suite's goes too. desktop-directories is then
        // empty and, being a folder the installation made, is removed.
        if (!c.vendorStays)
        {
            EXPECT_FALSE(Exists(installation.directories));
        }
        // The other files of the merge folder are as they were.
        const std::string mergeFolder = "config/menus/applications-merged/";
        for (const std::string& path : others)
        {
            // Listing paths are relative to the root, with folders ending in "/". The merge folder
            // itself and this installation's own merge file are excluded, since those may go.
            const bool otherFile = path.rfind(mergeFolder, 0) == 0 && path != mergeFolder &&
                                   path != mergeFolder + "ferrule-Vendor-Suite-Tool.menu";
            EXPECT_TRUE(!otherFile || Exists(installation.root / path)) << path;
        }
    }
}

// The record names the entry of another program's menu folder, which no merge file of this user
// names: its name is none that this program gives, so it stays.
TEST(SubmenuFiles, AMenuFolderEntryOfAnotherProgramStays)
{
    // The record is rewritten to name a menu folder entry whose name lacks the ferrule- prefix.
    SubmenuInstallation installation;
    const std::string foreign = installation.directories + "/kde-office.directory";
    WriteFile(foreign, DirectoryEntryText("Office", "folder"));
    installation.manifest.directoryEntries.push_back(foreign);
    installation.WriteRecord();
    const RemovalReport report = installation.Remove();
    EXPECT_TRUE(Exists(foreign));
    ASSERT_EQ(report.leftAlone.size(), 1u);
    EXPECT_EQ(report.leftAlone[0].path, foreign);
    // The reason must mention the prefix, telling the user why this name is not one this program
    // gives.
    EXPECT_NE(report.leftAlone[0].reason.find("ferrule-"), std::string::npos) << report.leftAlone[0].reason;
    // Refusing the foreign entry does not stop the installation's own two entries from going.
    EXPECT_FALSE(Exists(installation.vendorEntry));
    EXPECT_FALSE(Exists(installation.suiteEntry));
}

// An application menu folder the installation created goes when, besides nothing, it holds only a
// real MIME cache. Anything else in it, or a cache that is a link, a folder or text without the
// "[MIME Cache]" header, keeps both the folder and the cache.
TEST(SubmenuFiles, AnApplicationMenuTheInstallationMadeGoesWithTheMimeCacheAlone)
{
    const struct
    {
        const char* what;
        std::function<void(const std::string& menu)> leave;
        bool folderGoes;
    } cases[] = {
        {"nothing", [](const std::string&) {}, true},
        {"the MIME cache",
         [](const std::string& menu)
         { WriteFile(menu + "/mimeinfo.cache", "[MIME Cache]\ntext/plain=x.desktop;\n"); },
         true},
        {"the MIME cache and a file of the user",
         [](const std::string& menu)
         {
             WriteFile(menu + "/mimeinfo.cache", "[MIME Cache]\n");
             WriteFile(menu + "/mine.desktop", "[Desktop Entry]\n");
         },
         false},
        {"a file of that name that is no cache",
         [](const std::string& menu) { WriteFile(menu + "/mimeinfo.cache", "my notes\n"); }, false},
        {"a link of that name",
         [](const std::string& menu)
         { ASSERT_EQ(::symlink("/etc/hostname", (menu + "/mimeinfo.cache").c_str()), 0); },
         false},
        {"a folder of that name",
         [](const std::string& menu) { ASSERT_EQ(::mkdir((menu + "/mimeinfo.cache").c_str(), 0755), 0); },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Installation installation;
        // The installation made the menu folder itself.
        installation.manifest.outerFolders.push_back(installation.menu);
        installation.manifest = NormalizeManifest(installation.manifest);
        installation.WriteRecord();
        // The leftovers are created after the record is written, so the record never names them.
        c.leave(installation.menu);
        const RemovalReport report = installation.Remove();
        // Streaming reason[0] only happens on failure, when problems is non-empty.
        EXPECT_TRUE(report.problems.empty()) << report.problems[0].reason;
        EXPECT_EQ(Exists(installation.menu), !c.folderGoes);
        if (!c.folderGoes)
        {
            // When the folder stays, the cache is never removed on its own.
            EXPECT_TRUE(Exists(installation.menu + "/mimeinfo.cache"))
                << "the cache stays with what it describes";
            ASSERT_FALSE(report.remaining.empty());
            // The kept menu folder is expected as the last remaining folder, after the folders
            // below it.
            EXPECT_EQ(report.remaining.back().path, installation.menu);
        }
    }

    // The desktop is no application menu: a cache there is nothing of the installation's.
    Installation installation;
    // The desktop is marked as made by the installation, yet its cache is not treated as
    // removable. Only an application menu's cache is.
    installation.manifest.outerFolders.push_back(installation.desktop);
    installation.manifest = NormalizeManifest(installation.manifest);
    installation.WriteRecord();
    WriteFile(installation.desktop + "/mimeinfo.cache", "[MIME Cache]\n");
    installation.Remove();
    EXPECT_TRUE(Exists(installation.desktop + "/mimeinfo.cache"));
}

// RefusedEntries checks each merge file and menu folder entry against the places allowed for the
// given privilege. A case with an empty key must be accepted. Merge files must sit directly in the
// user's merge folder, not below it or elsewhere. Menu folder entries must be among the user's
// menu folder entries. The all-users places are accepted only as root.
TEST(SubmenuFiles, RecordsNamingSubmenuFilesElsewhereAreRefused)
{
    Installation installation;
    const std::string merged = installation.root / "config/menus/applications-merged";
    const std::string directories = installation.root / "share/desktop-directories";
    const std::string allUsersMerged = installation.root / "system-config/menus/applications-merged";
    const std::string allUsersDirectories = installation.root / "system/desktop-directories";
    const struct
    {
        const char* what;
        std::vector<std::string> mergeFiles, directoryEntries;
        std::string key, reason; ///< empty: accepted
        Privilege privilege;
    } cases[] = {
        {"the merge file of this user", {merged + "/ferrule-x.menu"}, {}, "", "", Privilege::User},
        {"a menu folder entry of this user",
         {},
         {directories + "/ferrule-x.directory"},
         "",
         "",
         Privilege::User},
        {"a merge file outside the merge folder",
         {installation.root / "config/autostart/x.menu"},
         {},
         "merge-file",
         "not in the menu merge folder of this user",
         Privilege::User},
        {"a merge file below the merge folder",
         {merged + "/sub/x.menu"},
         {},
         "merge-file",
         "not in the menu merge folder of this user",
         Privilege::User},
        {"a merge file among the menu folder entries",
         {directories + "/x.menu"},
         {},
         "merge-file",
         "not in the menu merge folder of this user",
         Privilege::User},
        {"a menu folder entry in the application menu",
         {},
         {installation.menu + "/Vendor/x.directory"},
         "directory-entry",
         "not among the menu folder entries of this user",
         Privilege::User},
        {"a menu folder entry in the merge folder",
         {},
         {merged + "/x.directory"},
         "directory-entry",
         "not among the menu folder entries of this user",
         Privilege::User},
        {"the merge file for all users, as an ordinary user",
         {allUsersMerged + "/ferrule-x.menu"},
         {},
         "merge-file",
         "in the application menu of all users, where only root removes anything",
         Privilege::User},
        {"a menu folder entry for all users, as an ordinary user",
         {},
         {allUsersDirectories + "/ferrule-x.directory"},
         "directory-entry",
         "in the application menu of all users, where only root removes anything",
         Privilege::User},
        {"the files for all users, as root",
         {allUsersMerged + "/ferrule-x.menu"},
         {allUsersDirectories + "/ferrule-x.directory"},
         "",
         "",
         Privilege::Root},
    };
    // The installed folder is opened once; no case changes it.
    const platform::Result<InstalledFolder> opened = OpenInstalledFolder(installation.target);
    ASSERT_TRUE(opened) << opened.Error().Text();
    const InstalledFolder& installed = opened.Value();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh manifest per case holds only that case's entries, so any refusal comes from them
        // alone.
        Manifest manifest;
        manifest.mergeFiles = c.mergeFiles;
        manifest.directoryEntries = c.directoryEntries;
        const std::vector<RefusedEntry> refused =
            RefusedEntries(manifest, installed, ShortcutPlaces(c.privilege), c.privilege);
        if (c.key.empty())
        {
            // refused[0] is streamed only when the list is non-empty, that is, when the
            // expectation fails.
            EXPECT_TRUE(refused.empty()) << refused[0].value << ": " << refused[0].reason;
            continue;
        }
        // Each refused case names a single entry, so exactly one refusal is expected, carrying the
        // record key of its list.
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].key, c.key);
        EXPECT_EQ(refused[0].reason, c.reason);
    }
}
