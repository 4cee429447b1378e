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

// The form in which the installer and the checker look a configured path up in the listing.
TEST(PathRules, ListedPathsKeepOnlyTheNamedLevels)
{
    const struct
    {
        const char* configPath;
        const char* listed;
    } cases[] = {
        {"bin\\tool", "bin/tool"},
        {".\\bin\\.\\tool", "bin/tool"},
        {"bin//tool/", "bin/tool"},
        {"/bin/tool", "bin/tool"},
        {"..\\up", "../up"},
        {".", ""},
        {"", ""},
        {"a b\\c.d", "a b/c.d"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListedPath(c.configPath), c.listed) << c.configPath;
    EXPECT_EQ(NamedLevels("./a//b/."), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(NamedLevels("").empty());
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

TEST(PathRules, DisplayNameShowsEveryByteOnOneLine)
{
    const struct
    {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "bin/hello", "bin/hello"},
        {"valid UTF-8", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"invalid byte", "a\xFF" "b", "a\\xFFb"},
        {"truncated sequence", "a\xC3", "a\\xC3"},
        {"overlong encoding", "\xC0\xAF", "\\xC0\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"newline and tab", "two\nlines\t", "two\\x0Alines\\x09"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayName(c.in), c.out);
    }
}
