// The bounded chain of open folders: it keeps within its bound at any depth, and a level that it
// closed and opens again must be the folder it was.
#include "platform/folder_chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using platform::FolderChain;
using test_support::TempFolder;

namespace
{
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The levels "0/1/2/.../count-1" below `root`, made by path (they are short).
std::vector<std::string> MakeLevels(const std::string& root, std::size_t count)
{
    std::vector<std::string> levels;
    std::string path = root;
    for (std::size_t i = 0; i < count; ++i)
    {
        levels.push_back(std::to_string(i));
        path += "/" + levels.back();
        EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    }
    return levels;
}

std::string PathOf(const std::string& root, const std::vector<std::string>& levels, std::size_t depth)
{
    std::string path = root;
    for (std::size_t i = 0; i < depth; ++i)
        path += "/" + levels[i];
    return path;
}

// True when `fd` is the folder at `path`.
bool IsFolder(int fd, const std::string& path)
{
    struct stat opened, named;
    return fd >= 0 && ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

int EnterAll(FolderChain& chain, const std::vector<std::string>& levels, std::error_code* error,
             std::size_t* failed)
{
    return chain.Enter(
        levels,
        [&](int parent, std::size_t index, bool*)
        { return ::openat(parent, levels[index].c_str(), kFolderFlags); },
        error, failed);
}
} // namespace

TEST(FolderChain, KeepsWithinItsBoundAndReopensClosedLevelsOnTheWayUp)
{
    TempFolder root;
    const std::vector<std::string> levels = MakeLevels(root.Path(), 300);
    const int rootFd = ::open(root.Path().c_str(), kFolderFlags);
    ASSERT_GE(rootFd, 0);
    FolderChain chain(8);
    chain.SetRoot(rootFd);
    std::error_code error;
    std::size_t failed = 0;
    ASSERT_TRUE(IsFolder(EnterAll(chain, levels, &error, &failed), PathOf(root.Path(), levels, 300)));
    EXPECT_LE(chain.OpenCount(), 8u);
    // Up one level at a time, and down again from halfway: each level is the folder at its path.
    for (std::size_t depth = 300; depth-- > 0;)
    {
        SCOPED_TRACE(depth);
        chain.Truncate(depth);
        ASSERT_TRUE(IsFolder(chain.Deepest(&error), PathOf(root.Path(), levels, depth))) << error.message();
        EXPECT_LE(chain.OpenCount(), 8u);
    }
    const std::vector<std::string> half(levels.begin(), levels.begin() + 150);
    EXPECT_TRUE(IsFolder(EnterAll(chain, half, &error, &failed), PathOf(root.Path(), levels, 150)));
    ::close(rootFd);
}

TEST(FolderChain, AClosedLevelThatChangedIsRefused)
{
    const struct
    {
        const char* name;
        bool link;                           // a symbolic link in the level's place, else another folder
        std::vector<std::error_code> errors; // the kernel may tell a link by either
    } cases[] = {
        {"another folder of the same name", false, {platform::FolderChangedError()}},
        {"a symbolic link to the folder",
         true,
         {std::error_code(ELOOP, std::generic_category()),
          std::error_code(ENOTDIR, std::generic_category())}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder root;
        const std::vector<std::string> levels = MakeLevels(root.Path(), 40);
        const int rootFd = ::open(root.Path().c_str(), kFolderFlags);
        ASSERT_GE(rootFd, 0);
        // Two descriptors: the deepest level and one above it, the first, stay open.
        FolderChain chain(2);
        chain.SetRoot(rootFd);
        std::error_code error;
        std::size_t failed = 0;
        ASSERT_GE(EnterAll(chain, levels, &error, &failed), 0);
        // Level 10 was closed long ago; it is moved away and something else takes its name. The
        // walk back down to level 20 passes it.
        const std::string level = PathOf(root.Path(), levels, 10);
        ASSERT_EQ(::rename(level.c_str(), (root / "moved").c_str()), 0);
        ASSERT_EQ(c.link ? ::symlink((root / "moved").c_str(), level.c_str()) : ::mkdir(level.c_str(), 0755),
                  0);
        chain.Truncate(20);
        EXPECT_EQ(chain.Deepest(&error, &failed), -1);
        EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), error), c.errors.end()) << error.message();
        EXPECT_EQ(failed, 10u);
        EXPECT_EQ(chain.Depth(), 9u);
        ::close(rootFd);
    }
}
