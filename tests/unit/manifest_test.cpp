// The installation record: names of any bytes survive a write and a read, a reinstall's record
// merges with the earlier one, and records that would lead the uninstaller out of the installed
// folder, or that are damaged, are refused with the line and the reason.
#include "record/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "test_support.h"

using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// Names that a line-based or text-based record would break: separators of lines and words,
// the escape character itself, bytes that are not UTF-8, and valid UTF-8.
const std::vector<std::pair<const char*, std::string>> kHostileNames = {
    {"newline", "two\nlines"},
    {"carriage return", "dos\r"},
    {"tab and spaces", " lead\tand trail "},
    {"percent", "100%"},
    {"an escape written out", "%41%0A"},
    {"invalid UTF-8", std::string("latin1-\xE9-\xFF\xFE")},
    {"a cut UTF-8 sequence", std::string("cut-\xC3")},
    {"valid UTF-8", "caf\xC3\xA9 \xE2\x98\x83"},
    {"control bytes", std::string("bell\x07-del\x7F-esc\x1B")},
    {"backslash and quotes", "a\\b \"c\" 'd'"},
    {"only a space", " "},
};

// Builds a record whose lists are given out of writing order, so the tests can check the sorting
// that ManifestText does and how MergeManifests combines lists. kept repeats doc/readme.txt, which
// also appears in files.
Manifest SampleManifest()
{
    Manifest manifest;
    manifest.appName = "Tool";
    manifest.writtenBy = "1.2.3";
    // Set, this flag is written as a bare "target-created" line with no value.
    manifest.targetCreated = true;
    manifest.files = {"bin/tool", "uninstall", "doc/readme.txt"};
    // Given shallow first, the folders are written deepest first: doc/en before doc.
    manifest.folders = {"bin", "doc", "doc/en"};
    // Outer folders are absolute paths. Suite is written before Vendor, the folder that holds it.
    manifest.outerFolders = {"/m/applications/Vendor", "/m/applications/Vendor/Suite"};
    manifest.shortcuts = {"/m/applications/Vendor/Suite/Tool.desktop", "/d/Tool.desktop"};
    manifest.mergeFiles = {"/c/menus/applications-merged/ferrule-Vendor-Suite-Tool.menu"};
    manifest.directoryEntries = {"/m/desktop-directories/ferrule-Vendor-Suite.directory",
                                 "/m/desktop-directories/ferrule-Vendor.directory"};
    // kept is written in byte order: doc/readme.txt before notes.txt.
    manifest.kept = {"notes.txt", "doc/readme.txt"};
    return manifest;
}
} // namespace

// Every field, appName and writtenBy included, holds the hostile name and must come back
// unchanged. The written text still keeps one entry per line because such bytes are %-escaped.
TEST(Manifest, HostileNamesSurviveAWriteAndARead)
{
    TempFolder folder;
    for (const auto& [what, name] : kHostileNames)
    {
        SCOPED_TRACE(what);
        Manifest manifest;
        manifest.appName = name;
        manifest.writtenBy = name;
        // The name appears as a whole path, as a level below sub and as a folder above deeper, so
        // escaping is checked at each place in a relative path.
        manifest.files = {name, "sub/" + name, name + "/deeper"};
        manifest.folders = {name, "sub"};
        manifest.outerFolders = {"/menu/" + name};
        manifest.shortcuts = {"/menu/" + name + ".desktop"};
        manifest.mergeFiles = {"/merged/" + name + ".menu"};
        manifest.directoryEntries = {"/directories/" + name + ".directory"};
        manifest.kept = {"sub/" + name};

        const std::string text = ManifestText(manifest);
        // One entry a line whatever the names hold: header, app, written-by, 3 files, 2 folders,
        // 1 + 1 + 1 + 1 + 1.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 13);
        // Only newline, printable ASCII and the blank after each key may appear raw. A tab, CR,
        // DEL or byte above 0x7E in a name must be escaped, for example a newline as %0A.
        for (const char c : text)
            EXPECT_TRUE(c == '\n' || (c >= 0x21 && c <= 0x7E) || c == ' ') << "raw byte " << int(c);

        const std::string path = folder / ".ferrule-manifest";
        // WriteManifest returns an error_code that converts to false on success, hence
        // ASSERT_FALSE.
        ASSERT_FALSE(WriteManifest(path, manifest));
        const ManifestRead read = ReadManifest(path);
        ASSERT_TRUE(read.ok) << read.error;
        // The record read back is compared with NormalizeManifest(manifest) rather than manifest,
        // because the text puts the lists in its own order.
        EXPECT_EQ(read.manifest, NormalizeManifest(manifest));
        EXPECT_EQ(read.manifest.appName, name);
        EXPECT_EQ(read.manifest.writtenBy, name);
    }
}

// Keys follow a fixed order: header, app, written-by, target-created, then files, folders, outer
// folders, shortcuts, merge files, directory entries and kept names. Each list is ordered
// independently of the order it was given in.
TEST(Manifest, TextIsInWritingOrderWithFoldersDeepestFirst)
{
    EXPECT_EQ(ManifestText(SampleManifest()),
              "ferrule-manifest 1\n"
              "app Tool\n"
              "written-by 1.2.3\n"
              "target-created\n"
              "file bin/tool\n"
              "file doc/readme.txt\n"
              "file uninstall\n"
              "folder doc/en\n"
              "folder doc\n"
              "folder bin\n"
              "outer-folder /m/applications/Vendor/Suite\n"
              "outer-folder /m/applications/Vendor\n"
              "shortcut /d/Tool.desktop\n"
              "shortcut /m/applications/Vendor/Suite/Tool.desktop\n"
              "merge-file /c/menus/applications-merged/ferrule-Vendor-Suite-Tool.menu\n"
              "directory-entry /m/desktop-directories/ferrule-Vendor-Suite.directory\n"
              "directory-entry /m/desktop-directories/ferrule-Vendor.directory\n"
              "kept doc/readme.txt\n"
              "kept notes.txt\n");
    // A record that does not know its version has no written-by line, as records of the versions
    // before it had none.
    Manifest empty;
    // A default record writes only the header and an app line with an empty value: an empty
    // writtenBy gives no written-by line, and a false targetCreated gives no flag line.
    EXPECT_EQ(ManifestText(empty), "ferrule-manifest 1\napp \n");
    Manifest parsed;
    std::string error;
    // "app " with an empty value parses back into a record equal to the default one.
    ASSERT_TRUE(ParseManifest(ManifestText(empty), &parsed, &error)) << error;
    EXPECT_EQ(parsed, empty);
}

// The entries of the list of installed programs come after the menu folder entries, survive a
// read, and a reinstallation keeps those of both records.
TEST(Manifest, ListEntriesSurviveAReadAndAMerge)
{
    Manifest earlier;
    earlier.appName = "Tool";
    earlier.directoryEntries = {"/m/desktop-directories/ferrule-V.directory"};
    // An entry is a root, a slash and a key name. The refusals test rejects roots such as HKCR,
    // keys such as Microsoft, and key names that hold backslashes.
    earlier.programsEntries = {"HKLM/Ferrule-Tool-00000000000000ff"};
    earlier.kept = {"notes.txt"};
    const std::string text = ManifestText(earlier);
    // programs-entry lines come after the directory-entry lines and before kept.
    EXPECT_EQ(text, "ferrule-manifest 1\napp Tool\n"
                    "directory-entry /m/desktop-directories/ferrule-V.directory\n"
                    "programs-entry HKLM/Ferrule-Tool-00000000000000ff\n"
                    "kept notes.txt\n");
    Manifest parsed;
    std::string error;
    ASSERT_TRUE(ParseManifest(text, &parsed, &error)) << error;
    EXPECT_EQ(parsed, earlier);

    Manifest later;
    later.appName = "Tool";
    later.programsEntries = {"HKCU/Ferrule-Tool-00000000000000ff", "HKLM/Ferrule-Tool-00000000000000ff"};
    // The merge is the union in byte order: HKCU sorts before HKLM, and the HKLM entry found in
    // both records appears once.
    EXPECT_EQ(MergeManifests(earlier, later).programsEntries,
              (std::vector<std::string>{"HKCU/Ferrule-Tool-00000000000000ff",
                                        "HKLM/Ferrule-Tool-00000000000000ff"}));
}

// The files come in whatever order the copy gave them; the text lists them in byte order, each
// once. The orders are those that an ordering which trusts runs could get wrong: a listing's own
// (a folder's files before its subfolders', where "a.txt" sorts before "a/x"), runs of one name
// each, runs of uneven length, and repeats across runs.
TEST(Manifest, FilesAreInByteOrderWhateverOrderTheyComeIn)
{
    // 300 names spread over seven folders, with file numbers following (i * 37) % 300: i = 1 gives
    // d1/f37 and i = 2 gives d2/f74. Since 37 shares no factor with 300, the names are all
    // distinct yet come in many short runs.
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back("d" + std::to_string(i % 7) + "/f" + std::to_string((i * 37) % 300));
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"a listing's order", {"a.txt", "b", "z", "a/x", "a/y", "a/q/1", "a-b/c", "b0/c"}},
        {"reversed", {"e", "d", "c", "b", "a"}},
        {"one long run, then one name", {"b", "c", "d", "e", "f", "a"}},
        {"repeats across runs", {"m", "n", "a", "m", "b", "n", "a"}},
        {"an odd number of runs", {"c", "d", "a", "b", "e", "f", "a0"}},
        {"many short runs", many},
        {"empty", {}},
    };
    for (const auto& [name, files] : cases)
    {
        // The expected list is built with std::sort and std::unique. Byte order puts "a-b/c" and
        // "a.txt" before "a/q/1", because '-' and '.' sort below '/'.
        std::vector<std::string> expected = files;
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        Manifest given;
        given.appName = "Tool";
        given.files = files;
        // With the other fields empty, only the header, the app line and one file line per
        // distinct name are expected.
        std::string text = "ferrule-manifest 1\napp Tool\n";
        for (const std::string& file : expected)
            text += "file " + file + "\n";
        EXPECT_EQ(ManifestText(given), text) << name;
    }
}

// On a reinstall, the lists become unions, the later appName and writtenBy win, and targetCreated
// stays true from the earlier record even though the later one says false.
TEST(Manifest, ReinstallMergesWithTheEarlierRecord)
{
    Manifest earlier = SampleManifest();
    Manifest later;
    later.appName = "Tool 2";
    later.writtenBy = "2.0.0";
    later.targetCreated = false; // T was there: the first installation made it
    later.files = {"bin/tool", "bin/plugin.so"};
    later.folders = {"bin/plugins"};
    later.outerFolders = {"/d"};
    later.shortcuts = {"/d/Tool.desktop", "/m/applications/Tool 2.desktop"};
    later.mergeFiles = {"/c/menus/applications-merged/ferrule-Vendor-Suite-Tool_202.menu"};
    later.directoryEntries = {"/m/desktop-directories/ferrule-Vendor.directory"};
    later.kept = {"notes.txt", "bin/tool.conf"};

    const Manifest merged = MergeManifests(earlier, later);
    EXPECT_EQ(merged.appName, "Tool 2");
    EXPECT_EQ(merged.writtenBy, "2.0.0") << "the later installation's version";
    EXPECT_TRUE(merged.targetCreated);
    // bin/tool is in both records and appears once. The union is in byte order.
    EXPECT_EQ(merged.files,
              (std::vector<std::string>{"bin/plugin.so", "bin/tool", "doc/readme.txt", "uninstall"}));
    // Folders of both records, deepest first: the two second-level folders come before doc and
    // bin, so every folder precedes the one holding it.
    EXPECT_EQ(merged.folders, (std::vector<std::string>{"doc/en", "bin/plugins", "doc", "bin"}));
    // The later record's /d, one level deep, follows the deeper Vendor levels of the earlier
    // record.
    EXPECT_EQ(merged.outerFolders,
              (std::vector<std::string>{"/m/applications/Vendor/Suite", "/m/applications/Vendor", "/d"}));
    // /d/Tool.desktop is in both records and appears once, and the three shortcuts are in byte
    // order.
    EXPECT_EQ(merged.shortcuts, (std::vector<std::string>{"/d/Tool.desktop", "/m/applications/Tool 2.desktop",
                                                          "/m/applications/Vendor/Suite/Tool.desktop"}));
    EXPECT_EQ(merged.mergeFiles,
              (std::vector<std::string>{"/c/menus/applications-merged/ferrule-Vendor-Suite-Tool.menu",
                                        "/c/menus/applications-merged/ferrule-Vendor-Suite-Tool_202.menu"}));
    EXPECT_EQ(merged.directoryEntries,
              (std::vector<std::string>{"/m/desktop-directories/ferrule-Vendor-Suite.directory",
                                        "/m/desktop-directories/ferrule-Vendor.directory"}));
    // notes.txt was kept by both records and appears once, and bin/tool.conf sorts first.
    EXPECT_EQ(merged.kept, (std::vector<std::string>{"bin/tool.conf", "doc/readme.txt", "notes.txt"}));
    // Merging is idempotent: a third installation of the same files changes nothing.
    EXPECT_EQ(MergeManifests(merged, later), merged);

    // A record of a version that did not name itself, installed over by one that does, is named.
    Manifest unnamed = earlier;
    unnamed.writtenBy.clear();
    EXPECT_EQ(MergeManifests(unnamed, later).writtenBy, "2.0.0");
}

// written-by may come anywhere after the header, and its value is %-unescaped. When it is
// repeated, the last one wins, and a record without it reads as an empty writtenBy.
TEST(Manifest, ReadsTheVersionThatWroteTheRecordAndRecordsThatDoNotName)
{
    const struct
    {
        const char* what;
        std::string text;
        std::string writtenBy;
    } cases[] = {
        {"a record of a version before the key", "ferrule-manifest 1\napp Tool\nfile bin/tool\n", ""},
        {"a version", "ferrule-manifest 1\napp Tool\nwritten-by 0.9.0\nfile bin/tool\n", "0.9.0"},
        {"after the files", "ferrule-manifest 1\napp Tool\nfile bin/tool\nwritten-by 1.0.0-rc.1\n",
         "1.0.0-rc.1"},
        {"an escaped one", "ferrule-manifest 1\napp Tool\nwritten-by 1.0%20beta%25\nfile bin/tool\n",
         "1.0 beta%"},
        {"the last of two",
         "ferrule-manifest 1\napp Tool\nwritten-by 0.9.0\nwritten-by 1.0.0\nfile bin/tool\n", "1.0.0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Manifest manifest;
        std::string error;
        ASSERT_TRUE(ParseManifest(c.text, &manifest, &error)) << error;
        EXPECT_EQ(manifest.writtenBy, c.writtenBy);
        EXPECT_EQ(manifest.files, (std::vector<std::string>{"bin/tool"}));
        // Written again, the record keeps what it said, in one line after the app line.
        Manifest again;
        // Writing the parsed record and parsing it again gives an equal record, so a late or
        // repeated written-by becomes the one line after app.
        ASSERT_TRUE(ParseManifest(ManifestText(manifest), &again, &error)) << error;
        EXPECT_EQ(again, manifest);
    }
}

// Each record must be refused. Only the prefix of the error is compared, so the message can add
// detail after the line number, key and cause.
TEST(Manifest, RefusesRecordsThatLeaveTheFolderOrAreDamaged)
{
    const std::string head = "ferrule-manifest 1\napp Tool\n";
    // Relative entries must stay below the folder: no leading '/', no '.', '..' or empty level,
    // with escapes decoded first, so %2E%2E is still a climb. Absolute entries must have no '..',
    // and their kinds are told by the .desktop, .menu or .directory suffix.
    const struct
    {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"an absolute file", head + "file /etc/passwd\n", "line 3: file: an absolute path"},
        {"a file climbing out", head + "file ../../.bashrc\n", "line 3: file: a '..' component"},
        {"a climb in the middle", head + "file bin/../../x\n", "line 3: file: a '..' component"},
        {"an escaped climb", head + "file %2E%2E/x\n", "line 3: file: a '..' component"},
        {"a kept file climbing out", head + "kept ../x\n", "line 3: kept: a '..' component"},
        {"an absolute kept file", head + "kept /etc/shadow\n", "line 3: kept: an absolute path"},
        {"an escaped absolute path", head + "folder %2Fetc\n", "line 3: folder: an absolute path"},
        {"T itself as a folder", head + "folder .\n", "line 3: folder: a '.' component"},
        {"an empty component", head + "file bin//tool\n", "line 3: file: an empty path component"},
        {"a trailing separator", head + "folder bin/\n", "line 3: folder: an empty path component"},
        {"an empty file", head + "file \n", "line 3: file: an empty path"},
        {"a NUL byte", head + "file a%00b\n", "line 3: a NUL byte"},
        {"a relative shortcut", head + "shortcut Tool.desktop\n", "line 3: shortcut: not an absolute path"},
        {"a shortcut that is no desktop entry", head + "shortcut /home/u/.profile\n",
         "line 3: shortcut: not a desktop entry"},
        {"a relative outer folder", head + "outer-folder applications\n",
         "line 3: outer-folder: not an absolute path"},
        {"a shortcut climbing out of its menu", head + "shortcut /m/applications/../../etc/x.desktop\n",
         "line 3: shortcut: a '..' component"},
        {"an outer folder climbing out", head + "outer-folder /m/applications/..\n",
         "line 3: outer-folder: a '..' component"},
        {"a relative merge file", head + "merge-file x.menu\n", "line 3: merge-file: not an absolute path"},
        {"a merge file that is none", head + "merge-file /home/u/.bashrc\n",
         "line 3: merge-file: not a menu merge file (no .menu suffix)"},
        {"a desktop entry as a merge file", head + "merge-file /m/applications/x.desktop\n",
         "line 3: merge-file: not a menu merge file"},
        {"a merge file climbing out", head + "merge-file /c/menus/../../etc/x.menu\n",
         "line 3: merge-file: a '..' component"},
        {"a relative menu folder entry", head + "directory-entry x.directory\n",
         "line 3: directory-entry: not an absolute path"},
        {"a menu folder entry that is none", head + "directory-entry /m/desktop-directories/x.menu\n",
         "line 3: directory-entry: not a menu folder entry (no .directory suffix)"},
        {"a menu folder entry climbing out", head + "directory-entry /m/../x.directory\n",
         "line 3: directory-entry: a '..' component"},
        {"another program's entry of the list of programs", head + "programs-entry HKCU/Microsoft\n",
         "line 3: programs-entry: not an entry of the list of installed programs"},
        {"a list entry climbing to another key", head + "programs-entry HKLM/Ferrule-x\\..\\..\\Run\n",
         "line 3: programs-entry: not an entry"},
        {"a list entry of another root", head + "programs-entry HKCR/Ferrule-x\n",
         "line 3: programs-entry: not an entry"},
        {"a bad escape", head + "file a%G0\n", "line 3: a '%' that is not followed by two hex digits"},
        {"an escape cut at the end", head + "file a%4\n", "line 3: a '%' that is not followed"},
        {"a raw tab", head + "file a\tb\n", "line 3: the byte 0x09, which must be written escaped"},
        {"a raw byte above ASCII", head + "file caf\xC3\xA9\n", "line 3: the byte 0xC3"},
        {"a carriage return", head + "file a\r\n", "line 3: the byte 0x0D"},
        {"an unknown key", head + "delete /\n", "line 3: the unknown key 'delete'"},
        {"a key without value", head + "file\n", "line 3: no value after 'file'"},
        {"an empty line", head + "\n", "line 3: an empty line"},
        {"a flag with a value", head + "target-created yes\n", "line 3: target-created takes no value"},
        {"a version without value", head + "written-by\n", "line 3: no value after 'written-by'"},
        {"a version with a raw blank", head + "written-by 1.0 beta\n", "line 3: the byte 0x20"},
        {"another version", "ferrule-manifest 2\napp Tool\n", "line 1: version 2 of the record"},
        {"no header", "app Tool\n", "line 1: not the first line of an installation record"},
        {"no app line", "ferrule-manifest 1\nfile a\n", "no app line"},
        {"cut short", head + "file bin/to", "the last line has no newline"},
        {"empty", "", "the record is empty"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Manifest manifest;
        manifest.appName = "untouched";
        std::string error;
        EXPECT_FALSE(ParseManifest(c.text, &manifest, &error));
        EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << error;
        // appName is still "untouched", so a refused parse leaves the output record as it was
        // instead of half filled.
        EXPECT_EQ(manifest.appName, "untouched");
    }
}

// ReadManifest tells a missing record (missing set) from one that exists but cannot be read or
// parsed. Each error names the path.
TEST(Manifest, ReadNamesTheFileAndTellsAMissingOne)
{
    TempFolder folder;
    const ManifestRead missing = ReadManifest(folder / ".ferrule-manifest");
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.missing);
    EXPECT_EQ(missing.error, "cannot open " + folder / ".ferrule-manifest" + ": No such file or directory");

    // A folder in its place cannot be read (even by root, whom modes do not stop).
    ASSERT_EQ(mkdir((folder / "as-folder").c_str(), 0755), 0);
    const ManifestRead unreadable = ReadManifest(folder / "as-folder");
    EXPECT_FALSE(unreadable.ok);
    EXPECT_FALSE(unreadable.missing);
    // A folder opens but cannot be read, so the error says "cannot read" and missing stays false.
    EXPECT_EQ(unreadable.error, "cannot read " + folder / "as-folder" + ": Is a directory");

    WriteFile(folder / "damaged", "ferrule-manifest 1\napp Tool\nfile /etc/passwd\n");
    const ManifestRead damaged = ReadManifest(folder / "damaged");
    EXPECT_FALSE(damaged.ok);
    EXPECT_FALSE(damaged.missing);
    // A parse refusal is prefixed with the file's path and a colon. rfind from position 0 checks
    // only that the error starts with it.
    EXPECT_EQ(damaged.error.rfind(folder / "damaged" + ": line 3: file: an absolute path", 0), 0u)
        << damaged.error;
}

TEST(Manifest, WriteReplacesTheRecordWholeOrNotAtAll)
{
    TempFolder folder;
    const std::string path = folder / ".ferrule-manifest";
    ASSERT_FALSE(WriteManifest(path, SampleManifest()));
    EXPECT_EQ(ReadFile(path), ManifestText(SampleManifest()));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Only the permission bits are compared, and the written record must be 0644.
    EXPECT_EQ(info.st_mode & 07777, 0644u);

    const std::error_code error =
        WriteManifest(folder / "no-such-folder/.ferrule-manifest", SampleManifest());
    // A failure comes back as an error_code whose value is the errno: ENOENT when the folder does
    // not exist.
    EXPECT_EQ(error.value(), ENOENT);
}

// The product a record belongs to: its AppName and its menu folder (the levels of ShortcutPath).
// Records written before the menu was kept have none, and are read as before.
TEST(Manifest, TheProductsMenuSurvivesAWriteAndOlderRecordsHaveNone)
{
    // menu is optional. nullopt writes no line and reads back as nullopt, while an empty string
    // writes "menu " and reads back empty, so the two stay distinct.
    const struct
    {
        const char* what;
        std::optional<std::string> menu;
        const char* line; // the record's second line after "app Tool"
    } cases[] = {
        {"two levels", "Vendor A/Tools", "menu Vendor%20A/Tools\n"},
        {"no submenu", "", "menu \n"},
        {"a newline and invalid UTF-8", std::string("two\nlines/\xFF"), "menu two%0Alines/%FF\n"},
        {"a record of a version before the key", std::nullopt, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Manifest manifest;
        manifest.appName = "Tool";
        manifest.menu = c.menu;
        manifest.files = {"bin/tool"};
        // When present, the menu line sits right after app and before the files, with levels
        // joined by '/' and blanks and other bytes %-escaped.
        const std::string text = ManifestText(manifest);
        EXPECT_EQ(text, std::string("ferrule-manifest 1\napp Tool\n") + c.line + "file bin/tool\n");
        Manifest read;
        std::string error;
        ASSERT_TRUE(ParseManifest(text, &read, &error)) << error;
        EXPECT_EQ(read.menu, c.menu);
        EXPECT_EQ(read, manifest);
    }

    // Merged, the later installation's menu counts; a later record without one keeps the earlier's.
    Manifest earlier;
    earlier.appName = "Tool";
    earlier.menu = "Vendor";
    Manifest later = earlier;
    later.menu = "Vendor/Suite";
    // A later menu replaces the earlier one, and a later record whose menu is reset keeps the
    // earlier "Vendor".
    EXPECT_EQ(MergeManifests(earlier, later).menu, std::optional<std::string>("Vendor/Suite"));
    later.menu.reset();
    EXPECT_EQ(MergeManifests(earlier, later).menu, std::optional<std::string>("Vendor"));

    // A menu that no installation writes is a damaged record: the writer joins named levels only.
    const std::string head = "ferrule-manifest 1\napp Tool\n";
    // A menu must be relative, with no '.', '..' or empty level. A raw blank is refused as a byte
    // before any of these checks.
    const struct
    {
        const char* what;
        std::string text;
        std::string error;
    } tampered[] = {
        {"absolute", head + "menu /etc/xdg\n", "line 3: menu: an absolute path"},
        {"a climb", head + "menu Vendor/../x\n", "line 3: menu: a '..' level"},
        {"a dot level", head + "menu ./Vendor\n", "line 3: menu: a '.' level"},
        {"a doubled separator", head + "menu Vendor//Suite\n", "line 3: menu: an empty level"},
        {"a trailing separator", head + "menu Vendor/\n", "line 3: menu: an empty level"},
        {"a raw blank", head + "menu Vendor A\n", "line 3: the byte 0x20"},
        {"no value", head + "menu\n", "line 3: no value after 'menu'"},
    };
    for (const auto& c : tampered)
    {
        SCOPED_TRACE(c.what);
        Manifest manifest;
        std::string error;
        EXPECT_FALSE(ParseManifest(c.text, &manifest, &error));
        EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << error;
    }
}

// Whether a record is the product's own: by its menu when it has one; a record of an earlier
// version by the folders its shortcuts lie in below the menus, else by AppName alone.
TEST(Manifest, ARecordOfAnotherProductIsToldFromTheProductsOwn)
{
    // Two menu roots, the user's first. An older record's menu is worked out from the folder its
    // shortcuts lie in below one of them.
    const std::vector<std::string> menus{"/home/u/.local/share/applications",
                                         "/usr/local/share/applications"};
    const std::string user = menus[0];
    Manifest withMenu;
    withMenu.appName = "Tools";
    withMenu.menu = "Vendor A";
    // The desktop shortcut lies below neither root, so it adds no menu. The two menu shortcuts
    // give "Vendor A".
    Manifest older; // no menu: it is worked out from the shortcuts
    older.appName = "Tools";
    older.shortcuts = {user + "/Vendor A/Tools.desktop", user + "/Vendor A/Uninstall.desktop",
                       "/home/u/Desktop/Tools.desktop"};
    Manifest olderAtTheTop = older;
    // The shortcuts lie directly in the second root, so the menu worked out is the empty top
    // level.
    olderAtTheTop.shortcuts = {menus[1] + "/Tools.desktop", menus[1] + "/Uninstall.desktop"};
    Manifest olderElsewhere = older; // written for other menu folders: its menu cannot be told
    // The shortcuts lie below no listed root, so no menu can be worked out and only AppName
    // decides.
    olderElsewhere.shortcuts = {"/home/other/.local/share/applications/Vendor A/Tools.desktop"};
    Manifest olderMerged = older; // an earlier version merged two products into it
    // Shortcuts in two menu folders give two menus, and either one counts as the product's own.
    olderMerged.shortcuts.push_back(user + "/Vendor B/Tools.desktop");

    // shortcutPath uses backslashes, and ".\\Vendor A\\\\" reads as "Vendor A". AppName and menu
    // must both match: one level deeper or another AppName is another product.
    const struct
    {
        const char* what;
        const Manifest& record;
        const char* appName;
        const char* shortcutPath;
        std::vector<std::string> recordMenus;
        const char* other; // a part of the refusal's sentence, or null when the record is the product's
    } cases[] = {
        {"the same product", withMenu, "Tools", "Vendor A", {"Vendor A"}, nullptr},
        {"the same, written otherwise", withMenu, "Tools", ".\\Vendor A\\\\", {"Vendor A"}, nullptr},
        {"another menu",
         withMenu,
         "Tools",
         "Vendor B",
         {"Vendor A"},
         "\"Tools\" in the menu folder \"Vendor A\""},
        {"a level more", withMenu, "Tools", "Vendor A\\Sub", {"Vendor A"}, "\"Tools\" in the menu folder"},
        {"another AppName",
         withMenu,
         "Tools 2",
         "Vendor A",
         {"Vendor A"},
         "\"Tools 2\" in the menu folder \"Vendor A\" is not"},
        {"an older record, the same product", older, "Tools", "Vendor A", {"Vendor A"}, nullptr},
        {"an older record, another menu",
         older,
         "Tools",
         "Vendor B",
         {"Vendor A"},
         "\"Tools\" in the menu folder \"Vendor A\""},
        {"an older record at the menu's top", olderAtTheTop, "Tools", "", {""}, nullptr},
        {"an older record at the top, another menu",
         olderAtTheTop,
         "Tools",
         "Vendor",
         {""},
         "\"Tools\" with its entries at the top of the application menu"},
        {"an older record that cannot tell", olderElsewhere, "Tools", "Vendor B", {}, nullptr},
        {"an older record that cannot tell, another AppName",
         olderElsewhere,
         "Other",
         "Vendor A",
         {},
         "another product, \"Tools\" (by its record"},
        {"an older merged record, one of its products",
         olderMerged,
         "Tools",
         "Vendor B",
         {"Vendor A", "Vendor B"},
         nullptr},
        {"an older merged record, a third product",
         olderMerged,
         "Tools",
         "Vendor C",
         {"Vendor A", "Vendor B"},
         "in the menu folders \"Vendor A\" and \"Vendor B\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The menus worked out from the record are checked apart from the verdict.
        EXPECT_EQ(RecordMenus(c.record, menus), c.recordMenus);
        // An empty sentence means the record is the product's own. Otherwise only a fragment of
        // the refusal is searched for.
        const std::string sentence = RecordOfAnotherProduct(c.record, c.appName, c.shortcutPath, menus);
        if (c.other == nullptr)
            EXPECT_EQ(sentence, "");
        else
            EXPECT_NE(sentence.find(c.other), std::string::npos) << sentence;
    }
}
