// Path rules: configuration paths, trailing separators and the cut at the last separator.
#include "platform/path_rules.h"

#include <gtest/gtest.h>

using namespace platform;

// Each "\\" in the source is one backslash; FromConfigPath turns every backslash into a slash and
// changes nothing else, so a trailing separator and the empty string both survive.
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
    // ListedPath drops "." levels and doubled, leading and trailing separators, so "/bin/tool" and
    // "bin//tool/" both give "bin/tool". A ".." stays a named level, and "." gives the empty path.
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
    // NamedLevels drops empty and "." levels, so "./a//b/." gives two levels and the empty path
    // gives none.
    EXPECT_EQ(NamedLevels("./a//b/."), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(NamedLevels("").empty());
}

// A separator is appended only when the path does not already end in one; the empty path becomes
// "/".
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

// The last separator and everything after it are cut. "/tool" gives the empty string rather than
// "/", and a path without a separator comes back whole.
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

// Well-formed UTF-8 is kept, and any other byte becomes \xHH in upper-case hex. Overlong forms and
// surrogates count as ill-formed, so each of their bytes is escaped, as is the lead byte of a cut
// sequence.
TEST(PathRules, DisplayNameShowsEveryByteOnOneLine)
{
    const struct
    {
        const char* name;
        // Literals are split, as in "a\xFF" "b", because a C++ hex escape takes every hex digit
        // after it; "\xFFb" would be read as one escape.
        std::string in;
        std::string out;
    } cases[] = {
        {"plain", "bin/hello", "bin/hello"},
        {"valid UTF-8", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {"invalid byte",
         "a\xFF"
         "b",
         "a\\xFFb"},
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

// What reaches a terminal: every control that a terminal obeys (erasing, moving back, retitling
// the window, writing the clipboard) is shown, in one form; text in any script passes as it is.
TEST(PathRules, DisplayTextShowsEveryTerminalControl)
{
    // All three forms escape C0 controls, DEL and ill-formed bytes alike. The no-break space, the
    // first character past C1, passes unchanged.
    const struct
    {
        const char* name;
        std::string in;
        std::string line;  // TextForm::Line, as DisplayName shows it
        std::string lines; // TextForm::Lines, for a licence
        std::string json;  // TextForm::JsonLine, for JsonString
    } cases[] = {
        {"ESC: erase the line, set the title, write the clipboard",
         "free\x1B[2K\x1B]0;owned\x07\x1B]52;c;eA==\x07",
         "free\\x1B[2K\\x1B]0;owned\\x07\\x1B]52;c;eA==\\x07",
         "free\\x1B[2K\\x1B]0;owned\\x07\\x1B]52;c;eA==\\x07",
         "free\\x1B[2K\\x1B]0;owned\\x07\\x1B]52;c;eA==\\x07"},
        {"CR: back to the start of the line", "all yours\rMIT", "all yours\\x0DMIT", "all yours\\x0DMIT",
         "all yours\\x0DMIT"},
        {"BEL, backspace, vertical tab, form feed", "\x07\x08\x0B\x0C", "\\x07\\x08\\x0B\\x0C",
         "\\x07\\x08\\x0B\\x0C", "\\x07\\x08\\x0B\\x0C"},
        {"first and last C0", "\x01z\x1F", "\\x01z\\x1F", "\\x01z\\x1F", "\\x01z\\x1F"},
        {"DEL", "a\x7F", "a\\x7F", "a\\x7F", "a\\x7F"},
        {"C1 as UTF-8: CSI, OSC, NEL and the ends of the range",
         "\xC2\x9B"
         "2K\xC2\x9D"
         "0;t\xC2\x85\xC2\x80\xC2\x9F",
         "\\xC2\\x9B2K\\xC2\\x9D0;t\\xC2\\x85\\xC2\\x80\\xC2\\x9F",
         "\\xC2\\x9B2K\\xC2\\x9D0;t\\xC2\\x85\\xC2\\x80\\xC2\\x9F",
         "\xC2\x9B"
         "2K\xC2\x9D"
         "0;t\xC2\x85\xC2\x80\xC2\x9F"},
        {"C1 bytes that are not UTF-8",
         "\x9B"
         "2K",
         "\\x9B2K", "\\x9B2K", "\\x9B2K"},
        {"invalid bytes", "a\xFF\xC3", "a\\xFF\\xC3", "a\\xFF\\xC3", "a\\xFF\\xC3"},
        {"no-break space, just past C1",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"accents, CJK and emoji", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80"},
        {"newline and tab: kept only in a text of lines", "one\n\ttwo", "one\\x0A\\x09two", "one\n\ttwo",
         "one\\x0A\\x09two"},
        {"a backslash is kept", "a\\x1B", "a\\x1B", "a\\x1B", "a\\x1B"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayText(c.in, TextForm::Line), c.line);
        EXPECT_EQ(DisplayName(c.in), c.line);
        // Lines keeps only newline and tab raw. CR is still escaped, so "all yours\rMIT" cannot
        // return to the start of its line.
        EXPECT_EQ(DisplayText(c.in, TextForm::Lines), c.lines);
        // JsonLine passes C1 controls encoded as UTF-8, C2 80 to C2 9F, unchanged, while the other
        // two forms escape each of their bytes. A lone byte such as 9B is ill-formed and is
        // escaped in all three.
        EXPECT_EQ(DisplayText(c.in, TextForm::JsonLine), c.json);
        // What is shown once is shown the same again: a message built of shown parts can be shown
        // whole.
        EXPECT_EQ(DisplayText(c.line, TextForm::Line), c.line);
        EXPECT_EQ(DisplayText(c.lines, TextForm::Lines), c.lines);
    }
}
