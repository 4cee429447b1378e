// The engine's tree copy over the Windows seam (run under Wine): a medium of nested folders,
// names beyond ASCII, small and large files, hidden entries and a read-only file is listed and
// copied into a folder that already holds an older file, a leftover of a killed copy and one of a
// copy still writing; the copy's bytes, times and modes are checked with Win32 calls.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/tree_copy.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "win_test_support.h"

using win_test::Exists;
using win_test::MakeFile;
using win_test::MakeFolder;
using win_test::ReadWhole;
using win_test::Wide;

namespace
{
std::string Binary(std::size_t size)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

struct MediumFile
{
    std::string path;
    std::string contents;
    bool readOnly = false;
    bool sparse = false; ///< only its first and last 4 bytes written: the rest is a hole
};

std::string WithHole(std::size_t size)
{
    std::string data(size, '\0');
    data.replace(0, 4, "head");
    data.replace(size - 4, 4, "tail");
    return data;
}

const std::vector<MediumFile>& Medium()
{
    static const std::vector<MediumFile> s_files = {
        {"a.txt", "alpha\n"},
        {"setup.exe", "MZ not really a program"},
        {"sub/b.txt", "beta"},
        {"sub/deeper/c.bin", Binary(300 * 1024)},
        {"big.bin", Binary(3 * 1024 * 1024 + 17)},
        {"empty.dat", ""},
        {"caf\xc3\xa9.txt", "accented name"},
        {"\xe6\x97\xa5\xe6\x9c\xac/\xe6\x96\x87\xe6\x9b\xb8.txt", "Japanese folder and file"},
        {"with space.txt", "space"},
        {"locked.txt", "read-only on the medium", true},
        {"holes.bin", WithHole(6 * 1024 * 1024), false, true},
        // Deeper than MAX_PATH allows a path of the plain form.
        {[] {
             std::string deep = "deep";
             for (int level = 0; level < 12; ++level)
                 deep += "/level-" + std::to_string(level) + "-" + std::string(20, 'd');
             return deep + "/bottom.txt";
         }(),
         "at the bottom"},
        {".hidden", "left out"},
        {".git/config", "left out with its folder"},
    };
    return s_files;
}

// A modification time far from now, kept by the copy.
constexpr std::int64_t kSourceSeconds = 981173106;

void SetTime(const std::string& path)
{
    const HANDLE file = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    const std::uint64_t units = static_cast<std::uint64_t>(kSourceSeconds) * 10000000 + 116444736000000000ull;
    FILETIME time{static_cast<DWORD>(units & 0xFFFFFFFFu), static_cast<DWORD>(units >> 32)};
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
}

// The file of `contents` (zeros between its first and last 4 bytes) with only those bytes written.
void MakeSparse(const std::string& path, const std::string& contents)
{
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, contents.data(), 4, &written, nullptr));
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(contents.size() - 4);
    ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(file, contents.data() + contents.size() - 4, 4, &written, nullptr));
    CloseHandle(file);
}

class WinTreeCopy : public win_test::TempTree
{
protected:
    void SetUp() override
    {
        win_test::TempTree::SetUp();
        medium = At("medium");
        MakeFolder(medium);
        for (const MediumFile& file : Medium())
        {
            const std::string full = medium + "/" + file.path;
            ASSERT_FALSE(platform::MakeDirectories(full.substr(0, full.rfind('/'))));
            if (file.sparse)
                MakeSparse(full, file.contents);
            else
                MakeFile(full, file.contents);
            SetTime(full);
            if (file.readOnly)
            {
                ASSERT_TRUE(SetFileAttributesW(Wide(full).c_str(), FILE_ATTRIBUTE_READONLY));
            }
        }
    }
    std::string medium;
};

TEST_F(WinTreeCopy, ListsAndCopiesEveryByte)
{
    // The file with a hole shows less allocated than its size, so the copy takes the way of holes.
    platform::FileStatus holes;
    ASSERT_FALSE(platform::StatusOfPath(medium + "/holes.bin", &holes, false));
    EXPECT_LT(holes.allocated, holes.size);

    const TreeListing listing = ListTree(medium);
    EXPECT_TRUE(listing.unreadableFolders.empty());
    std::set<std::string> listed;
    for (const TreeEntry& entry : listing.files)
    {
        EXPECT_TRUE(entry.copyable) << entry.relativePath << ": " << entry.reason;
        listed.insert(entry.relativePath);
    }
    std::set<std::string> expected;
    for (const MediumFile& file : Medium())
    {
        if (file.path[0] != '.')
            expected.insert(file.path);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(std::set<std::string>(listing.hiddenNames.begin(), listing.hiddenNames.end()),
              (std::set<std::string>{".git", ".hidden"}));

    struct Case
    {
        TempFileKind kind;
        std::size_t workers;
    };
    for (const Case& c : {Case{TempFileKind::Automatic, 1}, Case{TempFileKind::Named, 4}})
    {
        SCOPED_TRACE(c.workers);
        const std::string target = At("target-" + std::to_string(c.workers));
        MakeFolder(target);
        MakeFolder(target + "/sub");
        // An older copy of a file, the leftover of a killed copy, and a temporary file that
        // another copy still writes (it holds the lock).
        MakeFile(target + "/a.txt", "an older version that is longer than the new one");
        MakeFile(target + "/sub/" + platform::kTempFilePrefix + "killed", "leftover");
        std::string writing;
        std::error_code error;
        const platform::FileDescriptor sub =
            platform::OpenPath(target + "/sub", platform::OpenAs::Folder, &error);
        ASSERT_TRUE(sub.Valid()) << error.message();
        const platform::FileDescriptor writer(platform::CreateTempFileIn(sub.Get(), &writing, &error));
        ASSERT_TRUE(writer.Valid()) << error.message();

        const platform::FileDescriptor targetFd = platform::OpenPath(target, platform::OpenAs::Folder, &error);
        ASSERT_TRUE(targetFd.Valid()) << error.message();
        CopyOptions options;
        options.tempFiles = c.kind;
        options.workers = c.workers;
        const CopyResult result = CopyListedFilesInto(listing, medium, {target, targetFd.Get(), {}}, nullptr, options);
        for (const CopyFailure& failure : result.failures)
            ADD_FAILURE() << failure.relativePath << ": " << failure.reason;
        EXPECT_EQ(result.copiedFiles.size(), expected.size());
        EXPECT_EQ(result.removedLeftovers,
                  (std::vector<std::string>{target + "/sub/" + platform::kTempFilePrefix + "killed"}));
        EXPECT_TRUE(Exists(target + "/sub/" + writing));

        for (const MediumFile& file : Medium())
        {
            SCOPED_TRACE(file.path);
            const std::string copy = target + "/" + file.path;
            if (file.path[0] == '.')
            {
                EXPECT_FALSE(Exists(copy));
                continue;
            }
            EXPECT_EQ(ReadWhole(copy), file.contents);
            platform::FileStatus st;
            ASSERT_FALSE(platform::StatusOfPath(copy, &st, false));
            EXPECT_EQ(st.modifiedSeconds, kSourceSeconds);
            // The copy is writable whatever the medium shows: its mode is 0666 or 0777.
            EXPECT_NE(st.permissions & 0200, 0u);
        }
        // Only the file that another copy still writes is left of the temporary files.
        std::vector<platform::FolderEntry> entries;
        ASSERT_FALSE(platform::ListFolder(sub.Get(), &entries));
        std::set<std::string> names;
        for (const platform::FolderEntry& entry : entries)
            names.insert(entry.name);
        EXPECT_EQ(names, (std::set<std::string>{"b.txt", "deeper", writing}));
    }
}
} // namespace
