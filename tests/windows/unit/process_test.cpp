// Programs started on Windows get the argument vector they were given, split by their C runtime
// as it was written, in the working folder given; a program that cannot start fails at once.
#include "platform/process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/path_rules.h"

namespace
{
namespace fs = std::filesystem;

// The child beside this test program (tests/windows/unit/argv_echo.cpp).
std::string EchoProgram()
{
    return platform::CutAtLastSeparator(platform::RunningProgramPath()) + "/windows_argv_echo.exe";
}

// A folder of its own below the system's temporary folder, removed at the end.
class TempFolder
{
public:
    TempFolder()
    {
        static int s_count = 0;
        m_path = fs::temp_directory_path() / ("ferrule-process-test-" + std::to_string(++s_count));
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    // A child that ran in the folder may keep it open a moment after its end (Wine closes the
    // handle of its working folder after the process is signalled): the removal is tried again for
    // up to two seconds.
    ~TempFolder()
    {
        for (int tries = 0; tries < 20; ++tries)
        {
            std::error_code error;
            fs::remove_all(m_path, error);
            if (!error)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::string Path() const
    {
        std::string path = m_path.u8string();
        for (char& c : path)
            c = c == '\\' ? '/' : c;
        return path;
    }

private:
    fs::path m_path;
};

// The arguments that the echo wrote to `file`, each ended by a NUL.
std::vector<std::string> Echoed(const std::string& file)
{
    std::ifstream in(fs::u8path(file), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::string current;
    for (const char c : text)
    {
        if (c == '\0')
        {
            arguments.push_back(current);
            current.clear();
        }
        else
            current += c;
    }
    return arguments;
}
} // namespace

TEST(ProcessOnWindows, TheChildGetsTheArgumentsAsTheyWere)
{
    TempFolder folder;
    const std::string out = folder.Path() + "/echoed";
    const std::vector<std::string> arguments = {
        "plain", "", "two words", "say \"hi\"", "C:\\dir with space\\", "a\\\\\"b", "caf\xc3\xa9 \xe2\x82\xac", "\t",
    };
    std::vector<std::string> argv = {EchoProgram(), out};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const platform::RunResult run = platform::RunAndWait(argv, 30000, false);
    ASSERT_TRUE(run.ran) << run.error;
    EXPECT_EQ(run.exitStatus, 40 + static_cast<int>(arguments.size()));
    EXPECT_EQ(Echoed(out), arguments);
}

TEST(ProcessOnWindows, TheChildRunsInTheWorkingFolderGiven)
{
    TempFolder folder;
    std::error_code error;
    const platform::FileDescriptor fd = platform::OpenPath(folder.Path(), platform::OpenAs::Folder, &error);
    ASSERT_TRUE(fd.Valid()) << error.message();
    const platform::RunResult run = platform::RunAndWait({EchoProgram(), "relative", "here"}, 30000, false, fd.Get());
    ASSERT_TRUE(run.ran) << run.error;
    EXPECT_EQ(run.exitStatus, 41);
    EXPECT_EQ(Echoed(folder.Path() + "/relative"), std::vector<std::string>{"here"});
}

TEST(ProcessOnWindows, AProgramStillRunningAtTheEndOfItsTimeIsStopped)
{
    const platform::RunResult run = platform::RunAndWait({EchoProgram(), "--wait"}, 300, false);
    EXPECT_FALSE(run.ran);
    EXPECT_EQ(run.error, "Cannot run " + platform::NativePathText(EchoProgram()) + ": stopped after 300 ms without an end");
}

TEST(ProcessOnWindows, WhatCannotStartFailsAtOnceNamingTheFile)
{
    TempFolder folder;
    {
        std::ofstream(fs::u8path(folder.Path() + "/not-a-program.exe")) << "plain text, no program";
    }
    const struct
    {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing", folder.Path() + "/missing.exe"},
        {"a folder", folder.Path()},
        {"no program", folder.Path() + "/not-a-program.exe"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const platform::StartResult result = platform::StartProgram(c.path, "");
        EXPECT_FALSE(result.started);
        const std::string prefix = "Cannot start " + platform::NativePathText(c.path) + ": ";
        EXPECT_EQ(result.error.rfind(prefix, 0), 0u) << result.error;
        EXPECT_GT(result.error.size(), prefix.size()) << result.error;
    }
}
