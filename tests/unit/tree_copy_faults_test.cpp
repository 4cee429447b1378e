// The tree copy under faults: sparse files keep their holes, and the temporary files that a killed
// copy leaves behind are removed by the next copy into the same folders, but never one that a live
// writer still holds.
#include "engine/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/progress.h"
#include "engine/seal.h"
#include "platform/file_ops.h"
#include "copy_support.h"
#include "test_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::TempNames;
using test_support::WriteFile;

using copy_support::KindName;

namespace
{
std::uint64_t AllocatedBytes(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : ~0ull;
}

// Writes `data` at `offset` of `path` without touching the rest.
void WriteAt(const std::string& path, std::uint64_t offset, const std::string& data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(data.size()));
    ::close(fd);
}

std::string Pattern(std::size_t size, char seed)
{
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>(seed + static_cast<char>(i % 251));
    return data;
}
} // namespace

TEST(TreeCopySparse, HolesStayHolesAndTheBytesAreExact)
{
    TempFolder folder;
    const std::string medium = folder / "medium";
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // Each file: its size and the data written into it (offset, length); the rest is holes.
    const struct
    {
        const char* name;
        std::uint64_t size;
        std::vector<std::pair<std::uint64_t, std::size_t>> data;
    } cases[] = {
        {"data-at-both-ends", 4 * kMiB, {{0, 4096}, {4 * kMiB - 5, 5}}},
        {"data-in-the-middle", 4 * kMiB, {{kMiB + 3, 70000}, {3 * kMiB, 1}}},
        {"ends-in-a-hole", 3 * kMiB + 1, {{kMiB / 2, 8192}}},
        {"only-a-hole", 2 * kMiB, {}},
    };
    for (const auto& c : cases)
    {
        const std::string path = medium + "/" + c.name;
        WriteFile(path, "");
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);
        char seed = 'a';
        for (const auto& [offset, length] : c.data)
            ASSERT_NO_FATAL_FAILURE(WriteAt(path, offset, Pattern(length, seed++)));
    }
    if (AllocatedBytes(medium + "/only-a-hole") >= 2 * kMiB)
        GTEST_SKIP() << "the file system of " << medium << " has no holes";

    // A sealed copy hashes the holes as the zeros they read as, and keeps them holes.
    Seal seal;
    for (const auto& c : cases)
    {
        const std::string data = *ReadFile(medium + "/" + c.name);
        Sha256 hash;
        hash.Update(data.data(), data.size());
        seal.Add(c.name, hash.Finish());
    }
    ASSERT_TRUE(seal.Finish());
    for (const bool sealed : {false, true})
        for (const TempFileKind kind : {TempFileKind::Automatic, TempFileKind::Named})
        {
            SCOPED_TRACE(std::string(KindName(kind)) + (sealed ? ", sealed" : ""));
            const std::string target = folder / (std::string(KindName(kind)) + (sealed ? "-sealed" : ""));
            ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
            CopyOptions options;
            options.tempFiles = kind;
            options.seal = sealed ? &seal : nullptr;
            const platform::FileDescriptor targetFd(
                ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const CopyResult result =
                CopyListedFilesInto(ListTree(medium), medium, {target, targetFd.Get(), {}}, nullptr, options);
            EXPECT_TRUE(result.failures.empty())
                << (result.failures.empty() ? "" : result.failures[0].reason);
            EXPECT_EQ(result.copiedFiles.size(), std::size(cases));
            EXPECT_EQ(result.verifiedFiles, sealed ? std::size(cases) : 0u);
            for (const auto& c : cases)
            {
                SCOPED_TRACE(c.name);
                const std::string source = medium + "/" + c.name;
                const std::string copy = target + "/" + c.name;
                struct stat st;
                ASSERT_EQ(::stat(copy.c_str(), &st), 0);
                EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), c.size);
                EXPECT_TRUE(ReadFile(copy) == ReadFile(source)) << "the bytes differ";
                // The data and at most a few blocks around each piece; a copy written whole would
                // take at least 2 MiB.
                EXPECT_LE(AllocatedBytes(copy), AllocatedBytes(source) + 64 * 1024);
            }
        }
}

TEST(TreeCopyLeftovers, OnlyUnheldTemporaryFilesOfTheFoldersWrittenToAreRemoved)
{
    TempFolder folder;
    const std::string medium = folder / "medium";
    const std::string target = folder / "target";
    WriteFile(medium + "/top.txt", "top");
    WriteFile(medium + "/sub/inner.txt", "inner");

    const std::string prefix = platform::kTempFilePrefix;
    // Left by a killed run: removed.
    WriteFile(target + "/" + prefix + "Ab12Cd", "half a file");
    WriteFile(target + "/sub/" + prefix + "zz99zz", "");
    // Not ours, or not a file: kept.
    WriteFile(target + "/.ferrule-tmp", "no dash: another name");
    WriteFile(target + "/keep" + prefix + "x", "the prefix inside a name");
    ASSERT_EQ(::mkdir((target + "/" + prefix + "folder").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("top.txt", (target + "/" + prefix + "link").c_str()), 0);
    // In a folder that the copy writes nothing into: not looked at.
    WriteFile(target + "/untouched/" + prefix + "qq11qq", "");
    // Still held by a live writer (its lock): kept.
    const std::string held = target + "/sub/" + prefix + "held00";
    WriteFile(held, "being written");
    const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    const CopyResult result = CopyListedFiles(ListTree(medium), medium, target, nullptr);
    ::close(holder);

    EXPECT_TRUE(result.failures.empty());
    std::vector<std::string> removed = result.removedLeftovers;
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{target + "/" + prefix + "Ab12Cd",
                                                 target + "/sub/" + prefix + "zz99zz"}));
    EXPECT_EQ(TempNames(target), (std::vector<std::string>{prefix + "folder", prefix + "link"}));
    EXPECT_EQ(TempNames(target + "/sub"), (std::vector<std::string>{prefix + "held00"}));
    EXPECT_EQ(ReadFile(held), "being written");
    EXPECT_TRUE(Exists(target + "/.ferrule-tmp"));
    EXPECT_TRUE(Exists(target + "/keep" + prefix + "x"));
    EXPECT_TRUE(Exists(target + "/untouched/" + prefix + "qq11qq"));
    EXPECT_EQ(ReadFile(target + "/sub/inner.txt"), "inner");
}

TEST(TreeCopyLeftovers, ACopyKilledInAFileIsCompletedByTheNextOne)
{
    // The first copy dies while it writes the big file: a file-size limit sends it SIGXFSZ, which
    // ends it as a kill would, with no chance to clean up.
    for (const TempFileKind kind : {TempFileKind::Automatic, TempFileKind::Named})
    {
        SCOPED_TRACE(KindName(kind));
        TempFolder folder;
        const std::string medium = folder / "medium";
        const std::string target = folder / "target";
        const std::string big = Pattern(4 * 1024 * 1024, 'k');
        WriteFile(medium + "/a-first.txt", "first");
        WriteFile(medium + "/b-big.bin", big);
        WriteFile(medium + "/c-last.txt", "last");
        WriteFile(target + "/b-big.bin", "the earlier version");
        const TreeListing listing = ListTree(medium);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            const struct rlimit noCore = {0, 0};
            const struct rlimit oneMiB = {1024 * 1024, 1024 * 1024};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_FSIZE, &oneMiB);
            CopyListedFiles(listing, medium, target, nullptr, kind);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
            << "the first copy was meant to die in the big file; status " << status;
        EXPECT_EQ(ReadFile(target + "/a-first.txt"), "first");
        EXPECT_EQ(ReadFile(target + "/b-big.bin"), "the earlier version") << "the name shows no part";
        EXPECT_FALSE(Exists(target + "/c-last.txt"));
        // An unnamed temporary file dies with its process; a named one stays behind.
        EXPECT_EQ(TempNames(target).size(), kind == TempFileKind::Named ? 1u : 0u);

        const CopyResult again = CopyListedFiles(listing, medium, target, nullptr, kind);
        EXPECT_TRUE(again.failures.empty());
        EXPECT_EQ(again.removedLeftovers.size(), kind == TempFileKind::Named ? 1u : 0u);
        EXPECT_EQ(ReadFile(target + "/b-big.bin"), big);
        EXPECT_EQ(ReadFile(target + "/c-last.txt"), "last");
        EXPECT_TRUE(TempNames(target).empty());
    }
}

TEST(TreeCopyRemovedTarget, FilesAfterTheRemovalAreNamedWithTheTellingReason)
{
    // The target folder goes away while the copy is in it, as when a user deletes the
    // destination: the files still to come fail with "No such file or directory" (not the EPERM
    // that an unnamed file meets in a removed folder), and the copy ends.
    class RemovingObserver : public CopyObserver
    {
    public:
        explicit RemovingObserver(std::string folder) : m_folder(std::move(folder)) {}
        void OnFileStarting(std::size_t index, std::size_t) override
        {
            if (index == 2)
                test_support::RunAndCapture({"rm", "-rf", m_folder});
        }

    private:
        std::string m_folder;
    };

    for (const TempFileKind kind : {TempFileKind::Automatic, TempFileKind::Named})
    {
        SCOPED_TRACE(KindName(kind));
        TempFolder folder;
        const std::string medium = folder / "medium";
        const std::string target = folder / "target";
        for (const char* name : {"a", "b", "c", "d"})
            WriteFile(medium + "/" + name, name);
        RemovingObserver observer(target);
        const CopyResult result = CopyListedFiles(ListTree(medium), medium, target, &observer, kind);
        EXPECT_EQ(result.copiedFiles, (std::vector<std::string>{"a", "b"}));
        ASSERT_EQ(result.failures.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i)
        {
            const std::string name = i == 0 ? "c" : "d";
            EXPECT_EQ(result.failures[i].relativePath, name);
            EXPECT_EQ(result.failures[i].reason, "cannot create a temporary file beside " + target + "/" +
                                                     name + ": No such file or directory");
        }
        EXPECT_FALSE(Exists(target));
    }
}
