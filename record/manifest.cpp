// The installation record: its text form, parsing with the checks that keep an uninstaller inside
// the installed folder, merging, and atomic writing.
#include "record/manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "platform/desktop_menu.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/hex_digit.h"
#include "platform/path_rules.h"
#include "platform/programs_list.h"
#include "platform/shell_folders.h"

namespace
{
// The first line of a record is this word, a space and kManifestVersion. ParseManifest uses the
// word and its space to tell a record of another version from a file that is no record at all.
constexpr const char* kHeaderWord = "ferrule-manifest";
// 64u << 20 is 67,108,864 bytes. ReadManifestFrom gives up once the text grows past this and
// reports it as kLargestRecord >> 20, that is 64 MiB.
constexpr std::size_t kLargestRecord = 64u << 20;
// The files outside T that a record may name, each with the suffix its name must have.
struct OuterFileKey
{
    const char* key;
    const char* suffix;
    const char* what;
    // A pointer to the Manifest member that holds this key's values. ParseManifest fills the list
    // through manifest.*list, and RecordLines reads it the same way, so this one table drives both
    // reading and writing.
    std::vector<std::string> Manifest::*list;
};
// The order of this table is the order in which RecordLines writes these lines, and m_outerFiles
// is indexed in step with it.
const OuterFileKey kOuterFileKeys[] = {
    {"shortcut", platform::kLinkSuffix, "a desktop entry", &Manifest::shortcuts},
    {"merge-file", platform::kMergeFileSuffix, "a menu merge file", &Manifest::mergeFiles},
    {"directory-entry", platform::kDirectoryEntrySuffix, "a menu folder entry", &Manifest::directoryEntries},
};

// Deepest first: more separators first, then reverse bytewise order.
bool DeeperFirst(const std::string& a, const std::string& b)
{
    // A folder always sorts before any folder that holds it, because its path has more separators.
    // For example "a/b/c" (two) comes before "a/b" (one), and at equal depth "b/x" comes before
    // "a/x".
    const auto depthA = std::count(a.begin(), a.end(), '/');
    const auto depthB = std::count(b.begin(), b.end(), '/');
    if (depthA != depthB)
        return depthA > depthB;
    return a > b;
}

void SortUnique(std::vector<std::string>& list)
{
    std::sort(list.begin(), list.end());
    // std::unique only drops adjacent repeats, so it needs the sort that comes first.
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

void SortDeepestFirst(std::vector<std::string>& list)
{
    std::sort(list.begin(), list.end(), DeeperFirst);
    // Equal strings compare equal under DeeperFirst, so repeats end up next to each other and
    // std::unique can remove them here too.
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// The entries of `list` in the order of `before`, without repeats, as pointers into the list: a
// record of many files is ordered without a copy of its names.
template <typename Before>
std::vector<const std::string*> SortedView(std::vector<const std::string*> view, Before before)
{
    // The view holds pointers, so every comparison passes through to the strings they point at.
    const auto comesBefore = [&before](const std::string* a, const std::string* b) { return before(*a, *b); };
    // A list made from a listing comes in runs that are in order already: the files of one
    // folder, read in name order, before those of its subfolders. The runs are found and merged
    // in pairs, which costs about n log2(runs) comparisons where a sort costs n log2(n) (for
    // 100,000 files in 200 folders, 8 against 17 a name). Any list comes out in order.
    std::vector<std::size_t> runStarts{0};
    // A new run starts wherever an entry comes before the one just ahead of it. For example [a, c,
    // b, d] gives run starts {0, 2, 4}, where the final 4 is the end.
    for (std::size_t i = 1; i < view.size(); ++i)
        if (comesBefore(view[i], view[i - 1]))
            runStarts.push_back(i);
    runStarts.push_back(view.size());
    // Each pass merges the runs in pairs, and an odd last run is carried over unchanged, so 5 runs
    // become 3, then 2, then 1. The loop ends once only the start and the end are left.
    while (runStarts.size() > 2)
    {
        std::vector<std::size_t> merged;
        merged.reserve(runStarts.size() / 2 + 2);
        std::size_t r = 0;
        // Runs r and r + 1 are merged in place. Their common end is the start of run r + 2, which
        // is why that boundary has to exist.
        for (; r + 2 < runStarts.size(); r += 2)
        {
            std::inplace_merge(view.begin() + static_cast<std::ptrdiff_t>(runStarts[r]),
                               view.begin() + static_cast<std::ptrdiff_t>(runStarts[r + 1]),
                               view.begin() + static_cast<std::ptrdiff_t>(runStarts[r + 2]), comesBefore);
            merged.push_back(runStarts[r]);
        }
        // The boundaries left over are kept: an unmerged odd run, if there is one, and always the
        // final end.
        for (; r < runStarts.size(); ++r)
            merged.push_back(runStarts[r]);
        runStarts = std::move(merged);
    }
    // Repeats are judged by the strings, not the pointers, so one name that comes from two lists
    // (as when WriteMergedManifestAt joins two records) appears once, and the first pointer is the
    // one kept.
    view.erase(std::unique(view.begin(), view.end(),
                           [](const std::string* a, const std::string* b) { return *a == *b; }),
               view.end());
    return view;
}

// The pointers stay valid only while `list` is neither changed nor destroyed.
std::vector<const std::string*> PointersTo(const std::vector<std::string>& list)
{
    std::vector<const std::string*> pointers;
    pointers.reserve(list.size());
    for (const std::string& entry : list)
        pointers.push_back(&entry);
    return pointers;
}

template <typename Before>
std::vector<const std::string*> SortedView(const std::vector<std::string>& list, Before before)
{
    return SortedView(PointersTo(list), before);
}

std::vector<const std::string*> SortedView(const std::vector<std::string>& list)
{
    return SortedView(list, std::less<std::string>());
}

bool NeedsEscape(unsigned char byte)
{
    // The escaped bytes are '%' itself, space and every control byte below 0x21, and everything
    // above 0x7E, which includes every byte of a non-ASCII UTF-8 character. An escaped value
    // therefore never holds a space or a newline, so a line splits at its first space and a record
    // splits at each '\n'.
    return byte == '%' || byte < 0x21 || byte > 0x7E;
}

// Appends `value` escaped to `out`; the runs between bytes that need escaping go in whole.
void AppendEscaped(const std::string& value, std::string& out)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (!NeedsEscape(byte))
            continue;
        // The run of plain bytes before this byte goes in whole. It is then followed by '%' and
        // two uppercase hex digits, so "a b" becomes "a%20b".
        out.append(value, runStart, i - runStart);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
        runStart = i + 1;
    }
    out.append(value, runStart, std::string::npos);
}

// The length of `value` escaped.
std::size_t EscapedLength(const std::string& value)
{
    // Each escaped byte grows from one byte to three. This must agree with AppendEscaped, because
    // ManifestText reserves its room from these lengths.
    std::size_t length = value.size();
    for (const char c : value)
        if (NeedsEscape(static_cast<unsigned char>(c)))
            length += 2;
    return length;
}

bool Unescape(const std::string& value, std::string* out, std::string* error)
{
    out->clear();
    for (std::size_t i = 0; i < value.size(); ++i)
    {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte == '%')
        {
            // The `i + 2 >= value.size()` test catches a '%' too close to the end. For example
            // "%4" fails here, while "%2F" decodes to '/'.
            if (i + 2 >= value.size() || platform::HexDigitValue(value[i + 1]) < 0 ||
                platform::HexDigitValue(value[i + 2]) < 0)
            {
                *error = "a '%' that is not followed by two hex digits";
                return false;
            }
            out->push_back(static_cast<char>(platform::HexDigitValue(value[i + 1]) * 16 +
                                             platform::HexDigitValue(value[i + 2])));
            i += 2;
        }
        else if (NeedsEscape(byte))
        {
            char text[64];
            std::snprintf(text, sizeof text, "the byte 0x%02X, which must be written escaped", byte);
            *error = text;
            return false;
        }
        else
            out->push_back(value[i]);
    }
    // This check comes after decoding because "%00" only becomes a NUL once it is unescaped.
    if (out->find('\0') != std::string::npos)
    {
        *error = "a NUL byte, which no path can hold";
        return false;
    }
    return true;
}

// A path relative to T that stays inside it and names something below it.
bool CheckRelative(const std::string& path, std::string* error)
{
    // Components are split at each '/'. Because the loop runs while start is at most the size, the
    // part after a trailing '/' is checked as well: for "a/", start reaches 2 and that empty
    // component fails.
    if (path.empty())
    {
        *error = "an empty path";
        return false;
    }
    // A leading '/' is refused even if platform::IsAbsolutePath would not call such a path
    // absolute.
    if (path[0] == '/' || platform::IsAbsolutePath(path))
    {
        *error = "an absolute path, where one relative to the installed folder belongs";
        return false;
    }
    std::size_t start = 0;
    while (start <= path.size())
    {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string component = path.substr(start, end - start);
        if (component.empty())
        {
            *error = "an empty path component";
            return false;
        }
        if (component == "..")
        {
            *error = "a '..' component, which would climb out of the installed folder";
            return false;
        }
        if (component == ".")
        {
            *error = "a '.' component";
            return false;
        }
        start = end + 1;
    }
    return true;
}

// True when `path` has a ".." level: an absolute path may only be judged by the folders it
// names when no level climbs back out of them.
bool HasClimbingLevel(const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size())
    {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // The comparison is equal only for a level that is exactly "..". For example "C:/x/../y"
        // is caught, but "C:/x/..y" is not.
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// A menu folder in the form of Manifest::menu: empty, or named levels joined by single '/'.
bool CheckMenu(const std::string& menu, std::string* error)
{
    // An empty menu is allowed. DescribeProduct reads it as the top of the application menu, and
    // it is what RecordMenus gives for a shortcut that sits directly in an applications folder.
    if (menu.empty())
        return true;
    if (menu[0] == '/' || platform::IsAbsolutePath(menu))
    {
        *error = "an absolute path, where the levels of a menu folder belong";
        return false;
    }
    std::size_t start = 0;
    while (start <= menu.size())
    {
        std::size_t end = menu.find('/', start);
        if (end == std::string::npos)
            end = menu.size();
        const std::string level = menu.substr(start, end - start);
        if (level.empty() || level == "." || level == "..")
        {
            *error = level.empty() ? std::string("an empty level") : "a '" + level + "' level";
            return false;
        }
        start = end + 1;
    }
    return true;
}

// A product for people: its name in quotes, and where its menu entries go when that is known.
std::string DescribeProduct(const std::string& appName, const std::vector<std::string>& menus)
{
    // With the menus {"A", "B", "C"} this gives the product name in quotes, then "in the menu
    // folders", then "A", "B" and "C" with commas and a final " and ".
    std::string text = "\"" + platform::DisplayName(appName) + "\"";
    if (menus.empty())
        return text;
    if (menus.size() == 1 && menus[0].empty())
        return text + " with its entries at the top of the application menu";
    text += menus.size() == 1 ? " in the menu folder " : " in the menu folders ";
    for (std::size_t i = 0; i < menus.size(); ++i)
        text += (i == 0                  ? ""
                 : i + 1 == menus.size() ? " and "
                                         : ", ") +
                ("\"" + platform::DisplayName(menus[i]) + "\"");
    return text;
}

// The result is null for every other key, including "outer-folder", which ParseManifest then
// handles on its own.
const OuterFileKey* FindOuterFileKey(const std::string& key)
{
    for (const OuterFileKey& outer : kOuterFileKeys)
        if (key == outer.key)
            return &outer;
    return nullptr;
}

} // namespace

bool Manifest::operator==(const Manifest& other) const
{
    // The lists are compared element by element, in order, so two records with the same entries in
    // a different order compare unequal unless both were normalized first.
    return std::tie(appName, menu, writtenBy, targetCreated, files, folders, outerFolders, shortcuts,
                    mergeFiles, directoryEntries, programsEntries, kept) ==
           std::tie(other.appName, other.menu, other.writtenBy, other.targetCreated, other.files,
                    other.folders, other.outerFolders, other.shortcuts, other.mergeFiles,
                    other.directoryEntries, other.programsEntries, other.kept);
}

// Folder lists are sorted deepest first and every other list bytewise, and all of them lose their
// repeats. Normalizing a record a second time changes nothing.
Manifest NormalizeManifest(Manifest manifest)
{
    SortUnique(manifest.files);
    SortUnique(manifest.shortcuts);
    SortUnique(manifest.mergeFiles);
    SortUnique(manifest.directoryEntries);
    SortUnique(manifest.programsEntries);
    SortUnique(manifest.kept);
    SortDeepestFirst(manifest.folders);
    SortDeepestFirst(manifest.outerFolders);
    return manifest;
}

namespace
{
// The lines of a record in the order of NormalizeManifest, through pointers into it (and to the
// files it is given): sorted once, not copied.
class RecordLines
{
public:
    // The files arrive as their own pointer list, so a caller can pass the files of several
    // records without building a merged copy. Only a reference to `manifest` is kept, so it, and
    // every string these pointers reach, must outlive the object.
    RecordLines(const Manifest& manifest, std::vector<const std::string*> files)
        : m_manifest(manifest), m_files(SortedView(std::move(files), std::less<std::string>())),
          m_folders(SortedView(manifest.folders, DeeperFirst)),
          m_outerFolders(SortedView(manifest.outerFolders, DeeperFirst)),
          m_programsEntries(SortedView(manifest.programsEntries)), m_kept(SortedView(manifest.kept))
    {
        for (const OuterFileKey& key : kOuterFileKeys)
            m_outerFiles.push_back(SortedView(manifest.*key.list));
    }

    // Calls `line` with each line's key and value, or null for a key alone without a value.
    template <typename Line>
    void Each(const Line& line) const
    {
        // The app line always comes first after the header. A menu that is set but empty is
        // written as "menu " with an empty value, which ParseManifest reads back as an empty menu.
        line("app", &m_manifest.appName);
        if (m_manifest.menu)
            line("menu", &*m_manifest.menu);
        if (!m_manifest.writtenBy.empty())
            line("written-by", &m_manifest.writtenBy);
        // The only line without a value: ParseManifest refuses target-created if it carries one.
        if (m_manifest.targetCreated)
            line("target-created", nullptr);
        for (const std::string* file : m_files)
            line("file", file);
        for (const std::string* folder : m_folders)
            line("folder", folder);
        for (const std::string* folder : m_outerFolders)
            line("outer-folder", folder);
        for (std::size_t k = 0; k < std::size(kOuterFileKeys); ++k)
            for (const std::string* file : m_outerFiles[k])
                line(kOuterFileKeys[k].key, file);
        for (const std::string* entry : m_programsEntries)
            line("programs-entry", entry);
        for (const std::string* file : m_kept)
            line("kept", file);
    }

    static std::string Header() { return std::string(kHeaderWord) + " " + std::to_string(kManifestVersion) + "\n"; }

    // Appends the line of `key` and `value` (null: none) to `out`.
    static void AppendLine(const char* key, const std::string* value, std::string& out)
    {
        out += key;
        if (value != nullptr)
        {
            out += ' ';
            AppendEscaped(*value, out);
        }
        out += '\n';
    }

private:
    const Manifest& m_manifest;
    std::vector<const std::string*> m_files;
    std::vector<const std::string*> m_folders;
    std::vector<const std::string*> m_outerFolders;
    std::vector<std::vector<const std::string*>> m_outerFiles;
    std::vector<const std::string*> m_programsEntries;
    std::vector<const std::string*> m_kept;
};
} // namespace

std::string ManifestText(const Manifest& manifest)
{
    return ManifestText(manifest, PointersTo(manifest.files));
}

// In the length pass, each line counts its key plus 1 for '\n', and a value adds a space and its
// escaped length. For example, "app" with the value "x y" counts 3 + 1 + 1 + 5 = 10, which is the
// length of "app x%20y\n".
std::string ManifestText(const Manifest& manifest, std::vector<const std::string*> files)
{
    const RecordLines lines(manifest, std::move(files));
    std::string text = RecordLines::Header();
    // Two passes: the first measures the text, so that a record of many files takes its room
    // once, the second appends in place.
    std::size_t length = text.size();
    lines.Each([&length](const char* key, const std::string* value)
               { length += std::strlen(key) + 1 + (value != nullptr ? 1 + EscapedLength(*value) : 0); });
    text.reserve(length);
    lines.Each([&text](const char* key, const std::string* value) { RecordLines::AppendLine(key, value, text); });
    return text;
}

std::error_code WriteMergedManifestAt(int folderFd, const Manifest& earlier, const Manifest& later)
{
    return WriteMergedManifestAt(folderFd, earlier, later, PointersTo(later.files));
}

// The files travel only as pointers: those given for `later` first, then those of `earlier`.
// RecordLines then sorts them and drops repeats, so a file named by both records is written once.
// Every other list is copied and merged by MergeManifests.
std::error_code WriteMergedManifestAt(int folderFd, const Manifest& earlier, const Manifest& later,
                                      std::vector<const std::string*> laterFiles)
{
    // Everything of a record but its files, the longest list; each field but `files`.
    const auto withoutFiles = [](const Manifest& manifest)
    {
        Manifest rest;
        rest.appName = manifest.appName;
        rest.menu = manifest.menu;
        rest.writtenBy = manifest.writtenBy;
        rest.targetCreated = manifest.targetCreated;
        rest.folders = manifest.folders;
        rest.outerFolders = manifest.outerFolders;
        rest.shortcuts = manifest.shortcuts;
        rest.mergeFiles = manifest.mergeFiles;
        rest.directoryEntries = manifest.directoryEntries;
        rest.kept = manifest.kept;
        return rest;
    };
    std::vector<const std::string*> files = std::move(laterFiles);
    files.reserve(files.size() + earlier.files.size());
    for (const std::string& file : earlier.files)
        files.push_back(&file);
    return WriteManifestAt(folderFd, MergeManifests(withoutFiles(earlier), withoutFiles(later)), std::move(files));
}

std::error_code WriteManifestAt(int folderFd, const Manifest& manifest)
{
    return WriteManifestAt(folderFd, manifest, PointersTo(manifest.files));
}

// The record is streamed to the sink one line at a time, reusing a single line buffer, so the
// whole text never has to be held in memory. The lines come in the same order and form as
// ManifestText.
std::error_code WriteManifestAt(int folderFd, const Manifest& manifest, std::vector<const std::string*> files)
{
    const RecordLines lines(manifest, std::move(files));
    return platform::WriteFileAtomicallyAt(
        folderFd, kManifestName,
        [&lines](const platform::ContentsSink& sink)
        {
            sink(RecordLines::Header());
            std::string line;
            lines.Each(
                [&](const char* key, const std::string* value)
                {
                    line.clear();
                    RecordLines::AppendLine(key, value, line);
                    sink(line);
                });
        },
        0644);
}

// The record is built in a local Manifest, so `*result` is left untouched on any failure, and
// `*error` is set only then.
bool ParseManifest(const std::string& text, Manifest* result, std::string* error)
{
    Manifest manifest;
    if (text.empty())
    {
        *error = "the record is empty";
        return false;
    }
    // Because the text must end in '\n', the find below always finds a newline, so `end` is never
    // npos.
    if (text.back() != '\n')
    {
        *error = "the last line has no newline: the record is cut short";
        return false;
    }

    bool sawApp = false;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Each message is prefixed with "line N: ", and the lambda returns false so that `return
        // fail(...)` ends the parse.
        auto fail = [&](const std::string& reason)
        {
            *error = "line " + std::to_string(lineNumber) + ": " + reason;
            return false;
        };

        if (lineNumber == 1)
        {
            const std::string expected = std::string(kHeaderWord) + " " + std::to_string(kManifestVersion);
            if (line != expected)
            {
                // A first line that starts with the header word and a space, but differs after it,
                // is reported as another version. For example, with the word followed by " 9", the
                // message quotes version 9.
                if (line.compare(0, std::strlen(kHeaderWord) + 1, std::string(kHeaderWord) + " ") == 0)
                    return fail("version " + line.substr(std::strlen(kHeaderWord) + 1) +
                                " of the record, which this program cannot read (it reads version " +
                                std::to_string(kManifestVersion) + ")");
                return fail("not the first line of an installation record");
            }
            continue;
        }

        // The key runs up to the first space and the value is the rest. No escaped value holds a
        // space, so the value is never split further.
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        // This key is handled before the check for a space, because it is the only key that stands
        // alone.
        if (key == "target-created")
        {
            if (space != std::string::npos)
                return fail("target-created takes no value");
            manifest.targetCreated = true;
            continue;
        }
        // A line with no space is an error. An empty line is reported as such, because its key is
        // empty too.
        if (space == std::string::npos)
            return fail(key.empty() ? std::string("an empty line") : "no value after '" + key + "'");
        std::string value;
        std::string reason;
        if (!Unescape(line.substr(space + 1), &value, &reason))
            return fail(reason);

        // If app, menu or written-by appears more than once, each later line overwrites the
        // earlier one, so the last one wins.
        if (key == "app")
        {
            manifest.appName = value;
            sawApp = true;
        }
        else if (key == "menu")
        {
            if (!CheckMenu(value, &reason))
                return fail("menu: " + reason);
            manifest.menu = value;
        }
        else if (key == "written-by")
            manifest.writtenBy = value;
        else if (key == "programs-entry")
        {
            // The value is parsed only to check it; the record keeps the escaped-free text as
            // read, not the parsed parts.
            bool allUsers = false;
            std::string keyName;
            if (!platform::ParseProgramsListRecordValue(value, &allUsers, &keyName))
                return fail("programs-entry: not an entry of the list of installed programs that an "
                            "installation writes");
            manifest.programsEntries.push_back(value);
        }
        else if (key == "file" || key == "folder" || key == "kept")
        {
            if (!CheckRelative(value, &reason))
                return fail(key + ": " + reason);
            (key == "file"     ? manifest.files
             : key == "folder" ? manifest.folders
                               : manifest.kept)
                .push_back(value);
        }
        else if (const OuterFileKey* outer = FindOuterFileKey(key); outer != nullptr || key == "outer-folder")
        {
            // Each outer key must hold an absolute path with no ".." level. Shortcuts, merge files
            // and folder entries must also end in their table suffix, while outer-folder has no
            // suffix to check.
            if (!platform::IsAbsolutePath(value))
                return fail(key + ": not an absolute path");
            if (HasClimbingLevel(value))
                return fail(key + ": a '..' component, which could lead out of any folder it seems to be in");
            if (outer == nullptr)
                manifest.outerFolders.push_back(value);
            else if (!platform::EndsWith(value, outer->suffix))
                return fail(key + ": not " + outer->what + " (no " + outer->suffix + " suffix)");
            else
                (manifest.*outer->list).push_back(value);
        }
        else
            return fail("the unknown key '" + key + "'");
    }
    // A record made of only the header line fails here.
    if (!sawApp)
    {
        *error = "no app line: the record does not name the application";
        return false;
    }
    *result = NormalizeManifest(std::move(manifest));
    return true;
}

ManifestRead ReadManifest(const std::string& path)
{
    std::error_code error;
    const platform::FileDescriptor fd = platform::OpenPath(path, platform::OpenAs::Reading, &error);
    if (!fd.Valid())
    {
        ManifestRead read;
        // `missing` is set only when the open fails because nothing is there, which lets a caller
        // tell an absent record from a damaged or unreadable one.
        read.missing = error == std::errc::no_such_file_or_directory;
        read.error = platform::DescribeFailure("cannot open", path, error);
        return read;
    }
    return ReadManifestFrom(fd.Get(), path);
}

ManifestRead ReadManifestFrom(int fd, const std::string& path)
{
    ManifestRead read;
    std::string text;
    char buffer[65536];
    std::error_code failure;
    while (true)
    {
        std::size_t got = 0;
        // Reading stops at the end of the file (0 bytes read) or at an error. The size check after
        // each 64 KiB block keeps at most about 64 MiB plus one block in memory.
        if ((failure = platform::ReadSome(fd, buffer, sizeof buffer, &got)) || got == 0)
            break;
        text.append(buffer, got);
        if (text.size() > kLargestRecord)
        {
            read.error = path + ": larger than " + std::to_string(kLargestRecord >> 20) +
                         " MiB, which no installation record is: it is damaged";
            return read;
        }
    }
    if (failure)
    {
        read.error = platform::DescribeFailure("cannot read", path, failure);
        return read;
    }
    std::string reason;
    if (!ParseManifest(text, &read.manifest, &reason))
    {
        read.error = path + ": " + reason;
        return read;
    }
    // `ok` becomes true only after a full read and a successful parse; every earlier return leaves
    // it false with `error` set.
    read.ok = true;
    return read;
}

std::error_code WriteManifest(const std::string& path, const Manifest& manifest)
{
    // Unlike WriteManifestAt, this builds the whole text in memory first, through ManifestText.
    return platform::WriteFileAtomically(path, ManifestText(manifest), 0644);
}

Manifest MergeManifests(const Manifest& earlier, const Manifest& later)
{
    // The scalar fields of `later` win, such as appName and writtenBy. The menu comes from
    // `earlier` only when `later` has none, and targetCreated holds if either record has it.
    Manifest merged = later;
    if (!merged.menu)
        merged.menu = earlier.menu;
    merged.targetCreated = earlier.targetCreated || later.targetCreated;
    auto add = [](std::vector<std::string>& into, const std::vector<std::string>& from)
    { into.insert(into.end(), from.begin(), from.end()); };
    add(merged.files, earlier.files);
    add(merged.folders, earlier.folders);
    add(merged.outerFolders, earlier.outerFolders);
    add(merged.shortcuts, earlier.shortcuts);
    add(merged.mergeFiles, earlier.mergeFiles);
    add(merged.directoryEntries, earlier.directoryEntries);
    add(merged.programsEntries, earlier.programsEntries);
    add(merged.kept, earlier.kept);
    // The lists are simply joined here, so normalizing afterwards is what sorts them and removes
    // repeats.
    return NormalizeManifest(std::move(merged));
}

std::vector<std::string> RecordMenus(const Manifest& record,
                                     const std::vector<std::string>& applicationsFolders)
{
    // A recorded menu is taken as it is. Only without one are menus worked out from where the
    // shortcuts lie.
    if (record.menu)
        return {*record.menu};
    std::vector<std::string> menus;
    for (const std::string& shortcut : record.shortcuts)
    {
        const std::vector<std::string> levels = platform::NamedLevels(shortcut);
        for (const std::string& applications : applicationsFolders)
        {
            const std::vector<std::string> folder = platform::NamedLevels(applications);
            // The applications folder must be absolute, and its levels must be a strict prefix of
            // the shortcut's levels, so the folder itself never matches.
            if (!platform::IsAbsolutePath(applications) || levels.size() <= folder.size() ||
                !std::equal(folder.begin(), folder.end(), levels.begin()))
                continue;
            std::string menu;
            // The menu is made of the levels between the folder and the file name. For example,
            // with a folder of levels [usr, share, applications] and a shortcut of levels [usr,
            // share, applications, Games, x.desktop], the menu is "Games". A shortcut directly
            // inside the folder gives "".
            for (std::size_t i = folder.size(); i + 1 < levels.size(); ++i)
                menu += (menu.empty() ? "" : "/") + levels[i];
            if (std::find(menus.begin(), menus.end(), menu) == menus.end())
                menus.push_back(menu);
            // Only the first matching applications folder counts for each shortcut. A shortcut
            // that lies under no listed folder adds no menu.
            break;
        }
    }
    std::sort(menus.begin(), menus.end());
    return menus;
}

std::string RecordOfAnotherProduct(const Manifest& record, const std::string& appName,
                                   const std::string& shortcutPath,
                                   const std::vector<std::string>& applicationsFolders)
{
    const std::string menu = platform::ListedPath(shortcutPath);
    const std::vector<std::string> menus = RecordMenus(record, applicationsFolders);
    // An empty result means no conflict: the name is the same, and either the record's menus are
    // unknown or the shortcut's menu is one of them. Any other case returns the message below.
    if (record.appName == appName &&
        (menus.empty() || std::find(menus.begin(), menus.end(), menu) != menus.end()))
        return {};
    return "it holds an installation of another product, " + DescribeProduct(record.appName, menus) +
           " (by its record " + kManifestName + "). " + DescribeProduct(appName, {menu}) +
           " is not installed over it: the two would share one record and one uninstaller, which would "
           "remove the other's files and entries. Choose another folder, or uninstall that product first.";
}
