// Helpers of the Windows tests: files and folders made and read with Win32 calls of their own (not
// with the seam under test), and a fresh folder in the temporary folder for each test.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/win/text.h"

namespace win_test
{
// `text` for a wide call; an absolute path too long for the plain form in the \\?\ form.
inline std::wstring Wide(const std::string& text)
{
    std::wstring wide;
    EXPECT_TRUE(platform::win::ToWide(text, &wide)) << text;
    if (wide.size() >= MAX_PATH - 12 && wide.size() > 2 && wide[1] == L':')
    {
        std::replace(wide.begin(), wide.end(), L'/', L'\\');
        wide = L"\\\\?\\" + wide;
    }
    return wide;
}

// CREATE_ALWAYS replaces and truncates a file already there. The whole text goes in one WriteFile,
// so its size must fit a DWORD.
inline void MakeFile(const std::string& path, const std::string& contents, bool readOnly = false)
{
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr));
    ASSERT_EQ(written, contents.size());
    CloseHandle(file);
}

// One level only: the parent must exist, and a folder already there fails the assertion.
inline void MakeFolder(const std::string& path) { ASSERT_TRUE(CreateDirectoryW(Wide(path).c_str(), nullptr)) << path; }

// True for a file or a folder alike.
inline bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Sharing writes too lets it read a file that another handle still holds open for writing.
// "<cannot open>" makes an equality check fail with a readable value. The loop ends at end of file
// (got is 0) or on a read error.
inline std::string ReadWhole(const std::string& path)
{
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<cannot open>";
    std::string contents;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        contents.append(buffer, got);
    CloseHandle(file);
    return contents;
}

// Children go first because RemoveDirectoryW removes only an empty folder. Each child's attributes
// are reset beforehand, since a read-only file cannot be deleted. Every failure is ignored, so
// what cannot go stays behind.
inline void RemoveTree(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE)
    {
        do
        {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring child = path + L"\\" + name;
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// A fresh folder in the temporary folder, open as `root`, removed with all it holds at the end.
class TempTree : public ::testing::Test
{
protected:
    // The process id and tick count keep the names apart between test programs run at once and
    // between tests. GetTempPathW ends its path in a backslash, so the name is appended directly.
    // `path` gets forward slashes for the seam's calls.
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        const std::wstring name = L"ferrule-seam-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(GetTickCount64());
        m_folder = std::wstring(temp) + name;
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
        path = platform::win::FromWide(m_folder);
        std::replace(path.begin(), path.end(), '\\', '/');
        std::error_code error;
        root = platform::OpenPath(path, platform::OpenAs::Folder, &error);
        ASSERT_TRUE(root.Valid()) << error.message();
    }
    // `root` is closed before the removal so that this test's own handle does not hold the folder
    // open.
    void TearDown() override
    {
        root = platform::FileDescriptor();
        RemoveTree(m_folder);
    }
    std::string At(const std::string& relative) const { return path + "/" + relative; }

    std::string path;
    platform::FileDescriptor root;

private:
    std::wstring m_folder;
};

} // namespace win_test
