// Windows only: the command line of CreateProcessW from an argument vector, written so that the
// started program's C runtime (CommandLineToArgvW's rules) splits it into the same vector.
#pragma once

#include <string>
#include <vector>

namespace platform::win
{
/// `argument` as one argument of a command line: as it is when it is not empty and holds no space,
/// tab, newline, vertical tab or double quote; otherwise in double quotes, each double quote
/// written \", and each run of backslashes before a double quote or the closing one doubled.
std::wstring QuotedArgument(const std::wstring& argument);

/// The arguments quoted by QuotedArgument and joined by one space. The first, the program, is read
/// by other rules (up to the next space, or between quotes, without escapes): it is quoted whole,
/// and a program path cannot hold a double quote on Windows.
std::wstring CommandLine(const std::vector<std::wstring>& arguments);
} // namespace platform::win
