// JSON string literals of the tools' machine-readable output, which is printed to terminals too.
#include "platform/json_text.h"

#include <gtest/gtest.h>

using platform::JsonString;

TEST(JsonText, EveryControlIsEscapedAndTextPassesAsItIs)
{
    const struct
    {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"C0: ESC, CR, newline", "\x1B]0;t\x07\r\n", "\"\\u001b]0;t\\u0007\\u000d\\u000a\""},
        {"DEL", "a\x7F", "\"a\\u007f\""},
        {"C1: CSI, NEL and the ends of the range",
         "\xC2\x9B"
         "2K\xC2\x85\xC2\x80\xC2\x9F",
         "\"\\u009b2K\\u0085\\u0080\\u009f\""},
        {"no-break space, just past C1", "a\xC2\xA0", "\"a\xC2\xA0\""},
        {"accents and CJK", "caf\xC3\xA9 \xE4\xB8\xAD", "\"caf\xC3\xA9 \xE4\xB8\xAD\""},
    };
    for (const auto& c : cases)
    {
        // Names the case in any failure message, since the table shares one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonString(c.in), c.out);
    }
}
