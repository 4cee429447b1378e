// The primitives of the checker and of the wizard's start-up: whether a folder may be entered, the
// working folder's path at any length, and standard error caught in memory.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "deep_tree.h"
#include "platform/file_system.h"
#include "platform/stderr_capture.h"
#include "test_support.h"

using test_support::TempFolder;

namespace
{
constexpr int kAllAsExpected = 0;
constexpr int kNotReached = 100; ///< the fixture cannot be reached by the user that tries it

// Goes back to the working folder of its making when it dies.
class WorkingFolderKept
{
public:
    WorkingFolderKept() : m_fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~WorkingFolderKept()
    {
        if (m_fd >= 0 && ::fchdir(m_fd) != 0)
            ADD_FAILURE() << "cannot go back to the working folder: " << std::strerror(errno);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WorkingFolderKept(const WorkingFolderKept&) = delete;
    WorkingFolderKept& operator=(const WorkingFolderKept&) = delete;
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// How many descriptors this process holds open.
std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        count += entry.is_symlink() ? 1 : 0;
    return count;
}
} // namespace

// The real user's right to search is what counts; root may search any folder, so the cases are
// tried by an ordinary user when the tests run as root.
TEST(StartUpPrimitives, CheckEnterablePathTellsWhyAFolderCannotBeEntered)
{
    TempFolder root;
    test_support::WriteFile(root / "open/f", "x");
    test_support::WriteFile(root / "file", "x");
    ASSERT_EQ(::mkdir((root / "closed").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((root / "closed").c_str(), 0644), 0); // may be read, not searched
    ASSERT_EQ(::symlink("open", (root / "to-open").c_str()), 0);
    ASSERT_EQ(::chmod(root.Path().c_str(), 0755), 0);
    static const struct
    {
        const char* name;
        int error;
    } cases[] = {
        {"open", 0}, {"to-open", 0}, {"file", ENOTDIR}, {"missing", ENOENT}, {"closed", EACCES},
    };
    // Exits with kAllAsExpected, kNotReached, or 1 + the index of the first case that went wrong.
    const auto tryCases = [&root]
    {
        if (::access(root.Path().c_str(), X_OK) != 0)
            return kNotReached;
        for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        {
            const std::error_code error = platform::CheckEnterablePath(root / cases[i].name);
            if (error.value() != cases[i].error)
            {
                std::fprintf(stderr, "%s: %s\n", cases[i].name, error.message().c_str());
                return static_cast<int>(i) + 1;
            }
        }
        return kAllAsExpected;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const gid_t nobody = 65534;
        if (platform::RunningAsRoot() &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
             ::setresuid(nobody, nobody, nobody) != 0))
            ::_exit(kNotReached);
        ::_exit(tryCases());
    }
    int waited = 0;
    ASSERT_EQ(::waitpid(child, &waited, 0), child);
    ASSERT_TRUE(WIFEXITED(waited));
    ::chmod((root / "closed").c_str(), 0755);
    if (WEXITSTATUS(waited) == kNotReached)
        GTEST_SKIP() << "the temporary folder cannot be reached by the user that tries it";
    EXPECT_EQ(WEXITSTATUS(waited), kAllAsExpected)
        << "case " << cases[WEXITSTATUS(waited) - 1].name << " went wrong";
}

// A path longer than a first buffer of 4,096 bytes is still told; a removed folder has none.
TEST(StartUpPrimitives, CurrentFolderTellsALongPathAndNoneForARemovedFolder)
{
    TempFolder root;
    std::string expected;
    ASSERT_FALSE(platform::ResolvePath(root.Path(), &expected));
    const platform::FileDescriptor rootFd(::open(root.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(rootFd.Valid());
    const std::string level(200, 'l');
    {
        WorkingFolderKept kept;
        ASSERT_TRUE(kept.Valid());
        ASSERT_EQ(::fchdir(rootFd.Get()), 0);
        for (int depth = 0; depth < 25; ++depth)
        {
            ASSERT_EQ(::mkdir(level.c_str(), 0755), 0);
            ASSERT_EQ(::chdir(level.c_str()), 0);
            expected += "/" + level;
        }
        std::string found;
        EXPECT_FALSE(platform::CurrentFolder(&found));
        EXPECT_GT(found.size(), 4096u);
        EXPECT_EQ(found, expected);

        ASSERT_EQ(::mkdir("gone", 0755), 0);
        ASSERT_EQ(::chdir("gone"), 0);
        const platform::FileDescriptor above(::open("..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(above.Valid());
        ASSERT_EQ(::unlinkat(above.Get(), "gone", AT_REMOVEDIR), 0);
        found = "untouched";
        EXPECT_EQ(platform::CurrentFolder(&found).value(), ENOENT);
        EXPECT_EQ(found, "untouched");
    }
    deep_tree::RemoveChain(rootFd.Get(), level);
}

TEST(StartUpPrimitives, CatchStandardErrorCatchesWhatIsWrittenAndPutsTheStreamBack)
{
    platform::FileStatus before;
    ASSERT_FALSE(platform::StatusOf(2, &before));
    const std::size_t openBefore = OpenDescriptors();

    std::string caught = "untouched";
    EXPECT_TRUE(platform::CatchStandardError(
        []
        {
            std::fputs("through stdio, ", stderr);
            EXPECT_EQ(::write(2, "through the descriptor\n", 23), 23);
            std::fputs("last", stderr);
        },
        &caught));
    EXPECT_EQ(caught, "through stdio, through the descriptor\nlast");
    caught = "untouched";
    EXPECT_TRUE(platform::CatchStandardError([] {}, &caught));
    EXPECT_EQ(caught, "");

    // Descriptor 2 is the stream it was, and no descriptor of the capture is left open.
    platform::FileStatus after;
    ASSERT_FALSE(platform::StatusOf(2, &after));
    EXPECT_EQ(after.identity, before.identity);
    EXPECT_EQ(OpenDescriptors(), openBefore);
}
