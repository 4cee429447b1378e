// The copy on several threads: the same result as on one, files really copied at once, and the
// bytes of a large file told while they are written.
#include "engine/tree_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/progress.h"
#include "platform/copy_workers.h"
#include "platform/file_system.h"
#include "copy_support.h"
#include "test_support.h"

using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// Every call the copy makes to it, in order, as text; it stops the copy before file `stopAt`.
class Recorder : public CopyObserver
{
public:
    explicit Recorder(std::size_t stopAt = SIZE_MAX) : m_stopAt(stopAt) {}

    void OnFileStarting(std::size_t index, std::size_t count) override
    {
        events.push_back("start " + std::to_string(index) + "/" + std::to_string(count));
    }
    void OnFileWritten(std::size_t index) override
    {
        written.push_back(index);
    }
    void OnBytesWritten(std::size_t index, std::uint64_t bytes) override
    {
        if (index == 0)
            bytesOfFirst.push_back(bytes);
    }
    bool StopRequested() const override
    {
        return m_next++ == m_stopAt;
    }

    std::vector<std::string> events;
    std::vector<std::size_t> written;
    std::vector<std::uint64_t> bytesOfFirst;

private:
    std::size_t m_stopAt;
    mutable std::size_t m_next = 0;
};

// The result with the target's path taken out of its folders, so that two targets compare.
std::vector<std::string> Relative(const std::vector<std::string>& paths, const std::string& target)
{
    std::vector<std::string> relative;
    for (const std::string& path : paths)
        relative.push_back(path.compare(0, target.size(), target) == 0 ? path.substr(target.size()) : path);
    return relative;
}

std::vector<std::string> Reasons(const CopyResult& result, const std::string& target)
{
    std::vector<std::string> reasons;
    for (const CopyFailure& failure : result.failures)
    {
        std::string reason = failure.reason;
        for (std::size_t at = reason.find(target); at != std::string::npos; at = reason.find(target))
            reason.replace(at, target.size(), "T");
        reasons.push_back(failure.relativePath + ": " + reason);
    }
    return reasons;
}

// A medium of many folders and files, some not copyable, and a target where some files are in the
// way (moved aside into new kept folders), one folder cannot be made, and leftovers wait.
void MakeMedium(const TempFolder& folder)
{
    const std::string medium = folder / "medium";
    for (int f = 0; f < 12; ++f)
        for (int i = 0; i < 15; ++i)
            WriteFile(medium + "/d" + std::to_string(f) + "/sub/f" + std::to_string(i), std::string(100 + i * f, 'x'));
    WriteFile(medium + "/top.sh", "#!/bin/sh\n");
    WriteFile(medium + "/blocked/inside.txt", "inside");
    ASSERT_EQ(::mkfifo((medium + "/d3/sub/pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere", (medium + "/d5/dangling").c_str()), 0);
}

void MakeTarget(const std::string& target)
{
    for (const char* name : {"d2/sub/f3", "d2/sub/f4", "d7/sub/f0", "d9/sub/f14"})
        WriteFile(target + "/" + name, std::string("the user's ") + name);
    // Files in the way whose kept places are taken: they fail while they are copied.
    for (const char* name : {"d3/sub/f9", "d10/sub/f9"})
    {
        WriteFile(target + "/" + name, "the user's newer file");
        WriteFile(target + "/.kept/" + name, "kept by an earlier installation");
    }
    // A file where the copy needs a folder: that folder's files fail.
    WriteFile(target + "/blocked", "a file, not a folder");
    WriteFile(target + "/d4/sub/" + platform::kTempFilePrefix + "Zz00Zz", "left by a killed copy");
}

struct Copied
{
    TreeListing listing; ///< what the result's copiedFiles may name its files through
    CopyResult result;
    Recorder observer;
};

void CopyWith(const TempFolder& folder, const std::string& name, std::size_t workers, std::size_t stopAt,
              Copied* copied, bool namedThroughListing = false)
{
    const std::string medium = folder / "medium";
    const std::string target = folder / name;
    MakeTarget(target);
    CopyOptions options;
    options.workers = workers;
    options.keepAside = true;
    options.keptFolder = ".kept";
    options.replaceable = {"d7/sub/f0"};
    const platform::FileDescriptor targetFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(targetFd.Get(), 0);
    copied->observer = Recorder(stopAt);
    copied->listing = ListTree(medium);
    const CopyTarget into{target, targetFd.Get(), {}};
    copied->result =
        namedThroughListing
            ? CopyListedFilesNamingListed(copied->listing, medium, into, &copied->observer, options)
            : CopyListedFilesInto(copied->listing, medium, into, &copied->observer, options);
}
} // namespace

TEST(CopyWorkers, SeveralWorkersGiveTheResultOfOne)
{
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(MakeMedium(folder));
    // Whole copies, and copies stopped at a file.
    for (const std::size_t stopAt : {SIZE_MAX, std::size_t(40), std::size_t(0)})
    {
        SCOPED_TRACE("stopped before file " + std::to_string(stopAt));
        const std::string tag = std::to_string(stopAt);
        Copied one;
        Copied four;
        ASSERT_NO_FATAL_FAILURE(CopyWith(folder, "one" + tag, 1, stopAt, &one));
        ASSERT_NO_FATAL_FAILURE(CopyWith(folder, "four" + tag, 4, stopAt, &four));
        const std::string oneTarget = folder / ("one" + tag);
        const std::string fourTarget = folder / ("four" + tag);

        EXPECT_EQ(four.result.copiedFiles, one.result.copiedFiles);
        // The files copied named through the listing, as ferrule-install's copy names them.
        Copied named;
        ASSERT_NO_FATAL_FAILURE(CopyWith(folder, "named" + tag, 4, stopAt, &named, true));
        EXPECT_EQ(std::vector<std::string>(named.result.copiedFiles),
                  std::vector<std::string>(one.result.copiedFiles));
        EXPECT_EQ(Reasons(four.result, fourTarget), Reasons(one.result, oneTarget));
        EXPECT_EQ(Relative(four.result.createdFolders, fourTarget),
                  Relative(one.result.createdFolders, oneTarget));
        EXPECT_EQ(Relative(four.result.removedLeftovers, fourTarget),
                  Relative(one.result.removedLeftovers, oneTarget));
        EXPECT_EQ(four.result.keptFiles, one.result.keptFiles);
        EXPECT_EQ(four.result.stopped, one.result.stopped);
        EXPECT_EQ(four.result.notTried, one.result.notTried);
        EXPECT_EQ(four.observer.events, one.observer.events);
        if (stopAt == SIZE_MAX)
        {
            // What the comparison stands on: the copy did each of these things.
            EXPECT_EQ(one.result.keptFiles.size(), 3u);
            EXPECT_FALSE(one.result.removedLeftovers.empty());
            EXPECT_EQ(one.result.failures.size(), 5u);
            EXPECT_EQ(one.result.createdFolders.size(), 16u);
            EXPECT_EQ(ReadFile(fourTarget + "/.kept/d9/sub/f14"), "the user's d9/sub/f14");
            EXPECT_EQ(ReadFile(fourTarget + "/d11/sub/f14"), std::string(100 + 14 * 11, 'x'));
        }
        else
        {
            EXPECT_TRUE(one.result.stopped);
            EXPECT_EQ(one.result.notTried, ListTree(folder / "medium").files.size() - stopAt);
        }
    }
}

TEST(CopyWorkers, FilesAreCopiedAtOnceAndALargeFileTellsItsBytes)
{
    // A large first file and small ones after it: with several workers the small ones are written
    // while the large one is still being written, which one worker can never do.
    TempFolder folder;
    const std::string medium = folder / "medium";
    const std::uint64_t largeSize = 48ull * 1024 * 1024 + 12345;
    WriteFile(medium + "/a-large.bin", std::string(largeSize, 'L'));
    for (const char* name : {"b", "c", "d", "e", "f"})
        WriteFile(medium + "/" + name, name);

    for (const std::size_t workers : {std::size_t(1), std::size_t(4)})
    {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        CopyOptions options;
        options.workers = workers;
        const std::string target = folder / ("target" + std::to_string(workers));
        ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
        const platform::FileDescriptor targetFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Recorder observer;
        const CopyResult result = CopyListedFilesInto(ListTree(medium), medium,
                                                      CopyTarget{target, targetFd.Get(), {}}, &observer, options);
        ASSERT_EQ(result.copiedFiles.size(), 6u);
        ASSERT_EQ(observer.written.size(), 6u);
        const bool smallFirst = observer.written.front() != 0;
        EXPECT_EQ(smallFirst, workers > 1) << "the first file written: " << observer.written.front();

        // The large file's bytes: rising, never more than a MiB apart, the last its whole size.
        ASSERT_FALSE(observer.bytesOfFirst.empty());
        std::uint64_t before = 0;
        for (const std::uint64_t bytes : observer.bytesOfFirst)
        {
            EXPECT_GE(bytes, before);
            EXPECT_LE(bytes - before, 1024ull * 1024);
            before = bytes;
        }
        EXPECT_EQ(observer.bytesOfFirst.back(), largeSize);
    }
}

TEST(CopyWorkers, TheEnvironmentChoosesOnlyACountFromOneToSixtyFour)
{
    const char* saved = std::getenv("FERRULE_COPY_WORKERS");
    const std::string before = saved ? saved : "";
    const struct
    {
        const char* value;
        std::size_t count;
    } cases[] = {{"1", 1}, {"4", 4}, {"64", 64}, {"65", 0}, {"0", 0}, {"", 0}, {"3x", 0}, {"-2", 0}, {"two", 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("FERRULE_COPY_WORKERS=") + c.value);
        ::setenv("FERRULE_COPY_WORKERS", c.value, 1);
        EXPECT_EQ(platform::CopyWorkersFromEnvironment(), c.count);
        // What it asks for decides, whatever the medium.
        if (c.count != 0)
            EXPECT_EQ(platform::CopyWorkersFor("/"), c.count);
        else
            EXPECT_GE(platform::CopyWorkersFor("/"), 1u);
    }
    if (saved)
        ::setenv("FERRULE_COPY_WORKERS", before.c_str(), 1);
    else
        ::unsetenv("FERRULE_COPY_WORKERS");
}
