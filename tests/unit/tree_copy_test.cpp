// The tree copy without a window: listing rules, byte-exact copies, modes and times, and the
// failure list, on a hostile medium built by the test in a temporary folder.
#include "engine/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "engine/progress.h"
#include "platform/file_ops.h"
#include "platform/path_rules.h"
#include "copy_support.h"
#include "test_support.h"

using copy_support::KindName;
using test_support::AllBelow;
using test_support::Exists;
using test_support::ReadFile;
using test_support::ScopedUmask;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// Which kind of file-system object Build makes for a fixture entry; only File entries get
// contents, a mode and the fixed modification time.
enum class Kind
{
    File,
    Link,
    Fifo,
    Socket,
    Folder
};

// One object to create under the medium root, described by a path that may start with "../" to
// land in the "outside" folder beside the medium.
struct FixtureEntry
{
    std::string path; // relative to the medium
    Kind kind;
    std::string contents; // file contents, or link target
    // Only Build's File case uses this mode, passing it to WriteFile; fifos are always made with
    // 0644, and links, sockets and folders ignore it.
    mode_t mode = 0644;
};

// A modification time far from "now", with nanoseconds, so that keeping it is visible.
const struct timespec kSourceTime = {981173106, 123456789};

// Deterministic bytes that do not repeat every 256 bytes, so a block written at the wrong offset
// changes the contents: i=1 gives 7, and i=251 gives (1757 + 1) & 0xFF = 222.
std::string Binary(std::size_t size)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

// Every kind of entry the listing has to deal with; "outside/" is next to the medium, and links
// that lead there are not followed.
std::vector<FixtureEntry> HostileMedium()
{
    // The sizes are chosen to need many reads: c.bin is 300 KiB, and big.bin is 3 MiB plus 17
    // bytes, an odd length that no power-of-two block size divides. "round-trip" leaves the medium
    // and comes back into it, "sub/loop" points at the medium root, and "self" points at itself.
    return {
        {"a.txt", Kind::File, "alpha\n"},
        {"sub/b.txt", Kind::File, "beta"},
        {"sub/deeper/c.bin", Kind::File, Binary(300 * 1024)},
        {"big.bin", Kind::File, Binary(3 * 1024 * 1024 + 17)},
        {".hidden", Kind::File, "hidden"},
        {".git/config", Kind::File, "hidden folder"},
        {"sub/.cache/x", Kind::File, "hidden nested folder"},
        {"empty", Kind::Folder, ""},
        {"nested-empty/inner", Kind::Folder, ""},
        {"caf\xe9.txt", Kind::File, "latin-1 name"},
        {"with space.txt", Kind::File, "space"},
        {"new\nline.txt", Kind::File, "newline"},
        {"link-to-a", Kind::Link, "a.txt"},
        {"alias-of-sub", Kind::Link, "sub"},
        {"linked-dir", Kind::Link, "../outside/shared"},
        {"secret-link", Kind::Link, "../outside/shared/s.txt"},
        {"round-trip", Kind::Link, "../medium/sub/b.txt"},
        {".store/pkg/p.txt", Kind::File, "reached only through a link"},
        {".store/pkg/inner/q.txt", Kind::File, "and below it"},
        {"pkg-link", Kind::Link, ".store/pkg"},
        {"sub/loop", Kind::Link, ".."},
        {"dangling", Kind::Link, "nowhere"},
        {"self", Kind::Link, "self"},
        {"fifo", Kind::Fifo, ""},
        {"sock", Kind::Socket, ""},
        {"tool.sh", Kind::File, "#!/bin/sh\necho tool\n", 0755},
        {"script", Kind::File, "#!/bin/sh\necho script\n", 0644},
        {"prog", Kind::File,
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0",
                     9),
         0644},
        {"plain", Kind::File, "#not a script", 0644},
        {"../outside/shared/s.txt", Kind::File, "shared"},
        {"../outside/shared/nested/t.txt", Kind::File, "shared nested"},
    };
}

// Fatal assertions here only return from Build, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
// mkdir fails if the root already exists, so each medium starts from an empty folder.
void Build(const std::string& root, const std::vector<FixtureEntry>& entries)
{
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    for (const FixtureEntry& entry : entries)
    {
        // For an entry such as "../outside/shared/s.txt" this path resolves to a folder beside the
        // root, not inside it.
        const std::string path = root + "/" + entry.path;
        SCOPED_TRACE(path);
        // The folders that lead to the entry must exist before the entry is made. Building
        // ".store/pkg/p.txt" therefore needs root/.store/pkg.
        ASSERT_TRUE(platform::MakeDirectories(platform::CutAtLastSeparator(path)) == std::error_code());
        switch (entry.kind)
        {
        case Kind::File:
        {
            WriteFile(path, entry.contents, entry.mode);
            // Both the access time and the modification time get kSourceTime. A flag of 0 follows
            // links, but the path here is the regular file just written.
            const struct timespec times[2] = {kSourceTime, kSourceTime};
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            break;
        }
        case Kind::Link:
            // symlink stores the target text as given and does not check it, so links that dangle,
            // that loop back on themselves, or that lead out of the medium can all be made.
            ASSERT_EQ(::symlink(entry.contents.c_str(), path.c_str()), 0);
            break;
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            break;
        case Kind::Socket:
        {
            // Binding a Unix socket to a path is what creates the socket file. That file stays in
            // place after the descriptor is closed.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path is a fixed-size array that must also hold the terminating NUL, so the whole
            // temporary path must fit before strcpy copies it.
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, path.c_str());
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
            break;
        }
        case Kind::Folder:
            // Folders are made explicitly only for entries that hold no files, such as "empty" and
            // "nested-empty/inner".
            ASSERT_TRUE(platform::MakeDirectories(path) == std::error_code());
            break;
        }
    }
}

// Records each progress call as an (index, count) pair, in order, so a test can check how the copy
// reports progress. If onFile is set, it also runs that hook with the index.
class RecordingObserver : public CopyObserver
{
public:
    void OnFileStarting(std::size_t index, std::size_t count) override
    {
        calls.emplace_back(index, count);
        if (onFile)
            onFile(index);
    }
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    std::function<void(std::size_t)> onFile;
};

// Returns the permission, setuid, setgid and sticky bits of the object the path leads to,
// following links. It returns 0 when stat fails, so a missing copy compares unequal to any
// expected mode.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Keeps the listing order, so comparing two results also compares their order, and a failed size
// check can print every path that was listed.
std::vector<std::string> Paths(const std::vector<TreeEntry>& entries)
{
    std::vector<std::string> paths;
    for (const TreeEntry& entry : entries)
        paths.push_back(entry.relativePath);
    return paths;
}

// The listing of HostileMedium(): the path, whether it can be copied, a part of the reason when
// not, and whether its copy gets the execute bits.
struct ExpectedEntry
{
    std::string path;
    // Whether the listing offers the entry for copying; the copy test uses this to split its paths
    // into those copied and those failed.
    bool copyable;
    // Matched as a substring of the listing's reason, and only for entries that cannot be copied;
    // it is empty and unused for the others.
    const char* reasonPart;
    // Expected from a "#!" start, a start of 0x7f followed by "ELF", or an execute bit in the
    // source mode. Under the copy test's umask of 027 it means a mode of 0750 rather than 0640.
    bool executable;
};

// The order is part of what ListTree must produce: the root's files in bytewise order, then sub's
// files, then the files reached through pkg-link. Hidden names, empty folders, alias-of-sub and
// sub/loop never appear. The files of .store are listed only under the visible name pkg-link.
const std::vector<ExpectedEntry> kExpectedListing = {
    {"a.txt", true, "", false},
    {"big.bin", true, "", false},
    {"caf\xe9.txt", true, "", false},
    {"dangling", false, "dangling symbolic link: No such file or directory", false},
    {"fifo", false, "a FIFO", false},
    {"link-to-a", true, "", false},
    {"linked-dir", false, "leads out of the medium: not installed", false},
    {"new\nline.txt", true, "", false},
    {"plain", true, "", false},
    {"prog", true, "", true},
    {"round-trip", true, "", false},
    {"script", true, "", true},
    {"secret-link", false, "leads out of the medium: not installed", false},
    {"self", false, "symbolic link loop: Too many levels of symbolic links", false},
    {"sock", false, "a socket", false},
    {"tool.sh", true, "", true},
    {"with space.txt", true, "", false},
    {"sub/b.txt", true, "", false},
    {"sub/deeper/c.bin", true, "", false},
    {"pkg-link/p.txt", true, "", false},
    {"pkg-link/inner/q.txt", true, "", false},
};

// m_medium and m_target are built from m_folder, which is declared first and so exists before
// them. Each test gets a freshly built medium and a target path that does not yet exist.
class TreeCopyTest : public testing::Test
{
protected:
    // The wrapper turns a fatal failure inside Build into a failure of SetUp, so the test body
    // does not run on a half-built medium.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Build(m_medium, HostileMedium())); }

    TempFolder m_folder;
    const std::string m_medium = m_folder / "medium";
    const std::string m_target = m_folder / "target";
};

// The copy's cases that depend on how files are written, run for each kind of temporary file.
class TreeCopyKindTest : public TreeCopyTest, public testing::WithParamInterface<TempFileKind>
{
};

// Gives each instance of the suite a readable name, so results show which kind of temporary file
// was used.
std::string ParamName(const testing::TestParamInfo<TempFileKind>& info)
{
    return info.param == TempFileKind::Automatic ? "Automatic" : "Named";
}

// How many files of `listing` a copy tries: the copyable ones.
std::size_t CopyableFiles(const TreeListing& listing)
{
    // Only copyable entries are tried, so this count is what copiedFiles should reach when nothing
    // fails. For HostileMedium it is 15 of the 21 listed entries.
    return static_cast<std::size_t>(std::count_if(listing.files.begin(), listing.files.end(),
                                                  [](const TreeEntry& entry) { return entry.copyable; }));
}
} // namespace

// Every TEST_P of TreeCopyKindTest runs twice, once with each kind of temporary file.
INSTANTIATE_TEST_SUITE_P(TempFiles, TreeCopyKindTest,
                         testing::Values(TempFileKind::Automatic, TempFileKind::Named), ParamName);

TEST_F(TreeCopyTest, ListingFollowsLinksOnceAndLeavesOutHiddenNames)
{
    // The trailing separator is deliberate; the end of the test lists the medium again without it
    // and compares the paths.
    const TreeListing listing = ListTree(m_medium + "/");

    // The sizes are checked first, and the actual paths are printed on a mismatch, because the
    // loop below indexes both vectors by the same position.
    ASSERT_EQ(listing.files.size(), kExpectedListing.size()) << testing::PrintToString(Paths(listing.files));
    for (std::size_t i = 0; i < kExpectedListing.size(); ++i)
    {
        const ExpectedEntry& expected = kExpectedListing[i];
        const TreeEntry& entry = listing.files[i];
        SCOPED_TRACE(expected.path);
        EXPECT_EQ(entry.relativePath, expected.path);
        EXPECT_EQ(entry.copyable, expected.copyable);
        if (expected.copyable)
        {
            EXPECT_EQ(entry.reason, "");
            // The listed size must equal the bytes read through the same path, which for
            // "link-to-a" or "pkg-link/p.txt" means the size of the file the link leads to.
            EXPECT_EQ(entry.size, ReadFile(m_medium + "/" + expected.path).value_or("").size());
        }
        else
        {
            // For entries that cannot be copied, the reason only has to contain the expected text,
            // and the size is 0 so these entries add nothing to the byte total.
            EXPECT_NE(entry.reason.find(expected.reasonPart), std::string::npos) << entry.reason;
            EXPECT_EQ(entry.size, 0u);
        }
    }
    // Only the topmost hidden name of each branch is recorded, so "sub/.cache" appears but nothing
    // below it does. Files hidden under .store are still listed when a visible link leads to them.
    EXPECT_EQ(listing.hiddenNames, (std::vector<std::string>{".git", ".hidden", ".store", "sub/.cache"}));
    // alias-of-sub leads to sub and sub/loop leads back to the root. Both folders were already
    // walked, so the listing records them here instead of descending again, which keeps the loop
    // from running forever.
    EXPECT_EQ(listing.revisitedFolders, (std::vector<std::string>{"alias-of-sub", "sub/loop"}));
    EXPECT_TRUE(listing.unreadableFolders.empty());

    std::uint64_t bytes = 0;
    for (const TreeEntry& entry : listing.files)
        bytes += entry.size;
    // Uncopyable entries have a size of 0, so summing over every entry gives the same total that
    // CopyableBytes must report.
    EXPECT_EQ(CopyableBytes(listing), bytes);
    EXPECT_GT(bytes, 3u * 1024 * 1024);

    EXPECT_EQ(Paths(ListTree(m_medium).files), Paths(listing.files))
        << "a trailing separator changes nothing";
}

TEST_P(TreeCopyKindTest, CopyIsByteExactAndReportsEveryFileLeftBehind)
{
    // With a umask of 027 the copies get 0750 or 0640 whatever the source mode is. For example,
    // tool.sh is 0755 in the medium but 0750 once copied.
    ScopedUmask umask(027);
    // This older a.txt is read-only and longer than the new contents, so the copy must replace it
    // and not leave any old bytes at its end.
    WriteFile(m_target + "/a.txt", "old contents, longer than the new ones", 0444);
    WriteFile(m_target + "/keep.txt", "not in the medium");

    const TreeListing listing = ListTree(m_medium);
    RecordingObserver observer;
    const CopyResult result = CopyListedFiles(listing, m_medium, m_target, &observer, GetParam());

    // Progress: each listed file once, in order, before its copy, never the maximum.
    ASSERT_EQ(observer.calls.size(), listing.files.size());
    // Every listed file is announced, including the six that cannot be copied. Indexes run from 0
    // to 20 with a count of 21, so the index never reaches the count.
    for (std::size_t i = 0; i < observer.calls.size(); ++i)
        EXPECT_EQ(observer.calls[i], std::make_pair(i, listing.files.size()));

    std::vector<std::string> expectedCopied;
    std::vector<std::string> expectedFailed;
    for (const ExpectedEntry& expected : kExpectedListing)
        (expected.copyable ? expectedCopied : expectedFailed).push_back(expected.path);
    EXPECT_EQ(result.copiedFiles, expectedCopied);
    std::vector<std::string> failed;
    for (const CopyFailure& failure : result.failures)
    {
        failed.push_back(failure.relativePath);
        EXPECT_FALSE(failure.reason.empty()) << failure.relativePath;
    }
    EXPECT_EQ(failed, expectedFailed);

    for (const ExpectedEntry& expected : kExpectedListing)
    {
        if (!expected.copyable)
            continue;
        SCOPED_TRACE(expected.path);
        const std::string copy = m_target + "/" + expected.path;
        struct stat st;
        ASSERT_EQ(::lstat(copy.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "links are followed, not copied as links";
        EXPECT_EQ(ReadFile(copy), ReadFile(m_medium + "/" + expected.path));
        // The mode of the old read-only a.txt is not kept; the replacement gets 0640 like every
        // other non-executable copy.
        EXPECT_EQ(st.st_mode & 07777, expected.executable ? 0750u : 0640u);
        // The seconds and nanoseconds of kSourceTime must both survive, which proves the
        // modification time is set from the source rather than left at the time of the copy.
        EXPECT_EQ(st.st_mtim.tv_sec, kSourceTime.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, kSourceTime.tv_nsec);
    }

    // Only the listed files, the untouched old file, and the folders they need: no hidden names,
    // no empty folders, no second copy through a link, no temporary files.
    std::vector<std::string> expectedTree = expectedCopied;
    // pkg-link becomes a real folder in the target. Neither "outside" nor ".store" appears, and
    // sub/loop and alias-of-sub add no second copy.
    for (const char* extra : {"keep.txt", "sub", "sub/deeper", "pkg-link", "pkg-link/inner"})
        expectedTree.push_back(extra);
    std::sort(expectedTree.begin(), expectedTree.end());
    EXPECT_EQ(AllBelow(m_target), expectedTree);
    EXPECT_EQ(ReadFile(m_target + "/keep.txt"), "not in the medium");

    // Full paths, in the order the folders were made. The target itself is not listed because
    // WriteFile had already made it for a.txt and keep.txt.
    EXPECT_EQ(result.createdFolders,
              (std::vector<std::string>{m_target + "/sub", m_target + "/sub/deeper", m_target + "/pkg-link",
                                        m_target + "/pkg-link/inner"}));
}

TEST_F(TreeCopyTest, MissingTargetIsCreatedAndRecorded)
{
    // Neither the target nor its two parents exist, so the copy must make all three before any
    // file.
    const std::string target = m_folder / "new/base/App";
    const CopyResult result = CopyListedFiles(ListTree(m_medium), m_medium, target, nullptr);
    ASSERT_GE(result.createdFolders.size(), 3u);
    // The first three entries are the missing ancestors from the outermost inward; folders for sub
    // and below follow them.
    EXPECT_EQ(std::vector<std::string>(result.createdFolders.begin(), result.createdFolders.begin() + 3),
              (std::vector<std::string>{m_folder / "new", m_folder / "new/base", target}));
    EXPECT_EQ(ReadFile(target + "/sub/b.txt"), "beta");
}

TEST_P(TreeCopyKindTest, EntriesSwappedAfterListingFailWithoutHanging)
{
    // The listing is taken first, so the copy works from entries that no longer match the medium.
    const TreeListing listing = ListTree(m_medium);
    // A FIFO in place of a listed file would block a plain open for reading forever.
    ASSERT_EQ(::unlink((m_medium + "/a.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((m_medium + "/a.txt").c_str(), 0644), 0);
    // A file that vanishes after listing fails when it is opened, and its reason is worded
    // differently from a replaced file.
    ASSERT_EQ(::unlink((m_medium + "/with space.txt").c_str()), 0);

    const CopyResult result = CopyListedFiles(listing, m_medium, m_target, nullptr, GetParam());
    const struct
    {
        const char* path;
        std::string reason;
    } cases[] = {
        {"a.txt", m_medium + "/a.txt: no longer a regular file"},
        {"link-to-a", m_medium + "/link-to-a: no longer a regular file"},
        {"with space.txt", "cannot open " + m_medium + "/with space.txt: No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        auto found = std::find_if(result.failures.begin(), result.failures.end(),
                                  [&](const CopyFailure& failure) { return failure.relativePath == c.path; });
        ASSERT_NE(found, result.failures.end());
        EXPECT_EQ(found->reason, c.reason);
        // A failed file leaves nothing behind, not even an empty or partly written file.
        EXPECT_FALSE(Exists(m_target + "/" + c.path));
    }
    // 15 copyable files minus the 3 that fail gives 12 copied.
    EXPECT_EQ(result.copiedFiles.size(), CopyableFiles(listing) - std::size(cases))
        << "the other files are still copied";
}

TEST_P(TreeCopyKindTest, TargetFailuresNeverStopTheCopy)
{
    // A folder where a file should go, and a file where a folder should go.
    ASSERT_TRUE(platform::MakeDirectories(m_target + "/a.txt/inside") == std::error_code());
    WriteFile(m_target + "/sub", "a file, not a folder");

    const TreeListing listing = ListTree(m_medium);
    RecordingObserver observer;
    const CopyResult result = CopyListedFiles(listing, m_medium, m_target, &observer, GetParam());
    // Progress is still reported for each listed file after the early failures.
    EXPECT_EQ(observer.calls.size(), listing.files.size());

    const struct
    {
        const char* path;
        std::string reason;
    } cases[] = {
        {"a.txt", "cannot replace " + m_target + "/a.txt: Is a directory"},
        {"sub/b.txt", "cannot create folder " + m_target + "/sub: Not a directory"},
        {"sub/deeper/c.bin", "cannot create folder " + m_target + "/sub: Not a directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        auto found = std::find_if(result.failures.begin(), result.failures.end(),
                                  [&](const CopyFailure& failure) { return failure.relativePath == c.path; });
        ASSERT_NE(found, result.failures.end());
        EXPECT_EQ(found->reason, c.reason);
    }
    EXPECT_EQ(ReadFile(m_target + "/sub"), "a file, not a folder");
    EXPECT_EQ(ReadFile(m_target + "/big.bin"), ReadFile(m_medium + "/big.bin"));
    // For both kinds of temporary file, a failed replacement must not leave a file carrying the
    // temporary prefix in the target.
    for (const std::string& path : AllBelow(m_target))
        EXPECT_EQ(path.find(platform::kTempFilePrefix), std::string::npos) << path;
}

TEST_F(TreeCopyTest, TargetInsideTheSourceCopiesOnlyWhatWasListed)
{
    const std::string target = m_medium + "/sub/installed";
    // Listing before copying fixes the set of files, so files written into sub/installed during
    // the copy are not picked up again.
    const TreeListing listing = ListTree(m_medium);
    const CopyResult result = CopyListedFiles(listing, m_medium, target, nullptr);
    EXPECT_EQ(result.copiedFiles.size(), CopyableFiles(listing));
    EXPECT_EQ(ReadFile(target + "/sub/b.txt"), "beta");
    // Had the copy walked its own output, a nested sub/installed would appear inside the target.
    EXPECT_FALSE(Exists(target + "/sub/installed"));
}

TEST(TreeCopy, EmptyAndMissingSources)
{
    TempFolder folder;
    // The source holds only folders and a hidden file, so its listing has no files at all.
    ASSERT_TRUE(platform::MakeDirectories(folder / "empty/only/folders") == std::error_code());
    WriteFile(folder / "empty/.hidden", "x");

    const TreeListing empty = ListTree(folder / "empty");
    EXPECT_TRUE(empty.files.empty());
    RecordingObserver observer;
    CopyResult result = CopyListedFiles(empty, folder / "empty", folder / "target", &observer);
    EXPECT_TRUE(observer.calls.empty());
    EXPECT_TRUE(result.createdFolders.empty());
    EXPECT_TRUE(result.failures.empty());
    // With nothing to copy, even the target folder is left unmade and the observer is never
    // called.
    EXPECT_FALSE(Exists(folder / "target")) << "nothing is created below the target";

    const TreeListing missing = ListTree(folder / "missing");
    EXPECT_TRUE(missing.files.empty());
    ASSERT_EQ(missing.unreadableFolders.size(), 1u);
    // An empty relative path stands for the source root itself.
    EXPECT_EQ(missing.unreadableFolders[0].relativePath, "");
    EXPECT_EQ(missing.unreadableFolders[0].reason,
              "cannot open folder " + (folder / "missing") + ": No such file or directory");
    result = CopyListedFiles(missing, folder / "missing", folder / "target", nullptr);
    // The copy turns each unreadable folder of the listing into a failure with the same reason. A
    // missing source is therefore not silently an empty copy.
    ASSERT_EQ(result.failures.size(), 1u) << "an unlistable source is reported by the copy";
    EXPECT_EQ(result.failures[0].reason, missing.unreadableFolders[0].reason);

    WriteFile(folder / "file", "x");
    // A regular file given as the source cannot be opened as a folder, so it is reported the same
    // way as a missing one.
    EXPECT_EQ(ListTree(folder / "file").unreadableFolders.size(), 1u);
}

TEST(TreeCopy, ExecuteBitsFromModeOrFirstBytes)
{
    TempFolder folder;
    // The execute bits come from the source's execute bits or from the file's first bytes.
    // Otherwise the copy's mode comes from the umask: "elf" at 0444 becomes 0755, and "text" at
    // 0600 becomes 0644.
    const struct
    {
        const char* name;
        std::string contents;
        mode_t mode;
        bool executable;
    } cases[] = {
        {"shebang", "#!/bin/sh\n", 0644, true},
        {"bare shebang", "#!", 0600, true},
        {"elf",
         std::string("\x7f"
                     "ELF",
                     4),
         0444, true},
        {"elf header",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0",
                     8),
         0644, true},
        {"owner bit", "data", 0744, true},
        {"other bit", "data", 0641, true},
        {"hash only", "#", 0644, false},
        {"truncated elf",
         "\x7f"
         "EL",
         0644, false},
        {"elf later",
         " \x7f"
         "ELF",
         0644, false},
        {"empty", "", 0644, false},
        {"text", "plain text", 0600, false},
        // Larger than the copy's buffer, so its first bytes are read apart from its data.
        {"long script", "#!/bin/sh\n" + std::string(200 * 1024, '#'), 0644, true},
        {"long text", std::string(200 * 1024, 't'), 0644, false},
    };
    for (const auto& c : cases)
        WriteFile(folder / "medium" + "/" + c.name, c.contents, c.mode);

    ScopedUmask umask(022);
    for (const TempFileKind kind : {TempFileKind::Automatic, TempFileKind::Named})
    {
        SCOPED_TRACE(KindName(kind));
        // Each kind of temporary file gets its own target, so the second run does not replace the
        // first run's files.
        const std::string target = folder / KindName(kind);
        const CopyResult result =
            CopyListedFiles(ListTree(folder / "medium"), folder / "medium", target, nullptr, kind);
        EXPECT_TRUE(result.failures.empty());
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ModeOf(target + "/" + c.name), c.executable ? 0755u : 0644u);
            EXPECT_EQ(ReadFile(target + "/" + c.name), c.contents);
        }
    }
}

TEST(TreeCopy, CopiesAcrossFileSystems)
{
    // The kernel copy refuses to cross between file systems of different types; the copy then
    // reads and writes itself.
    TempFolder folder;
    struct stat shm;
    struct stat tmp;
    // The test is skipped unless /dev/shm exists, sits on a different device from the temporary
    // folder, and is writable.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(folder.Path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/shm on another file system";
    // The medium is made while TMPDIR names /dev/shm, and the target is made under the earlier
    // folder, so the copy has to cross file systems.
    test_support::ScopedEnv tmpdir("TMPDIR", std::string("/dev/shm"));
    TempFolder medium;
    // 1 MiB plus 4097 bytes, an odd length spanning many reads. The empty file checks that a
    // zero-byte copy is still made.
    const std::string data = Binary(1024 * 1024 + 4097);
    WriteFile(medium / "x.bin", data);
    WriteFile(medium / "empty", "");
    const CopyResult result =
        CopyListedFiles(ListTree(medium.Path()), medium.Path(), folder / "target", nullptr);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(ReadFile(folder / "target/x.bin"), data);
    EXPECT_EQ(ReadFile(folder / "target/empty"), "");
}

TEST(RepaintThrottle, RepaintsFirstThenAtIntervalsAndBeforeLongFiles)
{
    using std::chrono::milliseconds;
    RepaintThrottle throttle(milliseconds(50));
    // A default time_point is the clock's epoch. Each step is an offset from it, so no real time
    // passes during the test.
    const RepaintThrottle::Clock::time_point start;
    // Files of 1,000 bytes copied in 1 ms each: 1 MB/s, so 50,000 bytes would take the interval.
    const struct
    {
        int atMilliseconds;
        std::uint64_t bytesBefore;
        std::uint64_t bytes;
        bool repaint;
    } steps[] = {
        {0, 0, 1000, true},         // the first file always shows
        {1, 1000, 1000, false},     // too soon
        {2, 2000, 1000, false},     //
        {3, 3000, 49000, false},    // 49 ms at the speed seen so far: shorter than the interval
        {52, 52000, 1000, true},    // the interval has passed since the first repaint
        {53, 53000, 54000, true},   // 54 ms ahead at the same speed: shown at once
        {107, 107000, 0, true},     // and that file took longer than the interval
        {108, 107000, 1000, false}, // an empty or uncopyable file changes nothing
        {157, 108000, 1000, true},  // the interval counts from the last repaint
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.atMilliseconds);
        EXPECT_EQ(
            throttle.ShouldRepaint(start + milliseconds(step.atMilliseconds), step.bytesBefore, step.bytes),
            step.repaint);
    }
}

TEST(TreeCopy, FileThatReportsNoSizeIsCopiedToItsEnd)
{
    // Files of /proc report a size of 0 and still hold text: the copy reads until the end.
    const std::string medium = "/proc/sys/kernel/random";
    // boot_id stays the same until the next boot, so reading it before and after the copy must
    // give the same text.
    const std::optional<std::string> bootId = ReadFile(medium + "/boot_id");
    if (!bootId || bootId->empty())
        GTEST_SKIP() << "no " << medium << "/boot_id";
    TempFolder target;
    const TreeListing listing = ListTree(medium);
    const auto listed = std::find_if(listing.files.begin(), listing.files.end(),
                                     [](const TreeEntry& entry) { return entry.relativePath == "boot_id"; });
    ASSERT_NE(listed, listing.files.end());
    // The listing takes the size of 0 as reported, so the copy must not stop after the number of
    // bytes the listing gave.
    EXPECT_EQ(listed->size, 0u);
    const CopyResult result = CopyListedFiles(listing, medium, target.Path(), nullptr);
    EXPECT_NE(std::find(result.copiedFiles.begin(), result.copiedFiles.end(), "boot_id"),
              result.copiedFiles.end());
    EXPECT_EQ(ReadFile(target / "boot_id"), bootId);
}

// An observer that asks the copy to stop: it stops before the next file, tries none of the rest,
// and the files before it are whole under their names.
TEST(TreeCopy, AStopRequestEndsTheCopyAtAFileBoundary)
{
    // m_next is one past the last announced index. The test expects the stop to be checked before
    // each file is announced, so with stopBefore 4 files 0 to 3 are copied, and after file 3 is
    // announced m_next reaches 4 and the copy stops.
    class StoppingObserver : public CopyObserver
    {
    public:
        explicit StoppingObserver(std::size_t stopBefore) : m_stopBefore(stopBefore) {}
        void OnFileStarting(std::size_t index, std::size_t) override { m_next = index + 1; }
        bool StopRequested() const override { return m_next >= m_stopBefore; }

    private:
        std::size_t m_stopBefore;
        std::size_t m_next = 0;
    };
    TempFolder folder;
    for (int i = 0; i < 10; ++i)
        WriteFile(folder / ("medium/file" + std::to_string(i)), std::string(1000 + i, 'x'));
    const TreeListing listing = ListTree(folder / "medium");
    ASSERT_EQ(listing.files.size(), 10u);
    // 0 stops before the first file, 4 stops partway through, and 10 never stops because every
    // file is announced before m_next reaches 10.
    for (const std::size_t stopBefore : {std::size_t{0}, std::size_t{4}, std::size_t{10}})
    {
        SCOPED_TRACE("stop before file " + std::to_string(stopBefore));
        const std::string target = folder / ("target" + std::to_string(stopBefore));
        StoppingObserver observer(stopBefore);
        const CopyResult result = CopyListedFiles(listing, folder / "medium", target, &observer);
        EXPECT_EQ(result.stopped, stopBefore < 10);
        // Files after the stop are counted in notTried and are not reported as failures.
        EXPECT_EQ(result.notTried, 10 - stopBefore);
        EXPECT_EQ(result.copiedFiles.size(), stopBefore);
        EXPECT_TRUE(result.failures.empty());
        for (std::size_t i = 0; i < 10; ++i)
        {
            const auto copied = ReadFile(target + "/" + listing.files[i].relativePath);
            if (i < stopBefore)
                EXPECT_EQ(copied, ReadFile(folder / ("medium/" + listing.files[i].relativePath)));
            else
                EXPECT_FALSE(copied) << listing.files[i].relativePath << " was copied after the stop";
        }
    }
}
