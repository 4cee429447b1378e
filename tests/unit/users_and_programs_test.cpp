// The seam's user names and its check of whether a program may be run, on a temporary folder.
#include "platform/file_system.h"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_support.h"

using test_support::TempFolder;
using test_support::WriteFile;

TEST(UsersAndPrograms, UserNameGivesTheDatabaseNameOrNothing)
{
    EXPECT_EQ(platform::UserName(0), "root");
    // No account has this number: the name is empty, not a number or a stale name.
    EXPECT_EQ(platform::UserName(4000000000u), "");
}

TEST(UsersAndPrograms, CheckRunnablePathNeedsAnExecuteBitAndFollowsLinks)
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
