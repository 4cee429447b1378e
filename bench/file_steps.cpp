// What each step of the installer's copy of one file costs in the kernel, measured apart from the
// installer: the files of a tree are copied again and again into a new target, each time with
// one more of the steps that the installer takes and `cp -r` does not, and each copy is timed.
// The steps are raw system calls here, without the installer's bookkeeping, so that the
// differences between the rows are the kernel's work for each step alone.
//
// Usage: ferrule_file_steps TREE TARGET_PARENT [ROUNDS]
// Prints, for each set of steps, the median wall time over ROUNDS (default 5) and the time per file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Folder
{
    std::string path;               ///< relative to the tree, "" for its root
    std::vector<std::string> files; ///< regular files, in name order
};

void Die(const std::string& what)
{
    std::fprintf(stderr, "ferrule_file_steps: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(2);
}

// Lists the tree's folders and regular files (no links followed, hidden names kept).
void List(const std::string& root, const std::string& relative, std::vector<Folder>& out)
{
    const std::string path = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        Die("cannot list " + path);
    Folder folder{relative, {}};
    std::vector<std::string> subfolders;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            Die("cannot examine " + path + "/" + name);
        if (S_ISREG(st.st_mode))
            folder.files.push_back(name);
        else if (S_ISDIR(st.st_mode))
            subfolders.push_back(relative.empty() ? name : relative + "/" + name);
    }
    ::closedir(dir);
    std::sort(folder.files.begin(), folder.files.end());
    std::sort(subfolders.begin(), subfolders.end());
    out.push_back(std::move(folder));
    for (const std::string& sub : subfolders)
        List(root, sub, out);
}

enum Step : unsigned
{
    kTimes = 1,     ///< futimens: the file keeps the medium's modification time
    kSniff = 2,     ///< pread of 4 bytes: is it a program (its execute bits)
    kRecheck = 4,   ///< fstat after the data: did the file change while it was copied
    kUnnamed = 8,   ///< O_TMPFILE, then linkat: the name appears only once the data is whole
    kOneCall = 16,  ///< one copy_file_range of the listed size, instead of calls until it returns 0
    kBuffered = 32, ///< a file that fits the buffer is read whole, sniffed there, and written
};

char g_buffer[128 * 1024];

void CopyOne(int from, int to, const char* name, unsigned steps)
{
    const int in = ::openat(from, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (in < 0)
        Die(std::string("cannot open ") + name);
    struct stat st;
    if (::fstat(in, &st) != 0)
        Die(std::string("cannot examine ") + name);
    const bool buffered = (steps & kBuffered) && st.st_size <= static_cast<off_t>(sizeof g_buffer);
    ssize_t got = 0;
    if (buffered && (got = ::read(in, g_buffer, sizeof g_buffer)) < 0)
        Die(std::string("cannot read ") + name);
    if ((steps & kSniff) && !buffered)
    {
        char head[4];
        if (::pread(in, head, sizeof head, 0) < 0)
            Die(std::string("cannot read ") + name);
    }
    const int out =
        (steps & kUnnamed)
            ? ::openat(to, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, st.st_mode & 0777)
            : ::openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0)
        Die(std::string("cannot create ") + name);
    if (buffered)
    {
        if (got > 0 && ::write(out, g_buffer, static_cast<size_t>(got)) != got)
            Die(std::string("cannot write ") + name);
    }
    else if (steps & kOneCall)
    {
        if (st.st_size > 0 && ::copy_file_range(in, nullptr, out, nullptr, st.st_size, 0) < 0)
            Die(std::string("cannot copy ") + name);
    }
    else
    {
        ssize_t n;
        while ((n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0)
        {
        }
        if (n < 0)
            Die(std::string("cannot copy ") + name);
    }
    if (steps & kTimes)
    {
        const struct timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        if (::futimens(out, times) != 0)
            Die(std::string("cannot set the time of ") + name);
    }
    if (steps & kRecheck)
    {
        struct stat again;
        if (::fstat(in, &again) != 0)
            Die(std::string("cannot examine ") + name);
    }
    if ((steps & kUnnamed) && ::linkat(out, "", to, name, AT_EMPTY_PATH) != 0)
        Die(std::string("cannot link ") + name);
    ::close(out);
    ::close(in);
}

double CopyTree(const std::string& root, const std::vector<Folder>& folders, const std::string& target,
                unsigned steps)
{
    const auto start = std::chrono::steady_clock::now();
    for (const Folder& folder : folders)
    {
        const std::string to = folder.path.empty() ? target : target + "/" + folder.path;
        if (::mkdir(to.c_str(), 0755) != 0)
            Die("cannot make " + to);
        const std::string fromPath = folder.path.empty() ? root : root + "/" + folder.path;
        const int from = ::open(fromPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int toFd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (from < 0 || toFd < 0)
            Die("cannot open " + fromPath + " or " + to);
        for (const std::string& name : folder.files)
            CopyOne(from, toFd, name.c_str(), steps);
        ::close(from);
        ::close(toFd);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Remove(const std::string& target, const std::vector<Folder>& folders)
{
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    {
        const std::string path = folder->path.empty() ? target : target + "/" + folder->path;
        for (const std::string& name : folder->files)
            ::unlink((path + "/" + name).c_str());
        ::rmdir(path.c_str());
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: ferrule_file_steps TREE TARGET_PARENT [ROUNDS]\n");
        return 2;
    }
    const std::string root = argv[1];
    const std::string target = std::string(argv[2]) + "/steps-target";
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::vector<Folder> folders;
    List(root, "", folders);
    std::size_t files = 0;
    for (const Folder& folder : folders)
        files += folder.files.size();

    struct Row
    {
        const char* name;
        unsigned steps;
    };
    const Row rows[] = {
        {"cp -r's calls (create by name, copy until 0)", 0},
        {"one copy call of the listed size", kOneCall},
        {"+ the medium's modification time", kOneCall | kTimes},
        {"+ the program sniff (4 bytes read)", kOneCall | kTimes | kSniff},
        {"+ the change check (fstat after)", kOneCall | kTimes | kSniff | kRecheck},
        {"+ unnamed file, then linked", kOneCall | kTimes | kSniff | kRecheck | kUnnamed},
        {"the same, a small file read and written whole",
         kOneCall | kTimes | kSniff | kRecheck | kUnnamed | kBuffered},
    };
    std::vector<std::vector<double>> samples(std::size(rows));
    // The rows alternate within each round, so that a change of the machine's pace falls on all.
    for (int round = 0; round < rounds; ++round)
        for (std::size_t r = 0; r < std::size(rows); ++r)
        {
            samples[r].push_back(CopyTree(root, folders, target, rows[r].steps));
            Remove(target, folders);
        }
    std::printf("%zu files in %zu folders, %d rounds; medians\n", files, folders.size(), rounds);
    double first = 0;
    for (std::size_t r = 0; r < std::size(rows); ++r)
    {
        std::sort(samples[r].begin(), samples[r].end());
        const double median = samples[r][samples[r].size() / 2];
        if (r == 0)
            first = median;
        std::printf("  %-48s %.4f s  %6.2f us/file  %.3f x the first\n", rows[r].name, median,
                    median / static_cast<double>(files) * 1e6, median / first);
    }
    return 0;
}
