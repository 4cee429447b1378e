// Folder creation, atomic writes and modes, on a temporary folder.
#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "test_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::ScopedUmask;
using test_support::TempFolder;
using test_support::TempNames;
using test_support::WriteFile;

namespace
{
// lstat reports the link itself and not its target, and 07777 keeps the permission, setuid, setgid
// and sticky bits while dropping the type; a failed lstat gives 0.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// stat follows links, so a link to a folder counts as a folder, which the "link to a folder" case
// relies on.
bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Success is an error value of 0. Only one level is made, so a missing parent is ENOENT. An
// existing folder, or a link to one, succeeds rather than giving EEXIST, while a file at the name
// gives EEXIST.
TEST(FileOps, MakeDirectoryMakesOneLevel)
{
    TempFolder folder;
    WriteFile(folder / "file", "x");
    ASSERT_EQ(::mkdir((folder / "real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("real", (folder / "link").c_str()), 0);
    const struct
    {
        const char* name;
        std::string path;
        int expectedErrno;
    } cases[] = {
        {"new folder", folder / "new", 0},
        {"existing folder", folder / "real", 0},
        {"link to a folder", folder / "link", 0},
        {"existing file", folder / "file", EEXIST},
        {"missing parent", folder / "missing/child", ENOENT},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::MakeDirectory(c.path).value(), c.expectedErrno);
        if (c.expectedErrno == 0)
        {
            // Only a successful case is checked to have left a folder at the path.
            EXPECT_TRUE(IsDirectory(c.path));
        }
    }
}

// The cases run in order on one folder, so "all levels exist" depends on the first case having
// made a/b. The created list names only the levels made by this call, from the top down.
TEST(FileOps, MakeDirectoriesReportsTheLevelsItCreated)
{
    TempFolder folder;
    const std::string base = folder.Path();
    WriteFile(folder / "file", "x");
    ASSERT_EQ(::mkdir((folder / "have").c_str(), 0755), 0);
    // "a file as a level" still reports q and q/r, because they were made before ".." led to the
    // file and the walk failed with ENOTDIR. The doubled separators survive in the reported path,
    // but the trailing one does not.
    const struct
    {
        const char* name;
        std::string path;
        int expectedErrno;
        std::vector<std::string> created;
    } cases[] = {
        {"three new levels", base + "/a/b/c", 0, {base + "/a", base + "/a/b", base + "/a/b/c"}},
        {"all levels exist", base + "/a/b", 0, {}},
        {"below an existing level", base + "/have/x", 0, {base + "/have/x"}},
        {"trailing and doubled separators", base + "//have//y/", 0, {base + "//have//y"}},
        {"a file in the way", base + "/file/q", ENOTDIR, {}},
        {"a file as a level", base + "/q/r/../../file/s", ENOTDIR, {base + "/q", base + "/q/r"}},
        {"empty path", "", ENOENT, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> created;
        EXPECT_EQ(platform::MakeDirectories(c.path, &created).value(), c.expectedErrno);
        EXPECT_EQ(created, c.created);
        if (c.expectedErrno == 0)
        {
            EXPECT_TRUE(IsDirectory(c.path));
        }
    }
}

// Success is an error code that tests false. The mode is set exactly, and a new file is renamed
// over the name, so even a read-only 0444 file is replaced and ends up with a new inode.
TEST(FileOps, WriteFileAtomicallyCreatesAndReplaces)
{
    TempFolder folder;
    // A umask of 077 would strip the group and other bits of 0755 if it applied.
    ScopedUmask umask(077);
    const std::string path = folder / "entry";

    ASSERT_FALSE(platform::WriteFileAtomically(path, "first", 0755));
    EXPECT_EQ(ReadFile(path), "first");
    EXPECT_EQ(ModeOf(path), 0755u) << "the mode is exact, the umask does not apply";

    WriteFile(path, "old", 0444);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The length constructor keeps the embedded NUL; a constructor taking a C string would stop at
    // "se".
    ASSERT_FALSE(platform::WriteFileAtomically(path, std::string("se\0cond", 7), 0640));
    EXPECT_EQ(ReadFile(path), std::string("se\0cond", 7));
    EXPECT_EQ(ModeOf(path), 0640u);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "a new file is renamed over the old name";
    // TempNames lists the temporary files that a write could leave behind, and there must be none.
    EXPECT_TRUE(TempNames(folder.Path()).empty());
}

TEST(FileOps, WriteFileAtomicallyReplacesALinkNotItsTarget)
{
    TempFolder folder;
    WriteFile(folder / "target", "keep");
    ASSERT_EQ(::symlink("target", (folder / "link").c_str()), 0);
    // The rename replaces the link at the name, so the file the link pointed to keeps its text.
    ASSERT_FALSE(platform::WriteFileAtomically(folder / "link", "new", 0644));
    EXPECT_EQ(ReadFile(folder / "target"), "keep");
    struct stat st;
    ASSERT_EQ(::lstat((folder / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(folder / "link"), "new");
}

// leftoverFolder is where the temporary file would have been made, and each failure must leave it
// with no temporary names.
TEST(FileOps, WriteFileAtomicallyFailsLeavingNothingBehind)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "dir").c_str(), 0755), 0);
    WriteFile(folder / "dir/inside", "x");
    const struct
    {
        const char* name;
        std::string path;
        int expectedErrno;
        std::string leftoverFolder;
    } cases[] = {
        {"missing folder", folder / "missing/entry", ENOENT, folder.Path()},
        {"a folder at the name", folder / "dir", EISDIR, folder.Path()},
        {"a file as the folder", folder / "dir/inside/entry", ENOTDIR, folder / "dir"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::WriteFileAtomically(c.path, "data", 0644).value(), c.expectedErrno);
        EXPECT_TRUE(TempNames(c.leftoverFolder).empty());
    }
    // The folder at the name and the file inside it are untouched by the EISDIR and ENOTDIR
    // failures.
    EXPECT_TRUE(IsDirectory(folder / "dir"));
    EXPECT_EQ(ReadFile(folder / "dir/inside"), "x");
}

TEST(FileOps, TheUmaskIsReadWithoutChangingIt)
{
    // A mask of 0 is included, so a reader that returned 0 on failure would not pass every case.
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077), mode_t(0)})
    {
        SCOPED_TRACE(mask);
        ScopedUmask umask(mask);
        EXPECT_EQ(platform::CurrentUmask(), mask);
        // The second read would differ if the first had left a changed mask behind.
        EXPECT_EQ(platform::CurrentUmask(), mask) << "reading the umask must not change it";
    }
}

// Each name is resolved against the parent's descriptor. An existing folder opens with made false,
// links are refused with LinkNotFollowedError whether or not they dangle, a file gives ENOTDIR,
// and a name with a missing level gives ENOENT.
TEST(FileOps, MakeFolderAtNeverFollowsALink)
{
    TempFolder folder;
    WriteFile(folder / "file", "x");
    ASSERT_EQ(::mkdir((folder / "existing").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("elsewhere", (folder / "link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (folder / "dangling").c_str()), 0);
    const platform::FileDescriptor parent(::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(parent.Get(), 0);
    const struct
    {
        const char* name;
        bool opens;
        bool made;
        std::error_code error;
    } cases[] = {
        {"new", true, true, {}},
        {"existing", true, false, {}},
        {"link", false, false, platform::LinkNotFollowedError()},
        {"dangling", false, false, platform::LinkNotFollowedError()},
        {"file", false, false, std::error_code(ENOTDIR, std::generic_category())},
        {"missing/level", false, false, std::error_code(ENOENT, std::generic_category())},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const platform::FolderAt made = platform::MakeFolderAt(parent.Get(), c.name);
        // The guard closes any descriptor a case opened, at the end of each iteration.
        const platform::FileDescriptor guard(made.fd);
        EXPECT_EQ(made.fd >= 0, c.opens);
        EXPECT_EQ(made.made, c.made);
        EXPECT_EQ(made.error, c.error) << made.error.message();
    }
    EXPECT_TRUE(IsDirectory(folder / "new"));
    EXPECT_FALSE(Exists(folder / "nowhere")) << "nothing is made where a dangling link leads";
    EXPECT_EQ(platform::LinkNotFollowedError().message(), "a symbolic link, not followed");
    EXPECT_EQ(platform::DescribeFailure("cannot create folder", "/t/bin", platform::LinkNotFollowedError()),
              "cannot create folder /t/bin: a symbolic link, not followed");
}

// The name is resolved against the descriptor, not the path. After the folder moves and a link to
// decoy takes its place, the write still lands in moved, and the link at record is replaced rather
// than written through.
TEST(FileOps, WriteFileAtomicallyAtWritesIntoTheFolderItHolds)
{
    TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "T").c_str(), 0755), 0);
    const platform::FileDescriptor target(::open((folder / "T").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(target.Get(), 0);
    // The folder is moved and a link put in its place: the write goes where the descriptor is.
    ASSERT_EQ(::rename((folder / "T").c_str(), (folder / "moved").c_str()), 0);
    ASSERT_EQ(::mkdir((folder / "decoy").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("decoy", (folder / "T").c_str()), 0);
    WriteFile(folder / "victim", "keep", 0600);
    ASSERT_EQ(::symlink((folder / "victim").c_str(), (folder / "moved/record").c_str()), 0);

    ASSERT_FALSE(platform::WriteFileAtomicallyAt(target.Get(), "record", "new", 0644));
    EXPECT_EQ(ReadFile(folder / "moved/record"), "new");
    EXPECT_EQ(ModeOf(folder / "moved/record"), 0644u);
    EXPECT_EQ(ReadFile(folder / "victim"), "keep") << "a link at the name is replaced, not written through";
    EXPECT_FALSE(Exists(folder / "decoy/record"));
    EXPECT_TRUE(TempNames(folder / "moved").empty());

    ASSERT_EQ(::mkdir((folder / "moved/dir").c_str(), 0755), 0);
    WriteFile(folder / "moved/dir/inside", "x");
    // A folder at the name makes the write fail, which shows as a true error code, and no
    // temporary file is left behind.
    EXPECT_TRUE(platform::WriteFileAtomicallyAt(target.Get(), "dir", "data", 0644));
    EXPECT_TRUE(TempNames(folder / "moved").empty());
}

TEST(FileOps, ThePathOfADescriptorTellsWhereItLies)
{
    TempFolder folder;
    WriteFile(folder / "inside/file", "x");
    ASSERT_EQ(::symlink((folder / "inside").c_str(), (folder / "link").c_str()), 0);
    // O_PATH reaches the file through the link without opening it for reading.
    const platform::FileDescriptor reached(::open((folder / "link/file").c_str(), O_PATH | O_CLOEXEC));
    ASSERT_GE(reached.Get(), 0);
    std::string path;
    // When /proc cannot report the path, the test is skipped rather than failed.
    if (!platform::PathOfDescriptor(reached.Get(), &path))
        GTEST_SKIP() << "/proc cannot tell";
    EXPECT_EQ(path, folder / "inside/file") << "the kernel's path has no link in it";

    // IsSameOrBelow compares whole components: "/media/cdrom/a" shares the text "/media/cd" but is
    // not below it, "/" holds every path, and an empty path lies below nothing.
    const struct
    {
        const char* path;
        const char* folder;
        bool below;
    } cases[] = {
        {"/media/cd", "/media/cd", true},
        {"/media/cd/a/b", "/media/cd", true},
        {"/media/cdrom/a", "/media/cd", false},
        {"/media", "/media/cd", false},
        {"/etc/shadow", "/media/cd", false},
        {"/anything", "/", true},
        {"", "/media/cd", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
        EXPECT_EQ(platform::IsSameOrBelow(c.path, c.folder), c.below);
    }
}

TEST(FileOps, FailuresNameTheFileAndTheReason)
{
    // The format is the action, then the path unquoted even with spaces, then the system message
    // for the error code.
    EXPECT_EQ(
        platform::DescribeFailure("cannot open", "/m/a b", std::error_code(ENOENT, std::generic_category())),
        "cannot open /m/a b: No such file or directory");
}
