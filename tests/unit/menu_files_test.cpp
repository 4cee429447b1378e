// What an installation adds to its entries for menu readers: the submenu files, the entries' names
// and icons, and the refresh of running menus, on real folders.
#include "engine/menu_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include <glib.h>
#include <gtest/gtest.h>

#include "engine/shortcut.h"
#include "platform/desktop_menu.h"
#include "platform/file_ops.h"
#include "platform/path_rules.h"
#include "copy_support.h"
#include "test_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::RunAndCapture;
using test_support::TempFolder;
using test_support::WriteFile;

using copy_support::CopyWithoutWindow;

namespace
{
// A medium with a program and the uninstaller, installed as root installs: into the user's menu
// and the one for all users.
struct Product
{
    // Each Product gets its own temporary folder, and every path below is built from it, so cases
    // and tests never see each other's files.
    TempFolder root;
    // By how the tests use them, these are in order the user's menu, the all-users menu, the
    // desktop, the user's merge and directory folders, and the all-users merge and directory
    // folders. None is created here: the install makes them, which is what lets
    // NoSubmenuWhereNoneCanBeWritten check that merged and directories stay absent.
    InstallFolders folders{
        root / "menu",        root / "common-menu",   root / "Desktop",           root / "merged",
        root / "directories", root / "common-merged", root / "common-directories"};

    Product()
    {
        // The program sits where the plan's exePath "bin\\tool" points, with its levels separated
        // by a backslash; it is made executable like a real medium.
        WriteFile(root / "medium/bin/tool", "#!/bin/sh\n", 0755);
        // The uninstaller on the medium is what gives every menu its Uninstall entry beside the
        // program's.
        WriteFile(root / "medium/uninstall", "#!/bin/sh\n", 0755);
        // The destination must already exist; the tests find the installed product one level below
        // it, in dest/<appName>.
        EXPECT_EQ(::mkdir((root / "dest").c_str(), 0755), 0);
    }

    // With the defaults the entries land in menu/Vendor/Suite, and the submenu files are named
    // from the levels Vendor and Suite and the app name Tool.
    InstallPlan Plan(const std::string& appName = "Tool",
                     const std::string& shortcutPath = "Vendor\\Suite") const
    {
        InstallPlan plan;
        plan.source = root / "medium";
        plan.destination = root / "dest";
        plan.appName = appName;
        plan.exePath = "bin\\tool";
        plan.shortcutPath = shortcutPath;
        return plan;
    }
};

// The value of `key` in the desktop entry `file`, or nothing.
std::optional<std::string> EntryValue(const std::string& file, const char* key)
{
    // Gives nothing when the file is missing or not a key file, or when the key is absent from the
    // Desktop Entry group; the key file is freed on every path.
    GKeyFile* keys = g_key_file_new();
    std::optional<std::string> value;
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr))
        if (gchar* text = g_key_file_get_string(keys, "Desktop Entry", key, nullptr))
        {
            value = text;
            // g_key_file_get_string returns a newly allocated string, which is copied into value
            // before it is freed.
            g_free(text);
        }
    g_key_file_free(keys);
    return value;
}

time_t ModificationTime(const std::string& path)
{
    struct stat info;
    // Gives 0 when stat fails, so a missing folder fails any EXPECT_GE against the start time
    // instead of passing by chance.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}
} // namespace

TEST(MenuFiles, EachMenuGetsASubmenuOfItsLevelsHoldingItsEntries)
{
    Product setup;
    const InstallPlan plan = setup.Plan();
    const InstallReport report = InstallApplication(plan, setup.folders, CopyWithoutWindow);
    ASSERT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
    const std::string target = setup.root / "dest/Tool";

    // The order is part of the contract: the user's directory files for Vendor, then Vendor-Suite,
    // then the user's merge file, and then the same three for all users.
    const std::vector<std::string> written = {
        setup.root / "directories/ferrule-Vendor.directory",
        setup.root / "directories/ferrule-Vendor-Suite.directory",
        setup.root / "merged/ferrule-Vendor-Suite-Tool.menu",
        setup.root / "common-directories/ferrule-Vendor.directory",
        setup.root / "common-directories/ferrule-Vendor-Suite.directory",
        setup.root / "common-merged/ferrule-Vendor-Suite-Tool.menu",
    };
    EXPECT_EQ(report.menuFilesWritten, written);
    // PlannedMenuFiles predicts the same list, in the same order, without writing anything, so
    // planning and installing must agree.
    EXPECT_EQ(PlannedMenuFiles(plan, setup.folders), written);
    // The merge file names each entry by its levels joined with '-', so Tool.desktop in
    // Vendor/Suite appears as Vendor-Suite-Tool.desktop.
    const std::string merge = platform::MergeFileText(
        {"Vendor", "Suite"}, {"Vendor-Suite-Tool.desktop", "Vendor-Suite-Uninstall.desktop"}, target);
    // Both menus must get identical submenu files and entries; only the folder prefix differs.
    for (const std::string& prefix : {std::string(""), std::string("common-")})
    {
        SCOPED_TRACE(prefix + "menu");
        EXPECT_EQ(ReadFile(setup.root / (prefix + "merged/ferrule-Vendor-Suite-Tool.menu")), merge);
        EXPECT_EQ(ReadFile(setup.root / (prefix + "directories/ferrule-Vendor.directory")),
                  DirectoryEntryText("Vendor", "folder"));
        EXPECT_EQ(ReadFile(setup.root / (prefix + "directories/ferrule-Vendor-Suite.directory")),
                  DirectoryEntryText("Suite", "folder"));
        const std::string menu = setup.root / (prefix + "menu/Vendor/Suite/");
        EXPECT_EQ(EntryValue(menu + "Tool.desktop", "Name"), "Tool");
        // The program's entry has no Comment, while the uninstaller's gets one and a themed icon.
        EXPECT_EQ(EntryValue(menu + "Tool.desktop", "Comment"), std::nullopt);
        EXPECT_EQ(EntryValue(menu + "Uninstall.desktop", "Name"), "Uninstall Tool");
        EXPECT_EQ(EntryValue(menu + "Uninstall.desktop", "Comment"), "Uninstall");
        EXPECT_EQ(EntryValue(menu + "Uninstall.desktop", "Icon"), "edit-delete");
    }
}

TEST(MenuFiles, TheProgramsEntriesShowTheIconOfTheMedium)
{
    TempFolder images;
    // This needs ImageMagick's convert on the path; it makes a real 48x48 PNG, so content checks
    // on the icon are actually exercised.
    ASSERT_EQ(RunAndCapture({"convert", "-size", "48x48", "xc:#3366cc", images / "icon.png"}).exitStatus, 0);
    const std::string png = *ReadFile(images / "icon.png");
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"/>\n";
    const struct
    {
        const char* what;
        std::optional<std::string> pngIcon, svgIcon;
        // A leading "T/" is replaced below by the installed product's folder, so "T/icon.png"
        // becomes root/dest/Tool/icon.png.
        std::string expected; ///< a file of T, or a themed icon
    } cases[] = {
        {"no icon", std::nullopt, std::nullopt, "application-x-executable"},
        {"a PNG", png, std::nullopt, "T/icon.png"},
        {"an SVG", std::nullopt, svg, "T/icon.svg"},
        {"both: the PNG", png, svg, "T/icon.png"},
        {"a PNG that is none, and an SVG", "not an image", svg, "T/icon.svg"},
        {"neither is what it says", svg, png, "application-x-executable"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Product setup;
        if (c.pngIcon)
            WriteFile(setup.root / "medium/icon.png", *c.pngIcon);
        if (c.svgIcon)
            WriteFile(setup.root / "medium/icon.svg", *c.svgIcon);
        InstallPlan plan = setup.Plan();
        // This adds Desktop/Tool.desktop, which is checked below alongside both menu entries.
        plan.desktopShortcut = true;
        const InstallReport report = InstallApplication(plan, setup.folders, CopyWithoutWindow);
        ASSERT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
        const std::string target = setup.root / "dest/Tool";
        const std::string expected =
            c.expected.rfind("T/", 0) == 0 ? target + "/" + c.expected.substr(2) : c.expected;
        // ProgramIcon resolves the icon against an open handle to the installed folder;
        // O_DIRECTORY makes the open fail if target is not a folder.
        const platform::FileDescriptor targetFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_EQ(ProgramIcon(report, targetFd.Get()), expected);
        for (const std::string& entry :
             {setup.root / "menu/Vendor/Suite/Tool.desktop",
              setup.root / "common-menu/Vendor/Suite/Tool.desktop", setup.root / "Desktop/Tool.desktop"})
            EXPECT_EQ(EntryValue(entry, "Icon"), expected) << entry;
        // The uninstaller keeps its themed icon whatever icons the medium holds.
        EXPECT_EQ(EntryValue(setup.root / "menu/Vendor/Suite/Uninstall.desktop", "Icon"), "edit-delete");
    }
}

TEST(MenuFiles, NoSubmenuWhereNoneCanBeWritten)
{
    const struct
    {
        const char* what;
        std::string appName, shortcutPath;
        bool knownFolders;
        // The problem text is matched right after the merge file's display name in the described
        // line.
        std::string problem; ///< the start of the one problem, after the merge file; empty: none
    } cases[] = {
        {"an empty ShortcutPath: the entries go straight into the menu", "Tool", "", true, ""},
        {"only empty levels", "Tool", "\\\\", true, ""},
        {"a control character in ShortcutPath", "Tool",
         "Ven\x01"
         "dor",
         true, ": not written: ShortcutPath or AppName is not valid UTF-8 or holds a control character"},
        {"a control character in AppName", "T\x01ol", "Vendor", true,
         ": not written: ShortcutPath or AppName is not valid UTF-8 or holds a control character"},
        {"no home folder: the submenu folders are not known", "Tool", "Vendor", false,
         ": no submenu is made beside "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Product setup;
        // Only the user's menu is left, so two entries and at most one submenu problem are
        // expected.
        setup.folders.commonPrograms.reset();
        if (!c.knownFolders)
            setup.folders.userMenuMerge = setup.folders.userMenuDirectories = "";
        const InstallPlan plan = setup.Plan(c.appName, c.shortcutPath);
        const InstallReport report = InstallApplication(plan, setup.folders, CopyWithoutWindow);
        // The entries themselves are still written in every case; only the submenu files are
        // dropped.
        EXPECT_EQ(report.shortcutsWritten.size(), 2u) << DescribeIncompleteInstall(report);
        // Nothing is written, and the folders are not even created.
        EXPECT_TRUE(report.menuFilesWritten.empty());
        EXPECT_FALSE(Exists(setup.root / "merged"));
        EXPECT_FALSE(Exists(setup.root / "directories"));
        if (c.problem.empty())
        {
            EXPECT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
            EXPECT_TRUE(PlannedMenuFiles(plan, setup.folders).empty());
            continue;
        }
        ASSERT_EQ(report.shortcutProblems.size(), 1u) << DescribeIncompleteInstall(report);
        const std::string line = DescribeProblem(report.shortcutProblems[0]);
        // The merge name is computed even for names that were refused, so the check can find the
        // file the problem line mentions.
        const std::string merge = platform::MergeFileName(platform::NamedLevels(c.shortcutPath), c.appName);
        // find rather than equality, since the line may carry more text around the expected part.
        EXPECT_NE(line.find(platform::DisplayName(merge) + c.problem), std::string::npos) << line;
    }
}

TEST(MenuFiles, TwoProductsShareTheMenuFolderEntriesButNotTheMergeFiles)
{
    Product setup;
    // Without the all-users menu, each install writes exactly three files: two directory files and
    // one merge file.
    setup.folders.commonPrograms.reset();
    const InstallReport first = InstallApplication(setup.Plan("Tool"), setup.folders, CopyWithoutWindow);
    InstallPlan plan = setup.Plan("Other");
    const InstallReport second = InstallApplication(plan, setup.folders, CopyWithoutWindow);
    ASSERT_TRUE(first.Complete() && second.Complete()) << DescribeIncompleteInstall(second);
    ASSERT_EQ(first.menuFilesWritten.size(), 3u);
    ASSERT_EQ(second.menuFilesWritten.size(), 3u);
    // The directory files for Vendor and Vendor-Suite are shared by both products, while each
    // product gets its own merge file.
    EXPECT_EQ(first.menuFilesWritten[0], second.menuFilesWritten[0]);
    EXPECT_EQ(first.menuFilesWritten[1], second.menuFilesWritten[1]);
    EXPECT_NE(first.menuFilesWritten[2], second.menuFilesWritten[2]);
    // The second install leaves the first product's merge file in place.
    EXPECT_TRUE(Exists(first.menuFilesWritten[2]));
    EXPECT_TRUE(Exists(second.menuFilesWritten[2]));
    // Each merge file names its own installation; both name the shared menu folder entries.
    for (const InstallReport* report : {&first, &second})
    {
        const std::string text = *ReadFile(report->menuFilesWritten[2]);
        // The installation recorded in the merge file is the report's target with its last
        // character dropped.
        EXPECT_EQ(platform::InstallationOfMergeFile(text),
                  report->target.substr(0, report->target.size() - 1));
        EXPECT_TRUE(platform::MergeFileUsesDirectory(text, "ferrule-Vendor.directory"));
        EXPECT_TRUE(platform::MergeFileUsesDirectory(text, "ferrule-Vendor-Suite.directory"));
    }
}

TEST(MenuFiles, RunningMenusAreToldOfTheChange)
{
    Product setup;
    setup.folders.commonPrograms.reset();
    // The user's menu, with the vendor's folder, and the merge folder are there already, untouched
    // for years.
    const struct timespec old[2] = {{978307200, 0}, {978307200, 0}};
    // This creates userPrograms, Vendor below it, and the merge folder.
    for (const std::string& folder : {setup.folders.userPrograms + "/Vendor", setup.folders.userMenuMerge})
        ASSERT_EQ(RunAndCapture({"mkdir", "-p", folder}).exitStatus, 0);
    // The backdating comes after mkdir, since creating Vendor would otherwise have updated the
    // menu folder's time.
    for (const std::string& folder : {setup.folders.userPrograms, setup.folders.userMenuMerge})
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), old, 0), 0) << folder;
    // Both times are in seconds, so a time at or after start means the folder was touched during
    // the install.
    const time_t start = ::time(nullptr);
    const InstallReport report = InstallApplication(setup.Plan(), setup.folders, CopyWithoutWindow);
    ASSERT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
    // The entries went into a new folder below Vendor, which no desktop watches; the top of the
    // menu and the merge folder now tell that something changed.
    EXPECT_GE(ModificationTime(setup.folders.userPrograms), start);
    EXPECT_GE(ModificationTime(setup.folders.userMenuMerge), start);
}

// Below the menu folders nothing follows a link: a level of ShortcutPath that is a link fails the
// entries that would go through it, with the reason, and nothing is written where it leads; a link
// at the name of a submenu file is replaced itself.
TEST(MenuFiles, LinksBelowTheMenuFoldersAreNotFollowed)
{
    Product setup;
    const std::string elsewhere = setup.root / "elsewhere";
    const std::string victim = setup.root / "victim";
    // elsewhere is where the links lead, and victim is the file the submenu-file links point at.
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    WriteFile(victim, "not to be touched\n");
    ASSERT_EQ(::mkdir(setup.folders.userPrograms.c_str(), 0755), 0);
    // On the user's side the first level, Vendor, is a link.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (setup.folders.userPrograms + "/Vendor").c_str()), 0);
    // On the all-users side Vendor is a real folder and Suite is made a link just below; the merge
    // and directory folders are created so the links further down can be placed in them.
    ASSERT_EQ(RunAndCapture({"mkdir", "-p", *setup.folders.commonPrograms + "/Vendor",
                             *setup.folders.commonMenuMerge, *setup.folders.commonMenuDirectories})
                  .exitStatus,
              0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (*setup.folders.commonPrograms + "/Vendor/Suite").c_str()), 0);
    // The same product with another ShortcutPath, whose folders are no links, finds links at the
    // names of its submenu files for all users.
    const std::string merge = *setup.folders.commonMenuMerge + "/ferrule-Other-Tool.menu";
    const std::string directory = *setup.folders.commonMenuDirectories + "/ferrule-Other.directory";
    for (const std::string& link : {merge, directory})
        ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);

    const InstallReport report = InstallApplication(setup.Plan(), setup.folders, CopyWithoutWindow);
    EXPECT_FALSE(report.Complete());
    // With no desktop shortcut planned, the four failed menu entries are all the entries there
    // are.
    EXPECT_TRUE(report.shortcutsWritten.empty());
    const std::string userLevel = setup.folders.userPrograms + "/Vendor";
    const std::string commonLevel = *setup.folders.commonPrograms + "/Vendor/Suite";
    for (const std::string& level : {userLevel, commonLevel})
    {
        SCOPED_TRACE(level);
        const auto problem = std::find_if(report.folderProblems.begin(), report.folderProblems.end(),
                                          [&](const InstallProblem& p) { return p.subject == level; });
        ASSERT_NE(problem, report.folderProblems.end()) << DescribeIncompleteInstall(report);
        // The folder problem is reported on the link itself, with this exact reason.
        EXPECT_EQ(problem->reason, "cannot create the folder: a symbolic link, not followed");
    }
    // The order is checked index by index: the program's entries in both menus come first, then
    // the uninstaller's.
    const std::vector<std::string> failedEntries = {
        userLevel + "/Suite/Tool.desktop", commonLevel + "/Tool.desktop",
        userLevel + "/Suite/Uninstall.desktop", commonLevel + "/Uninstall.desktop"};
    ASSERT_EQ(report.shortcutProblems.size(), failedEntries.size()) << DescribeIncompleteInstall(report);
    for (std::size_t i = 0; i < failedEntries.size(); ++i)
    {
        SCOPED_TRACE(failedEntries[i]);
        EXPECT_EQ(report.shortcutProblems[i].subject, failedEntries[i]);
        EXPECT_NE(report.shortcutProblems[i].reason.find("a symbolic link, not followed"), std::string::npos)
            << report.shortcutProblems[i].reason;
    }
    // Nothing at all may be created through the links.
    EXPECT_EQ(test_support::AllBelow(elsewhere), std::vector<std::string>{});

    // Into a folder of its own: over the first's record it would be another product's installation.
    InstallPlan other = setup.Plan("Tool", "Other");
    other.destination = setup.root / "other-dest";
    ASSERT_EQ(::mkdir(other.destination.c_str(), 0755), 0);
    const InstallReport written = InstallApplication(other, setup.folders, CopyWithoutWindow);
    EXPECT_NE(std::find(written.menuFilesWritten.begin(), written.menuFilesWritten.end(), merge),
              written.menuFilesWritten.end())
        << DescribeIncompleteInstall(written);
    for (const std::string& file : {merge, directory})
    {
        SCOPED_TRACE(file);
        struct stat info;
        // lstat inspects the name itself without following it; a regular file there means the link
        // was replaced rather than written through.
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link is replaced itself";
    }
    // The file the links pointed at keeps its content.
    EXPECT_EQ(ReadFile(victim), "not to be touched\n");
}

TEST(MenuFiles, TheUninstallersEntryIsNamedAfterTheProgram)
{
    EXPECT_EQ(UninstallEntryName("Hello"), "Uninstall Hello");
    EXPECT_EQ(UninstallEntryName("Ferrule Examples"), "Uninstall Ferrule Examples");
    // An empty name gives plain "Uninstall" with no trailing space.
    EXPECT_EQ(UninstallEntryName(""), "Uninstall");
}
