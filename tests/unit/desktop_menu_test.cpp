// Submenu files for menu readers: the names of merge files and menu folder entries, the text of a
// merge file read back with GLib's markup parser, what the uninstaller reads from one, and the
// refresh that tells running menus of a change.
#include "platform/desktop_menu.h"
#include "platform/path_rules.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <set>

#include <glib.h>
#include <gtest/gtest.h>

#include "test_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
using Levels = std::vector<std::string>;

// What GLib's markup parser finds in a merge file: the text of each <Name>, <Directory> and
// <Filename> element, in document order, and how deep the <Menu> elements nest.
struct MergeFileParts
{
    // Stays empty when the text parses; otherwise it holds GLib's message, which starts with the
    // line and character of the fault because the context is made with
    // G_MARKUP_PREFIX_ERROR_POSITION.
    std::string error;
    // Each list keeps document order across every nesting level, so a test can compare it directly
    // with the sequence it expects.
    std::vector<std::string> names, directories, filenames;
    // This is the greatest number of <Menu> elements open at one time: the top menu alone gives 1,
    // and Applications > A > B gives 3.
    int deepestMenu = 0;
};

// The three callbacks share this state through the user-data pointer. The stack of open names
// tells which element a run of text belongs to, and menus counts how many of those open elements
// are <Menu>.
struct Collector
{
    MergeFileParts parts;
    // These are the names of the elements not yet closed, innermost last.
    std::vector<std::string> open;
    int menus = 0;
};

// The whole text goes to one parse call, and then the parse is ended, so text that stops inside an
// open element is reported as an error too. The callbacks are lambdas without captures, so they
// convert to the plain function pointers that GMarkupParser holds; state reaches them only through
// the data pointer.
MergeFileParts ParseMergeFile(const std::string& text)
{
    // Zero-initialising leaves the passthrough and error callbacks null, so comments and the
    // doctype are skipped without a handler.
    GMarkupParser parser = {};
    parser.start_element =
        [](GMarkupParseContext*, const gchar* name, const gchar**, const gchar**, gpointer data, GError**)
    {
        auto* c = static_cast<Collector*>(data);
        c->open.push_back(name);
        // The counter is raised before the max is taken, so the first <Menu> counts as 1 and each
        // nested one adds 1.
        if (c->open.back() == "Menu")
            c->parts.deepestMenu = std::max(c->parts.deepestMenu, ++c->menus);
    };
    // The <Menu> check reads the name from the top of the stack, so it must come before pop_back.
    parser.end_element = [](GMarkupParseContext*, const gchar*, gpointer data, GError**)
    {
        auto* c = static_cast<Collector*>(data);
        if (c->open.back() == "Menu")
            --c->menus;
        c->open.pop_back();
    };
    parser.text = [](GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**)
    {
        auto* c = static_cast<Collector*>(data);
        // Text outside every element has no open name, and calling back() on the empty stack would
        // be undefined.
        if (c->open.empty())
            return;
        // GLib passes a length and not a terminated string, and entities such as &amp; arrive
        // already decoded, so a name compares equal to the raw level. Text inside any other
        // element, such as the white space between the children of a <Menu>, is dropped.
        const std::string value(text, length);
        if (c->open.back() == "Name")
            c->parts.names.push_back(value);
        else if (c->open.back() == "Directory")
            c->parts.directories.push_back(value);
        else if (c->open.back() == "Filename")
            c->parts.filenames.push_back(value);
    };
    Collector collector;
    // No destroy function is given for the user data, because collector lives in this frame and
    // outlives the context.
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &collector, nullptr);
    GError* error = nullptr;
    // Because of the short-circuit, end_parse runs only after a successful parse, while error is
    // still null; GLib sets error whenever either call returns false.
    if (!g_markup_parse_context_parse(context, text.data(), static_cast<gssize>(text.size()), &error) ||
        !g_markup_parse_context_end_parse(context, &error))
    {
        collector.parts.error = error->message;
        g_error_free(error);
    }
    // The context is freed on both paths, and the parts are returned by value from collector
    // before it goes out of scope.
    g_markup_parse_context_free(context);
    return collector.parts;
}

// When stat fails this returns 0, which is below any start time, so a folder that is missing fails
// the EXPECT_GE checks instead of passing them.
time_t ModificationTime(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

// Sets the times of `path` to 1 January 2001.
void MakeOld(const std::string& path)
{
    // The access time and the modification time are both set to the same whole second; flags 0
    // follows a link at path.
    const struct timespec old[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0) << path;
}
} // namespace

// The cases show the scheme. The merge name is "ferrule-", then the levels and the product joined
// by '-', then ".menu", and an empty product still leaves its '-'. Each directory entry name
// covers the first depth levels. A space, '-', '_', quotes, control characters and bytes beyond
// ASCII become '_' followed by two uppercase hex digits: "A-B_C" gives "A_2DB_5FC".
TEST(DesktopMenu, NamesComeFromTheMenuFolderAndTheProduct)
{
    // The directories list has one name for each prefix of levels and is indexed by depth minus 1.
    const struct
    {
        const char* what;
        Levels levels;
        std::string app, merge;
        std::vector<std::string> directories;
    } cases[] = {
        {"the example",
         {"Ferrule Examples", "Hello"},
         "Hello",
         "ferrule-Ferrule_20Examples-Hello-Hello.menu",
         {"ferrule-Ferrule_20Examples.directory", "ferrule-Ferrule_20Examples-Hello.directory"}},
        {"one level, no name", {"Vendor"}, "", "ferrule-Vendor-.menu", {"ferrule-Vendor.directory"}},
        {"the separator and the escape character are escaped",
         {"A-B_C"},
         "x.y",
         "ferrule-A_2DB_5FC-x_2Ey.menu",
         {"ferrule-A_2DB_5FC.directory"}},
        {"bytes beyond ASCII, quotes, a newline",
         {"Gr\xC3\xBC\xC3\x9F"
          "e",
          "\"q\"\n"},
         "$HOME",
         "ferrule-Gr_C3_BC_C3_9Fe-_22q_22_0A-_24HOME.menu",
         {"ferrule-Gr_C3_BC_C3_9Fe.directory", "ferrule-Gr_C3_BC_C3_9Fe-_22q_22_0A.directory"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::MergeFileName(c.levels, c.app), c.merge);
        // The depth runs from 1 to the number of levels, so each case needs exactly one directory
        // name per level.
        for (std::size_t depth = 1; depth <= c.levels.size(); ++depth)
            EXPECT_EQ(platform::DirectoryEntryName(c.levels, depth), c.directories[depth - 1]);
    }
}

// Escaping '-' and '_' inside a level keeps the joins apart. {"A","B"},"C" gives ...-A-B-C.menu,
// while {"A-B"},"C" gives ...-A_2DB-C.menu, and {"A_2DB"},"C" becomes ...-A_5F2DB-C.menu, so
// neither of the last two can collide with the first. Names that differ only in letter case stay
// distinct too.
TEST(DesktopMenu, NoTwoProductsOrMenusShareAName)
{
    // Two levels of this length make a name that the test expects to be shortened, and shortened
    // names must still differ from one another.
    const std::string longLevel(100, 'L');
    const std::vector<std::pair<Levels, std::string>> products = {
        {{"A", "B"}, "C"},
        {{"A"}, "B-C"},
        {{"A-B"}, "C"},
        {{"A"}, "B"},
        {{"A", "B", "C"}, ""},
        {{"A_2DB"}, "C"},
        {{"A b"}, "C"},
        {{"A_b"}, "C"},
        {{"a", "B"}, "C"},
        {{longLevel, longLevel}, "x"},
        {{longLevel, longLevel}, "y"},
        {{longLevel, longLevel + "L"}, "x"},
    };
    // Every merge name must be new, whereas directories is a set, so a menu shared by two products
    // counts once.
    std::set<std::string> merges, directories;
    for (const auto& [levels, app] : products)
    {
        const std::string merge = platform::MergeFileName(levels, app);
        SCOPED_TRACE(merge);
        // The second member of the insert result is false when the name was already present, which
        // is how a collision shows.
        EXPECT_TRUE(merges.insert(merge).second) << "a second product with this merge file";
        EXPECT_LE(merge.size(), platform::kLongestMenuFileName);
        // A shortened name ends in the digest of the whole; a name short enough is never cut.
        EXPECT_EQ(merge.find('~') != std::string::npos, levels[0] == longLevel);
        // Only each product's deepest menu is recorded here.
        directories.insert(platform::DirectoryEntryName(levels, levels.size()));
    }
    // Of the products' menus, {A} and {longLevel, longLevel} are each the menu of two products.
    EXPECT_EQ(directories.size(), products.size() - 2);
}

// NamedLevels splits on '/' and drops empty and "." components, so leading, doubled and trailing
// slashes add no level. DesktopFileId joins the levels and the file name with '-', and with no
// levels it is just the file name.
TEST(DesktopMenu, DesktopFileIdsAndLevelsAreThoseOfMenuReaders)
{
    EXPECT_EQ(platform::NamedLevels("Vendor//Suite/./x/"), (Levels{"Vendor", "Suite", "x"}));
    EXPECT_EQ(platform::NamedLevels("/Vendor"), (Levels{"Vendor"}));
    EXPECT_TRUE(platform::NamedLevels("").empty());
    EXPECT_EQ(platform::DesktopFileId({"Ferrule Examples", "Hello"}, "Hello.desktop"),
              "Ferrule Examples-Hello-Hello.desktop");
    EXPECT_EQ(platform::DesktopFileId({}, "Tool.desktop"), "Tool.desktop");
}

// Markup characters, tab, newline and carriage return fit, because XML can escape or hold them.
// Other control characters, DEL, invalid UTF-8 and the overlong form are refused.
TEST(DesktopMenu, OnlyTextThatXmlCanHoldFitsAMenuFile)
{
    const struct
    {
        std::string text;
        bool fits;
    } cases[] = {
        {"Ferrule Examples", true},
        {"R&D <Tools> \"q\"", true},
        {"tab\tnew\nline\rcr", true},
        {"\xE6\x97\xA5\xE6\x9C\xAC", true},
        {"", true},
        {"bell\x07", false},
        {"del\x7F", false},
        {"bad\xFFutf8", false},
        {"overlong \xC0\xAF", false},
    };
    for (const auto& c : cases)
    {
        // The empty case gets a visible label instead of a blank trace line.
        SCOPED_TRACE(platform::NamedLevels(c.text).empty() ? "(empty)" : c.text);
        EXPECT_EQ(platform::FitsMenuFile(c.text), c.fits);
    }
}

// The written text is read back with a real parser. The names must come back as written, with
// markup escaped and white space kept. Each <Filename> must list an id in the order given.
TEST(DesktopMenu, AMergeFileNestsTheLevelsAndIncludesTheEntries)
{
    const struct
    {
        const char* what;
        Levels levels;
        std::vector<std::string> ids;
    } cases[] = {
        {"the example",
         {"Ferrule Examples", "Hello"},
         {"Ferrule Examples-Hello-Hello.desktop", "Ferrule Examples-Hello-Uninstall.desktop"}},
        {"markup and white space in the names",
         {"R&D <Tools>", " Tab\there ", "new\nline"},
         {"R&D <Tools>- Tab\there -new\nline-A&B.desktop"}},
        {"one level, one entry", {"Solo"}, {"Solo-Uninstall.desktop"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string text = platform::MergeFileText(c.levels, c.ids, "/opt/Tool");
        // With position 0, rfind can only match at the start, so this checks that the text begins
        // with the doctype.
        EXPECT_EQ(text.rfind("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"", 0), 0u) << text;
        const MergeFileParts parts = ParseMergeFile(text);
        // If the parse failed, none of the parts checked below mean anything.
        ASSERT_EQ(parts.error, "") << text;
        // The top menu, then one a level.
        Levels names = {"Applications"};
        names.insert(names.end(), c.levels.begin(), c.levels.end());
        EXPECT_EQ(parts.names, names);
        // The top "Applications" menu nests one <Menu> per level, so two levels reach a depth of
        // 3.
        EXPECT_EQ(parts.deepestMenu, static_cast<int>(c.levels.size()) + 1);
        std::vector<std::string> directories;
        for (std::size_t depth = 1; depth <= c.levels.size(); ++depth)
            directories.push_back(platform::DirectoryEntryName(c.levels, depth));
        EXPECT_EQ(parts.directories, directories);
        EXPECT_EQ(parts.filenames, c.ids);
        // The reader must recognise every directory entry name that the writer put in.
        for (const std::string& directory : directories)
            EXPECT_TRUE(platform::MergeFileUsesDirectory(text, directory)) << directory;
    }
}

// The folder is kept in an XML comment. The damaged cases show that '%' with two hex digits is the
// only escape, that a bare '-' is refused because a comment may not hold "--", and that the folder
// must be absolute, non-empty and free of NUL. Any such text gives nullopt.
TEST(DesktopMenu, AMergeFileNamesTheInstallationThatWroteIt)
{
    const Levels levels = {"Vendor", "Suite"};
    // These folders hold a comment terminator, '%', a newline, bytes that are not UTF-8, and the
    // root folder alone.
    for (const std::string& folder : {std::string("/opt/Tool"), std::string("/opt/My Apps/--x-->/100%"),
                                      std::string("/a\nb/\xFF\xFE"), std::string("/")})
    {
        SCOPED_TRACE(folder);
        const std::string text = platform::MergeFileText(levels, {"Vendor-Suite-Tool.desktop"}, folder);
        // The comment must not break the XML, whatever bytes the folder holds.
        EXPECT_EQ(ParseMergeFile(text).error, "") << text;
        EXPECT_EQ(platform::InstallationOfMergeFile(text), folder);
    }

    // This is the exact start of the comment the reader looks for, and the damaged texts build on
    // it.
    const std::string opening = "<!-- Written by Ferrule for the installation in ";
    const struct
    {
        const char* what;
        std::string text;
    } damaged[] = {
        {"no comment", "<Menu><Name>Applications</Name></Menu>\n"},
        {"a comment never closed", opening + "/opt/Tool\n<Menu/>\n"},
        {"a bad escape", opening + "/opt/%G1 -->\n"},
        {"an escape cut short", opening + "/opt/%4 -->\n"},
        {"a '-' written as it is", opening + "/opt/a-b -->\n"},
        {"a relative folder", opening + "opt/Tool -->\n"},
        {"an empty folder", opening + " -->\n"},
        {"a NUL byte", opening + "/opt/a%00b -->\n"},
    };
    for (const auto& c : damaged)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::InstallationOfMergeFile(c.text), std::nullopt);
    }
}

TEST(DesktopMenu, AMenuFolderEntryIsUsedOnlyByTheMergeFilesThatNameIt)
{
    const std::string text = platform::MergeFileText({"A", "B"}, {"A-B-Tool.desktop"}, "/opt/Tool");
    EXPECT_TRUE(platform::MergeFileUsesDirectory(text, "ferrule-A.directory"));
    EXPECT_TRUE(platform::MergeFileUsesDirectory(text, "ferrule-A-B.directory"));
    // A name that only begins like one in the file, or that the file names elsewhere, is not used.
    EXPECT_FALSE(platform::MergeFileUsesDirectory(text, "ferrule-A-B-C.directory"));
    EXPECT_FALSE(platform::MergeFileUsesDirectory(text, "ferrule-.directory"));
    // The desktop id appears in the file only in <Filename>, so it must not count as a directory
    // in use.
    EXPECT_FALSE(platform::MergeFileUsesDirectory(text, "A-B-Tool.desktop"));
}

// RefreshMenus runs the first tool that exists and can be executed, passing "--quiet" and ".",
// from within each menu folder. It reports a failing tool as "folder: tool ended with status N".
// Every existing folder is touched, whether a tool ran or not.
TEST(DesktopMenu, TheRefreshRunsTheToolOnTheMenusAndTouchesEveryFolder)
{
    TempFolder folder;
    const std::string menu = folder / "applications";
    const std::string merge = folder / "applications-merged";
    const std::string log = folder / "tool.log";
    WriteFile(menu + "/Vendor/Tool.desktop", "[Desktop Entry]\n");
    WriteFile(merge + "/ferrule-Vendor-Tool.menu", "<Menu/>\n");
    // A stand-in for update-desktop-database that writes down its arguments and where it runs.
    WriteFile(folder / "tool", "#!/bin/sh\nprintf '%s\\n' \"$@\" \"$(pwd -P)\" >> '" + log + "'\n", 0755);
    WriteFile(folder / "failing-tool", "#!/bin/sh\nexit 3\n", 0755);
    WriteFile(folder / "not-executable", "#!/bin/sh\nexit 0\n", 0644);
    // Menu folders go in the first list and merge folders in the second; the log shows the tool
    // runs only on the menu folder. Each list also names a folder that does not exist.
    const platform::MenuChanges changes = {{menu, folder / "gone"}, {merge, folder / "gone-merged"}};

    const struct
    {
        const char* what;
        std::vector<std::string> tools;
        std::string logged;
        std::vector<std::string> failures;
    } cases[] = {
        {"the first tool that can run",
         {folder / "missing", folder / "not-executable", folder / "tool"},
         "--quiet\n.\n" + menu + "\n",
         {}},
        {"no tool at all: the folders are still touched", {folder / "missing"}, "", {}},
        {"a tool that fails",
         {folder / "failing-tool"},
         "",
         {menu + ": " + folder / "failing-tool" + " ended with status 3"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ::unlink(log.c_str());
        // With both folders set back to 2001, a later modification time can only come from
        // RefreshMenus touching them.
        MakeOld(menu);
        MakeOld(merge);
        // The start time is taken before the call, so any touch leaves a modification time at or
        // after it.
        const time_t start = ::time(nullptr);
        EXPECT_EQ(platform::RefreshMenus(changes, c.tools), c.failures);
        // The log is never created when no tool ran, and value_or turns that into the empty
        // expected text.
        EXPECT_EQ(ReadFile(log).value_or(""), c.logged);
        EXPECT_GE(ModificationTime(menu), start);
        EXPECT_GE(ModificationTime(merge), start);
        // A folder that is not there is left out, and not made.
        EXPECT_FALSE(Exists(folder / "gone"));
        EXPECT_FALSE(Exists(folder / "gone-merged"));
    }

    // The system's own tool, where it is installed, writes its cache of MIME types there.
    bool haveTool = false;
    // This checks the default tool list that RefreshMenus uses when no tools are given.
    for (const std::string& tool : platform::DesktopDatabaseTools())
        haveTool = haveTool || ::access(tool.c_str(), X_OK) == 0;
    if (!haveTool)
        GTEST_SKIP() << "update-desktop-database is not installed";
    // Omitting the tools argument uses the default list; the cache file can appear only if a real
    // tool ran in menu.
    EXPECT_EQ(platform::RefreshMenus({{menu}, {}}), std::vector<std::string>{});
    EXPECT_TRUE(Exists(menu + "/mimeinfo.cache"));
}
