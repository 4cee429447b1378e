// The volume label of a medium's ISO 9660 image: only the characters the format allows, at most
// 32 of them, whatever AppName holds.
#include "check/volume_label.h"

#include <string>

#include <gtest/gtest.h>

TEST(IsoVolumeLabel, KeepsWhatTheFormatAllowsAndCutsToItsLength)
{
    // Each case pairs an AppName with the exact label expected, and `what` names the case in any
    // failure. For example, in "a separator at the cut is dropped", 31 c's and " d" map to 31 C's,
    // "_" and "D", which is 33 characters; cutting to 32 leaves a trailing "_", so the label is
    // the 31 C's alone.
    const struct
    {
        const char* what;
        std::string appName;
        std::string label;
    } cases[] = {
        {"a plain name", "Hello", "HELLO"},
        {"already a label", "HELLO_2", "HELLO_2"},
        {"blanks and punctuation", "Hello World! (2nd ed.)", "HELLO_WORLD_2ND_ED"},
        {"runs of separators, underscores among them", "a - _ - b__c", "A_B_C"},
        {"separators at both ends", "  ..Tool..  ", "TOOL"},
        {"a letter outside ASCII is one character", "Caf\xC3\xA9 Cr\xC3\xA8me", "CAF_CR_ME"},
        {"four-byte characters", "\xF0\x9F\x93\x80 Disc \xF0\x9F\x93\x80", "DISC"},
        {"bytes that are not UTF-8",
         std::string("ab\xFF\xFE"
                     "cd\xC3"),
         "AB_CD"},
        {"a cut sequence before a letter", std::string("x\xE2\x98y"), "X_Y"},
        {"nothing a label can hold", "\xE6\x97\xA5\xE6\x9C\xAC", "MEDIUM"},
        {"empty", "", "MEDIUM"},
        {"only separators", " -_- ", "MEDIUM"},
        {"exactly 32", std::string(32, 'a'), std::string(32, 'A')},
        {"longer than 32", std::string(40, 'b'), std::string(32, 'B')},
        {"a separator at the cut is dropped", std::string(31, 'c') + " d", std::string(31, 'C')},
        {"a separator just before the cut stays inside", std::string(30, 'e') + " f",
         std::string(30, 'E') + "_F"},
        {"a long name of words", "The Quite Extraordinarily Long Application Name",
         "THE_QUITE_EXTRAORDINARILY_LONG_A"},
        {"quotes, dollars and newlines", "a\"$b`\nc'd", "A_B_C_D"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string label = check::IsoVolumeLabel(c.appName);
        EXPECT_EQ(label, c.label);
        // Besides the exact match, every label must also keep the format's general rules: no
        // longer than kIsoVolumeLabelLength, only upper-case ASCII letters, digits and
        // underscores, and no underscore at either end.
        EXPECT_LE(label.size(), check::kIsoVolumeLabelLength);
        EXPECT_EQ(label.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos);
        // No case expects an empty label, because names with nothing usable fall back to "MEDIUM".
        // So front() and back() always have a character to read.
        EXPECT_NE(label.front(), '_');
        EXPECT_NE(label.back(), '_');
    }
}
