// The command line written from an argument vector is split back into the same vector by
// CommandLineToArgvW, the rules of the C runtime that started programs use.
#include "platform/win/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
// Returns an empty vector when CommandLineToArgvW fails, so the size check below fails the case
// instead of reading a null array.
std::vector<std::wstring> Split(const std::wstring& line)
{
    int count = 0;
    wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> arguments;
    if (split == nullptr)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(split[i]);
    // The strings are copied into the vector first, since CommandLineToArgvW returns them in the
    // one block that LocalFree releases.
    LocalFree(split);
    return arguments;
}
} // namespace

TEST(CommandLine, SplitsBackIntoTheSameArguments)
{
    const struct
    {
        const char* what;
        std::wstring argument;
        // The exact text QuotedArgument must give: "C:\my dir\" has its trailing backslash doubled
        // so it cannot escape the closing quote, while "C:\dir\" has no space and stays unquoted.
        std::wstring quoted;
    } cases[] = {
        {"plain", L"plain", L"plain"},
        {"empty", L"", L"\"\""},
        {"a space", L"two words", L"\"two words\""},
        {"a tab", L"a\tb", L"\"a\tb\""},
        {"a quote", L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {"backslashes inside", L"C:\\Program Files\\app", L"\"C:\\Program Files\\app\""},
        {"backslashes before a quote", L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
        {"a trailing backslash with a space", L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
        {"a trailing backslash alone", L"C:\\dir\\", L"C:\\dir\\"},
        {"only a quote", L"\"", L"\"\\\"\""},
        {"beyond the BMP", L"caf\u00e9 \U0001F600", L"\"caf\u00e9 \U0001F600\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::win::QuotedArgument(c.argument), c.quoted);
        // A program path with a space comes before the argument and "last" after it, so a quote
        // left open or escaped would merge neighbours and change the count from three.
        const std::vector<std::wstring> split =
            Split(platform::win::CommandLine({L"C:\\Program Files\\tool.exe", c.argument, L"last"}));
        ASSERT_EQ(split.size(), 3u);
        EXPECT_EQ(split[0], L"C:\\Program Files\\tool.exe");
        EXPECT_EQ(split[1], c.argument);
        EXPECT_EQ(split[2], L"last");
    }
}
