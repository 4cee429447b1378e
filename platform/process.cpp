// Starting programs and opening documents from the medium.
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/program_kind.h"

extern char** environ;

namespace platform
{
namespace
{
StartResult Started()
{
    return StartResult{true, std::string()};
}
StartResult Failed(std::string text)
{
    return StartResult{false, std::move(text)};
}

// Waits for the child's end on a thread of its own, so that the child leaves no zombie whatever
// the main loop does and whoever owns SIGCHLD. The thread touches nothing but the child's status.
void ReapInBackground(pid_t pid)
{
    try
    {
        std::thread(
            [pid]
            {
                int status = 0;
                while (waitpid(pid, &status, 0) == -1 && errno == EINTR)
                {
                }
            })
            .detach();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the program still runs, and its exit status waits as a zombie
        // until this process ends and init takes it over. Not worth failing a start for.
    }
}

// The working directory given applies to the child only: a relative name means the same file to
// the checks made here and to the exec made after the child's chdir.
std::string Absolute(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr)
        return path;
    return std::string(buffer) + "/" + path;
}

// Owns the posix_spawn attribute objects for the length of one start.
class SpawnSettings
{
public:
    SpawnSettings()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSettings()
    {
        posix_spawnattr_destroy(&m_attributes);
        posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    /// Sets up a new session, default signal handling, an empty signal mask, the working
    /// directory and the closing of every descriptor but the standard streams. Returns 0 or an
    /// errno value.
    int Prepare(const std::string& workingDirectory)
    {
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        int rc = posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                             POSIX_SPAWN_SETSIGMASK);
        if (rc == 0)
            rc = posix_spawnattr_setsigdefault(&m_attributes, &all);
        if (rc == 0)
            rc = posix_spawnattr_setsigmask(&m_attributes, &none);
        if (rc == 0 && !workingDirectory.empty())
            rc = posix_spawn_file_actions_addchdir_np(&m_actions, workingDirectory.c_str());
        if (rc == 0)
            rc = posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1);
        return rc;
    }

    const posix_spawn_file_actions_t* Actions() const { return &m_actions; }
    const posix_spawnattr_t* Attributes() const { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// Runs `program` with `arguments`; `what` is how a failure names the start ("Cannot start ...").
StartResult Spawn(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory, const std::string& what)
{
    if (!workingDirectory.empty())
    {
        struct stat info;
        if (stat(workingDirectory.c_str(), &info) != 0)
            return Failed(what + ": working directory " + workingDirectory + ": " + ErrnoText(errno));
        if (!S_ISDIR(info.st_mode))
            return Failed(what + ": working directory " + workingDirectory + ": " + ErrnoText(ENOTDIR));
    }

    SpawnSettings settings;
    if (const int rc = settings.Prepare(workingDirectory); rc != 0)
        return Failed(what + ": " + ErrnoText(rc));

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // glibc (2.24 and later) runs the child with CLONE_VFORK and hands the error of chdir or exec
    // back as the result, so a program that cannot be started is known here, not later.
    pid_t pid = 0;
    const int rc =
        posix_spawn(&pid, program.c_str(), settings.Actions(), settings.Attributes(), argv.data(), environ);
    if (rc != 0)
        return Failed(what + ": " + ErrnoText(rc));
    ReapInBackground(pid);
    return Started();
}

// The checks that posix_spawn would make too, made first so that the message says which of them
// failed and nothing is started for them.
StartResult CheckProgram(const std::string& path, const std::string& what)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return Failed(what + ": " + ErrnoText(errno));
    if (S_ISDIR(info.st_mode))
        return Failed(what + ": " + ErrnoText(EISDIR));
    if (!S_ISREG(info.st_mode))
        return Failed(what + ": not a regular file");
    if (access(path.c_str(), X_OK) != 0)
        return Failed(what + ": " + ErrnoText(errno));
    return Started();
}

enum class Shebang
{
    Present,
    Absent,
    Unreadable
};

Shebang ReadShebang(const std::string& path, int& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        error = errno;
        return Shebang::Unreadable;
    }
    int readError = 0;
    const ProgramKind kind = SniffProgram(fd, &readError);
    close(fd);
    if (readError != 0)
    {
        error = readError;
        return Shebang::Unreadable;
    }
    return kind == ProgramKind::Script ? Shebang::Present : Shebang::Absent;
}

StartResult OpenWithDefaultApplication(const std::string& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    g_object_unref(file);

    GError* error = nullptr;
    const gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (launched)
        return Started();

    std::string reason = error != nullptr ? error->message : "no application could open it";
    g_clear_error(&error);
    return Failed("Cannot open " + path + ": " + reason);
}
} // namespace

StartResult StartProgram(const std::string& path, const std::string& workingDirectory)
{
    const std::string what = "Cannot start " + path;
    if (path.empty())
        return Failed("Cannot start a program without a name: " + ErrnoText(ENOENT));
    StartResult check = CheckProgram(path, what);
    if (!check.started)
        return check;
    return Spawn(Absolute(path), {path}, workingDirectory, what);
}

RunResult RunAndWait(const std::vector<std::string>& arguments, int timeoutMs, bool searchPath,
                     int workingFolder)
{
    RunResult result;
    if (arguments.empty() || arguments[0].empty())
    {
        result.error = "Cannot run a program without a name";
        return result;
    }
    const std::string what = "Cannot run " + arguments[0];
    posix_spawn_file_actions_t actions;
    if (const int rc = posix_spawn_file_actions_init(&actions); rc != 0)
    {
        result.error = what + ": " + ErrnoText(rc);
        return result;
    }
    int rc = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0)
        rc = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The working folder is entered before the descriptors above the standard ones are closed.
    if (rc == 0 && workingFolder >= 0)
        rc = posix_spawn_file_actions_addfchdir_np(&actions, workingFolder);
    if (rc == 0)
        rc = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (rc == 0)
        rc = searchPath ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        result.error = what + ": " + ErrnoText(rc);
        return result;
    }

    const struct timespec pause = {0, 10 * 1000 * 1000};
    for (int waited = 0; waited <= timeoutMs; waited += 10)
    {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
        {
            result.ran = true;
            result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return result;
        }
        if (done < 0 && errno != EINTR)
        {
            result.error = what + ": cannot wait for it: " + ErrnoText(errno);
            return result;
        }
        nanosleep(&pause, nullptr);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR)
    {
    }
    result.error = what + ": stopped after " + std::to_string(timeoutMs) + " ms without an end";
    return result;
}

StartResult OpenDocument(const std::string& path, const std::string& workingDirectory)
{
    if (path.empty())
        return Failed("Cannot open a file without a name: " + ErrnoText(ENOENT));

    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return Failed("Cannot open " + path + ": " + ErrnoText(errno));

    if (S_ISREG(info.st_mode))
    {
        if (access(path.c_str(), X_OK) == 0)
            return StartProgram(path, workingDirectory);

        int readError = 0;
        switch (ReadShebang(path, readError))
        {
        case Shebang::Present:
            return Spawn("/bin/sh", {"/bin/sh", Absolute(path)}, workingDirectory,
                         "Cannot start " + path + " with /bin/sh");
        case Shebang::Unreadable:
            return Failed("Cannot open " + path + ": " + ErrnoText(readError));
        case Shebang::Absent:
            break;
        }
    }
    return OpenWithDefaultApplication(path);
}
} // namespace platform

// The end of the wizard after a failed start
namespace platform
{
void ExitNow(int status)
{
    ::_exit(status);
}

bool StandardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) == 1;
}

std::string RunningProgramPath()
{
    std::string path;
    if (ReadLinkPath("/proc/self/exe", &path))
        return {};
    return path;
}
} // namespace platform
