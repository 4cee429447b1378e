// Opening a place by its path with or without following a link at its last level, listing a folder
// through its own descriptor, and reading a symbolic link by its path.
#include "platform/file_system.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using test_support::TempFolder;

namespace
{
// A symbolic link that is not followed: open(2) says ELOOP, or ENOTDIR when a folder was asked for.
constexpr int kRefusedLink = -1;

// What a child that lists a folder as another user tells by its exit status.
enum ListedAs
{
    kListed = 0,
    kListingFailed = 1,
    kOtherNames = 2,
    kNotReached = 3, ///< the fixture cannot be opened by that user: nothing was tried
};

// Opens `folder` and lists it with ListFolder, as the current user.
int ListAsCurrentUser(const std::string& folder)
{
    std::error_code error;
    const platform::FileDescriptor fd = platform::OpenPath(folder, platform::OpenAs::Folder, &error);
    if (!fd.Valid())
        return kNotReached;
    std::vector<platform::FolderEntry> entries;
    if (platform::ListFolder(fd.Get(), &entries))
        return kListingFailed;
    return entries.size() == 1 && entries[0].name == "a" ? kListed : kOtherNames;
}
} // namespace

TEST(FileSystemPath, OpenPathFollowsALinkAtTheLastLevelOnlyWhenAsked)
{
    TempFolder root;
    test_support::WriteFile(root / "folder/file", "x");
    ASSERT_EQ(::symlink((root / "folder").c_str(), (root / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink((root / "folder/file").c_str(), (root / "to-file").c_str()), 0);
    const struct
    {
        std::string path;
        platform::Links last;
        int error; ///< 0: it opens, as the folder `folder`; kRefusedLink: ELOOP or ENOTDIR
    } cases[] = {
        {root / "folder", platform::Links::Refuse, 0},
        {root / "to-folder", platform::Links::Follow, 0},
        // The levels before the last are followed either way.
        {root / "to-folder/.", platform::Links::Refuse, 0},
        {root / "to-folder", platform::Links::Refuse, kRefusedLink},
        {root / "to-file", platform::Links::Refuse, kRefusedLink},
        {root / "to-file", platform::Links::Follow, ENOTDIR},
        {root / "missing", platform::Links::Follow, ENOENT},
    };
    platform::FileStatus folder;
    ASSERT_FALSE(platform::StatusOfPath(root / "folder", &folder, false));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path + (c.last == platform::Links::Refuse ? " (refusing a link)" : " (following)"));
        std::error_code error;
        const platform::FileDescriptor fd =
            platform::OpenPath(c.path, platform::OpenAs::Folder, c.last, &error);
        if (c.error == kRefusedLink)
            EXPECT_TRUE(error.value() == ELOOP || error.value() == ENOTDIR) << error.message();
        else
            EXPECT_EQ(error.value(), c.error) << error.message();
        EXPECT_EQ(fd.Valid(), c.error == 0);
        platform::FileStatus opened;
        if (fd.Valid())
        {
            ASSERT_FALSE(platform::StatusOf(fd.Get(), &opened));
            EXPECT_EQ(opened.identity, folder.identity);
        }
    }
}

TEST(FileSystemPath, ReadLinkPathGivesTheTargetAsWritten)
{
    TempFolder root;
    const std::string longTarget = "../" + std::string(3000, 'n') + "/x"; // beyond a first buffer
    for (const std::string& target : {std::string("relative/target"), root / "absolute", longTarget})
    {
        SCOPED_TRACE(target.substr(0, 40));
        ASSERT_TRUE(::unlink((root / "link").c_str()) == 0 || errno == ENOENT);
        ASSERT_EQ(::symlink(target.c_str(), (root / "link").c_str()), 0);
        std::string read;
        EXPECT_FALSE(platform::ReadLinkPath(root / "link", &read));
        EXPECT_EQ(read, target);
    }
    std::string read;
    EXPECT_EQ(platform::ReadLinkPath(root / "missing", &read).value(), ENOENT);
    test_support::WriteFile(root / "file", "x");
    EXPECT_EQ(platform::ReadLinkPath(root / "file", &read).value(), EINVAL);
}

// A folder that its user may read but not search (mode 0444) is listed through its descriptor:
// reopening it by "." would need the right to search it.
TEST(FileSystemPath, ListFolderListsAFolderThatMayBeReadButNotSearched)
{
    TempFolder root;
    test_support::WriteFile(root / "d/a", "x");
    ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root / "d").c_str(), 0444), 0);
    int status = 0;
    if (platform::RunningAsRoot())
    {
        // Root may search any folder: the listing is made by an ordinary user.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            const gid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(kNotReached);
            ::_exit(ListAsCurrentUser(root / "d"));
        }
        int waited = 0;
        ASSERT_EQ(::waitpid(child, &waited, 0), child);
        ASSERT_TRUE(WIFEXITED(waited));
        status = WEXITSTATUS(waited);
    }
    else
        status = ListAsCurrentUser(root / "d");
    ::chmod((root / "d").c_str(), 0755);
    if (status == kNotReached)
        GTEST_SKIP() << "the temporary folder cannot be reached by the user that lists it";
    EXPECT_EQ(status, kListed);
}
