// A folder that an ordinary user may read but not search: its names are still read (through the
// descriptor that opened it, not by reopening it, which would need the right to search), and each
// entry is then listed as one that cannot be examined.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "engine/tree_copy.h"
#include "platform/file_system.h"
#include "test_support.h"

using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// What the listing primitive and the tree listing tell of `medium`/locked, one line each.
std::string DescribeLockedFolder(const std::string& medium)
{
    std::string text = "names:";
    const platform::FileDescriptor fd(::open((medium + "/locked").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
        return "cannot open the folder";
    const std::error_code error = platform::ListFolder(
        fd.Get(), [&](const char* name, platform::FileKind) { text += std::string(" ") + name; });
    text += error ? " (" + error.message() + ")\n" : "\n";
    const TreeListing listing = ListTree(medium);
    for (const TreeEntry& entry : listing.files)
        text += "file " + entry.relativePath + (entry.copyable ? "" : ": " + entry.reason) + "\n";
    for (const CopyFailure& failure : listing.unreadableFolders)
        text += "unreadable folder " + failure.relativePath + ": " + failure.reason + "\n";
    return text;
}
} // namespace

TEST(ListingUnsearchableFolder, ItsNamesAreReadAndEachEntryCannotBeExamined)
{
    // Root searches every folder, so the listing runs in a child as an unprivileged user.
    const TempFolder folder;
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    const std::string medium = folder / "medium";
    WriteFile(medium + "/open.txt", "o");
    WriteFile(medium + "/locked/inside.txt", "i");
    ASSERT_EQ(::chmod((medium + "/locked").c_str(), 0444), 0);

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(pipeFds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            _exit(3);
        const std::string text = DescribeLockedFolder(medium);
        _exit(::write(pipeFds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod((medium + "/locked").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(text, "names: inside.txt\n"
                    "file open.txt\n"
                    "file locked/inside.txt: cannot examine: Permission denied\n");
}
