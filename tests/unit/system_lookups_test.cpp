// The seam's look-ups of the system: user names, whether a program may be run, and paths resolved,
// on a temporary folder.
#include "platform/file_system.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_support.h"

using test_support::TempFolder;
using test_support::WriteFile;

TEST(SystemLookups, UserNameGivesTheDatabaseNameOrNothing)
{
    EXPECT_EQ(platform::UserName(0), "root");
    // No account has this number: the name is empty, not a number or a stale name.
    EXPECT_EQ(platform::UserName(4000000000u), "");
}

TEST(SystemLookups, CheckRunnablePathNeedsAnExecuteBitAndFollowsLinks)
{
    TempFolder folder;
    const std::string program = folder.Path() + "/program";
    const std::string text = folder.Path() + "/text";
    WriteFile(program, "#!/bin/sh\n", 0755);
    WriteFile(text, "words\n", 0644);
    std::filesystem::create_symlink(program, folder.Path() + "/to-program");
    std::filesystem::create_symlink(text, folder.Path() + "/to-text");
    const struct
    {
        std::string path;
        int expected; // 0: may be run
    } cases[] = {
        {program, 0},
        {folder.Path() + "/to-program", 0},
        // Even root may run only a file with an execute bit.
        {text, EACCES},
        {folder.Path() + "/to-text", EACCES},
        {folder.Path() + "/missing", ENOENT},
        {text + "/below", ENOTDIR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::CheckRunnablePath(c.path).value(), c.expected) << c.path;
}

TEST(SystemLookups, ResolvePathGivesTheRealPathOfWhatExists)
{
    TempFolder folder;
    const std::string real = folder.Path() + "/real";
    WriteFile(real + "/file", "x", 0644);
    std::filesystem::create_symlink(real, folder.Path() + "/link");
    const struct
    {
        std::string path;
        std::string expected; // empty: not resolved
        int error;
    } cases[] = {
        {folder.Path() + "/link", real, 0},
        {folder.Path() + "/link/./file", real + "/file", 0},
        {folder.Path() + "/link/../link/file", real + "/file", 0},
        {folder.Path() + "//real/", real, 0},
        {folder.Path() + "/link/missing", "", ENOENT},
        {folder.Path() + "/link/file/below", "", ENOTDIR},
    };
    for (const auto& c : cases)
    {
        std::string resolved = "untouched";
        const std::error_code error = platform::ResolvePath(c.path, &resolved);
        EXPECT_EQ(error.value(), c.error) << c.path;
        EXPECT_EQ(resolved, c.error == 0 ? c.expected : std::string("untouched")) << c.path;
    }
}
