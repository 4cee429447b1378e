// A medium 10,000 folders deep: the listing and the copy walk it without recursion and with a
// bounded number of descriptors, the paths longer than a program can open are named and not
// copied, and ferrule-check and ferrule-install agree on what is installed.
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deep_tree.h"
#include "engine/tree_copy.h"
#include "test_support.h"

using deep_tree::DeepMedium;
using test_support::RunAndCapture;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// Runs `work` on a thread with a stack of 512 KiB, so that a walk that recurses once per level
// runs out of stack within a few hundred levels, as it would at some thousands on a main thread.
void OnSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 512 * 1024), 0);
    pthread_t thread;
    auto run = [](void* argument) -> void*
    {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

// The highest descriptor open now.
int HighestOpenDescriptor()
{
    int highest = 2;
    DIR* dir = opendir("/proc/self/fd");
    while (const dirent* entry = dir ? readdir(dir) : nullptr)
        if (entry->d_name[0] != '.')
            highest = std::max(highest, std::atoi(entry->d_name));
    if (dir)
        closedir(dir);
    return highest;
}

std::set<std::string> Paths(const std::vector<std::string>& paths)
{
    return std::set<std::string>(paths.begin(), paths.end());
}

// What the listing and the copy name, and why: the entries of the medium whose path is too long.
std::map<std::string, std::string> NamedOf(const DeepMedium& medium)
{
    std::map<std::string, std::string> named;
    for (const auto& [path, folder] : medium.TooLong())
        named[path] = TooLongReason(path.size(), folder);
    return named;
}

std::map<std::string, std::string> Reasons(const std::vector<CopyFailure>& failures)
{
    std::map<std::string, std::string> reasons;
    for (const CopyFailure& failure : failures)
        reasons[failure.relativePath] = failure.reason;
    return reasons;
}
} // namespace

TEST(DeepTree, ListingAndCopyWalkEveryLevelWithBoundedDescriptors)
{
    TempFolder root;
    DeepMedium medium(root / "medium");
    deep_tree::OpenFileLimit limit; // raised to the hard limit; put back at the end

    TreeListing listing;
    OnSmallStack([&] { listing = ListTree(medium.Path()); });
    std::set<std::string> copyable;
    std::map<std::string, std::string> named;
    for (const TreeEntry& entry : listing.files)
        (entry.copyable ? (void)copyable.insert(entry.relativePath)
                        : (void)named.emplace(entry.relativePath, entry.reason));
    EXPECT_EQ(copyable, medium.Installable());
    EXPECT_EQ(named, NamedOf(medium));
    EXPECT_TRUE(listing.unreadableFolders.empty()) << listing.unreadableFolders.front().reason;
    // Every folder of the chain that is listed, once each: 2,048 levels below the root.
    EXPECT_EQ(listing.folders.size(), DeepMedium::kListedFolders);

    // With 64 descriptors to spare (the copy keeps at most 24 levels open on each side, and a
    // file or two), the same listing, and the whole copy.
    TempFolder target;
    const int targetFd = ::open(target.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(targetFd, 0);
    limit.LowerTo(HighestOpenDescriptor() + 64);
    TreeListing again;
    CopyResult result;
    OnSmallStack(
        [&]
        {
            again = ListTree(medium.Path());
            result = CopyListedFilesInto(listing, medium.Path(), {target.Path(), targetFd, {}}, nullptr);
        });
    limit.Raise();
    EXPECT_EQ(again.files.size(), listing.files.size());
    EXPECT_EQ(again.folders.size(), listing.folders.size());
    EXPECT_TRUE(again.unreadableFolders.empty()) << again.unreadableFolders.front().reason;
    EXPECT_EQ(Paths(std::vector<std::string>(result.copiedFiles)), medium.Installable());
    EXPECT_EQ(Reasons(result.failures), NamedOf(medium));
    // Each folder that receives a file made once: the deepest, 2,047 levels down, holds the file of
    // 4,095 bytes of path; the empty one below it is not made.
    EXPECT_EQ(result.createdFolders.size(), DeepMedium::kFoldersWithFiles);
    for (const std::string& file : medium.Installable())
    {
        SCOPED_TRACE(file.size());
        EXPECT_EQ(deep_tree::ReadBelow(targetFd, file), medium.Contents(file));
    }
    deep_tree::RemoveChain(targetFd, DeepMedium::kLevelName);
    ::close(targetFd);
}

TEST(DeepTree, CheckerAndInstallerAgreeOnADeepMedium)
{
    TempFolder root;
    DeepMedium medium(root / "medium");
    medium.AddConfig();
    // The tools run with as many descriptors as they may have, and a stack of 1 MiB, with the
    // menus and the desktop in the test's folder.
    const std::vector<std::string> limits = deep_tree::ToolPrefix(root.Path());
    auto run = [&](std::vector<std::string> argv)
    {
        argv.insert(argv.begin(), limits.begin(), limits.end());
        return RunAndCapture(argv);
    };

    const auto check = run({std::string(FERRULE_BINARY_DIR) + "/ferrule-check", medium.Path()});
    ASSERT_TRUE(check.exitStatus == 0 || check.exitStatus == 1 || check.exitStatus == 2) << check.output;
    // The checker names each file that is not installed, with the installer's reason, and finds
    // nothing wrong with the files that are, the one 4,095 bytes deep among them.
    for (const auto& [path, reason] : NamedOf(medium))
        EXPECT_NE(check.output.find(path + ": error: cannot be copied: " + reason), std::string::npos)
            << path.size() << "\n"
            << check.output.substr(0, 2000);
    for (const std::string& path : medium.Installable())
    {
        if (path.compare(0, 2, "d/") != 0)
            continue;
        EXPECT_EQ(check.output.find(path + ":"), std::string::npos) << path.size();
    }

    const std::string destination = root / "programs";
    const auto install = run({std::string(FERRULE_BINARY_DIR) + "/ferrule-install", "--medium", medium.Path(),
                              "--destination", destination, "--accept-license", "--quiet"});
    EXPECT_EQ(install.exitStatus, 1) << install.output.substr(0, 2000);
    for (const auto& [path, reason] : NamedOf(medium))
        EXPECT_NE(install.output.find(path + ": " + reason), std::string::npos)
            << path.size() << "\n"
            << install.output.substr(0, 2000);
    const int installed = ::open((destination + "/Deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(installed, 0);
    for (const std::string& file : medium.Installable())
    {
        SCOPED_TRACE(file.size());
        EXPECT_EQ(deep_tree::ReadBelow(installed, file), medium.Contents(file));
    }
    deep_tree::RemoveChain(installed, DeepMedium::kLevelName);
    ::close(installed);
}
