// The path rules that differ on Windows: which paths are absolute, and the text shown of a path.
#include "platform/path_rules.h"

#include <gtest/gtest.h>

// A path is absolute if it has a letter, a colon and a separator of either kind, or if it begins
// with two separators in any mix. 'C:' and 'C:relative' depend on the drive's current folder, and
// a single leading slash depends on the current drive, so none of these is absolute.
TEST(PathRulesOnWindows, AbsolutePathsHaveADriveAndASeparatorOrAreUnc)
{
    const struct
    {
        const char* path;
        bool absolute;
    } cases[] = {
        {"C:/Users/me", true},   {"c:\\Users", true},   {"Z:/", true},     {"//server/share/x", true},
        {"\\\\server\\share", true}, {"/\\server", true}, {"C:", false},   {"C:relative", false},
        {"/rooted/on/the/drive", false}, {"relative/path", false}, {"", false}, {"1:/x", false},
        {":/x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(PathRulesOnWindows, PathsAreShownWithBackslashes)
{
    // Every forward slash becomes a backslash, while backslashes that are already there and every
    // other byte stay as they are.
    EXPECT_EQ(platform::NativePathText("C:/Program Files/App/app.exe"), "C:\\Program Files\\App\\app.exe");
    EXPECT_EQ(platform::NativePathText("//server/share/caf\xc3\xa9"), "\\\\server\\share\\caf\xc3\xa9");
    EXPECT_EQ(platform::NativePathText("already\\native"), "already\\native");
    EXPECT_EQ(platform::NativePathText(""), "");
}
