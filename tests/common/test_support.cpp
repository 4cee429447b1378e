// Helpers for unit tests that work on real files.
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_ops.h"

// The process's own environment, handed unchanged to every program that RunAndCapture starts.
extern char** environ;

namespace test_support
{
namespace
{
// The callback for nftw in the TempFolder destructor: with FTW_DEPTH a folder comes after its
// contents, so it is empty when removed; failures are ignored and 0 keeps the walk going over the
// rest.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    // Folders made read-only by a test must not stop the removal. Only a folder of the tree itself
    // is opened up: chmod follows a symbolic link, and a test's link may lead to "/".
    if (type == FTW_DP)
        ::chmod(path, 0700);
    ::remove(path);
    return 0;
}

// Makes each ancestor folder of `path` but not its last part, ignoring folders that already exist;
// the search starts at 1 so a leading '/' gives no empty name, e.g. "/a/b/c" makes "/a" and
// "/a/b".
void MakeParents(const std::string& path)
{
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
}
} // namespace

TempFolder::TempFolder()
{
    const char* base = std::getenv("TMPDIR");
    // TMPDIR counts only when it is absolute; otherwise /tmp is used.
    std::string pattern = std::string(base && base[0] == '/' ? base : "/tmp") + "/ferrule-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
    {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
        // On failure m_path stays empty, which the destructor takes as nothing to remove.
        return;
    }
    // Resolves symbolic links in the made path, such as a linked temporary folder; the unresolved
    // path is kept when this fails.
    char* resolved = ::realpath(buffer.data(), nullptr);
    m_path = resolved != nullptr ? resolved : buffer.data();
    std::free(resolved);
}

TempFolder::~TempFolder()
{
    // FTW_PHYS lists links as links, so nothing outside the folder is walked; 32 bounds the
    // descriptors nftw holds open.
    if (!m_path.empty())
        ::nftw(m_path.c_str(), RemoveEntry, 32, FTW_DEPTH | FTW_PHYS);
}

void WriteFile(const std::string& path, const std::string& contents, mode_t mode)
{
    MakeParents(path);
    // The mode given to open applies only to a new file and is reduced by the umask; the fchmod
    // below sets it exactly for new and existing files.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    // ASSERT returns from this function, so on failure nothing is written, but the caller goes on.
    ASSERT_GE(fd, 0) << "open " << path << ": " << std::strerror(errno);
    ASSERT_EQ(::write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()))
        << "write " << path;
    ::fchmod(fd, mode);
    ::close(fd);
}

std::optional<std::string> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool WriteSparseFile(const std::string& path, std::uint64_t size)
{
    WriteFile(path, "");
    // Extending with truncate leaves a hole instead of written bytes; a size the file system
    // cannot hold makes it fail and gives false.
    return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

namespace
{
// `prefix` is empty or ends with '/'; lstat keeps links to folders from being entered, and a
// folder that cannot be opened is skipped silently.
void CollectBelow(const std::string& root, const std::string& prefix, std::vector<std::string>* found)
{
    DIR* dir = ::opendir((root + "/" + prefix).c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        found->push_back(prefix + name);
        struct stat st;
        if (::lstat((root + "/" + prefix + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            CollectBelow(root, prefix + name + "/", found);
    }
    ::closedir(dir);
}
} // namespace

std::vector<std::string> AllBelow(const std::string& root)
{
    std::vector<std::string> found;
    CollectBelow(root, "", &found);
    // readdir gives no fixed order, so the sort makes results comparable.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> TempNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
        {
            const std::string name = entry->d_name;
            // rfind from position 0 matches only at the start: a prefix test.
            if (name.rfind(platform::kTempFilePrefix, 0) == 0)
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

ProcessOutput RunAndCapture(const std::vector<std::string>& argv, const std::string& workingDirectory)
{
    ProcessOutput result;
    int pipeFds[2];
    // Both ends close on exec, so the child keeps only its dup2 copies; closing the write end
    // after the spawn lets read see end of file once the child's copies close.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    if (!workingDirectory.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    pid_t pid = -1;
    // posix_spawnp returns an error number instead of setting errno.
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0)
    {
        ::close(pipeFds[0]);
        result.output = argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    char buffer[4096];
    for (;;)
    {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0)
            result.output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    // A child ended by a signal leaves exitStatus at -1.
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    return result;
}

std::map<std::string, std::string> ReadReport(const std::string& path)
{
    std::map<std::string, std::string> fields;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
        // Splits at the first '=', so "a=b=c" gives key "a" with value "b=c"; a repeated key keeps
        // its last value.
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tried before the deadline, so one that already holds returns true even with
    // a timeout of 0.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
{
    // The old value is copied before setenv, which may invalidate the pointer getenv gave.
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

// umask returns the previous mask, which the destructor puts back.
ScopedUmask::ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
ScopedUmask::~ScopedUmask()
{
    ::umask(m_old);
}
} // namespace test_support
