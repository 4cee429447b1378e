// Path rules: configuration paths, trailing separators and the cut at the last separator.
#include "platform/path_rules.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(PathRules, ConfigPathsTurnBackslashesIntoSlashes)
{
    EXPECT_EQ(FromConfigPath("bin\\tool"), "bin/tool");
    EXPECT_EQ(FromConfigPath("Vendor\\Suite\\"), "Vendor/Suite/");
    EXPECT_EQ(FromConfigPath("plain"), "plain");
    EXPECT_EQ(FromConfigPath(""), "");
}

TEST(PathRules, TrailingSeparatorIsAddedOnce)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"", "/"}, {"/", "/"}, {"/opt", "/opt/"}, {"/opt/", "/opt/"}, {"rel", "rel/"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(EnsureTrailingSeparator(c.in), c.out);
    }
}

TEST(PathRules, CutAtLastSeparator)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"/opt/App/bin/tool", "/opt/App/bin"}, {"/tool", ""}, {"tool", "tool"}, {"/opt/App/", "/opt/App"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CutAtLastSeparator(c.in), c.out);
    }
}
