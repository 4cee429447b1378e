// The deep medium of the tests, made, read and removed through descriptors one level at a time.
#include "deep_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "test_support.h"

namespace deep_tree
{
namespace
{
// Folders are opened with O_NOFOLLOW, so a symbolic link put in place of a level makes the open
// fail instead of leading elsewhere.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The path of a file `name` `depth` levels down the chain.
std::string AtDepth(std::size_t depth, const std::string& name)
{
    // The path is built by repetition: AtDepth(0, "f") is "f", and each extra level adds
    // kLevelName and a '/' in front of the name.
    std::string path;
    for (std::size_t i = 0; i < depth; ++i)
        path += std::string(DeepMedium::kLevelName) + "/";
    return path + name;
}

void Fail(const std::string& what)
{
    // The message takes errno, so this must be called straight after the failing system call,
    // before anything else can change errno.
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void WriteAt(int folderFd, const std::string& name, const std::string& contents)
{
    // O_EXCL makes an existing file an error rather than overwriting it, and a short write counts
    // as failure as well.
    const int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
        Fail("cannot write " + name);
    ::close(fd);
}

// The files of the chain: at which depth, with which name.
const std::vector<std::pair<std::size_t, std::string>>& ChainFiles()
{
    // The cursor in the constructor consumes these in one pass as it descends, so they must stay
    // in ascending order of depth; two entries at one depth (2047 here) are both written at that
    // level.
    static const std::vector<std::pair<std::size_t, std::string>> s_files = {
        {1, "f"}, {2047, "f"}, {2047, "gg"}, {5000, "f"}, {DeepMedium::kDepth, "f"}};
    return s_files;
}
} // namespace

DeepMedium::DeepMedium(const std::string& path) : m_path(path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        Fail("cannot make " + path);
    int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0)
        Fail("cannot open " + path);
    std::size_t next = 0;
    // The walk holds one descriptor at a time and names only single components, so no call is ever
    // given the whole deep path, however long it grows.
    for (std::size_t depth = 0;; ++depth)
    {
        for (; next < ChainFiles().size() && ChainFiles()[next].first == depth; ++next)
        {
            // For depth d the relative path is d copies of kLevelName and '/', then the name.
            const std::string relative = AtDepth(depth, ChainFiles()[next].second);
            // Every chain path holds a '/', so Contents makes up its text from the path's length
            // instead of reading a file.
            WriteAt(fd, ChainFiles()[next].second, Contents(relative));
            // Only relative paths of at most 4095 bytes enter the installable set; longer chain
            // files are written but left out of it.
            if (relative.size() <= 4095)
                m_installable.insert(relative);
        }
        if (depth == kSideLevel)
        {
            // A folder beside the chain, which the walks come back up to after the chain.
            if (::mkdirat(fd, kSideName, 0755) != 0)
                Fail("cannot make the side folder");
            const int side = ::openat(fd, kSideName, kFolderFlags);
            if (side < 0)
                Fail("cannot open the side folder");
            const std::string relative = AtDepth(depth, std::string(kSideName) + "/f");
            WriteAt(side, "f", Contents(relative));
            ::close(side);
            // The side file goes into the set with no length check.
            m_installable.insert(relative);
        }
        // At kDepth no folder is made below, so the deepest level holds files only and the loop
        // ends there.
        if (depth == kDepth)
            break;
        if (::mkdirat(fd, kLevelName, 0755) != 0)
            Fail("cannot make level " + std::to_string(depth + 1));
        // The level below is opened before the one above is closed, and fd moves down to it.
        const int below = ::openat(fd, kLevelName, kFolderFlags);
        if (below < 0)
            Fail("cannot open level " + std::to_string(depth + 1));
        ::close(fd);
        fd = below;
    }
    ::close(fd);
}

DeepMedium::~DeepMedium()
{
    // If the medium's folder cannot be opened, nothing is removed.
    const int fd = ::open(m_path.c_str(), kFolderFlags);
    if (fd >= 0)
    {
        // Only the chain below the top folder is removed; files written straight into it, such as
        // those of AddConfig, stay.
        RemoveChain(fd, kLevelName);
        ::close(fd);
    }
}

void DeepMedium::AddConfig()
{
    test_support::WriteFile(m_path + "/config.dtd",
                            "<!ELEMENT config ANY>\n"
                            "<!ELEMENT Caption (#PCDATA)>\n<!ELEMENT AppName (#PCDATA)>\n"
                            "<!ELEMENT EXEPath (#PCDATA)>\n"
                            "<!ELEMENT LicenseText (#PCDATA)>\n");
    test_support::WriteFile(m_path + "/config.xml", "<?xml version=\"1.0\"?>\n"
                                                    "<!DOCTYPE config SYSTEM \"config.dtd\">\n<config>\n"
                                                    "<Caption>Deep Setup</Caption>\n<AppName>Deep</AppName>\n"
                                                    "<EXEPath>bin\\demo</EXEPath>\n"
                                                    "<LicenseText>Be nice.</LicenseText>\n</config>\n");
    test_support::WriteFile(m_path + "/bin/demo", "#!/bin/sh\necho demo\n", 0755);
    test_support::WriteFile(m_path + "/uninstall", "#!/bin/sh\n", 0755);
    // These four are read back from disk by Contents, since they lie at the top or under "bin/".
    m_installable.insert({"config.dtd", "config.xml", "bin/demo", "uninstall"});
}

std::map<std::string, bool> DeepMedium::TooLong() const
{
    return {{AtDepth(2047, "gg"), false}, {AtDepth(kListedLevels, kLevelName), true}};
}

std::string DeepMedium::Contents(const std::string& relativePath) const
{
    // Top-level files and those under "bin/" come from disk, or empty text when unreadable; any
    // other path gets generated text, so a relative path 7 bytes long gives "a file 7 bytes
    // deep\n".
    if (relativePath.find('/') == std::string::npos || relativePath.compare(0, 4, "bin/") == 0)
    {
        const auto text = test_support::ReadFile(m_path + "/" + relativePath);
        return text ? *text : std::string();
    }
    return "a file " + std::to_string(relativePath.size()) + " bytes deep\n";
}

std::string ReadBelow(int rootFd, const std::string& relativePath)
{
    // The root descriptor is duplicated so the loop can close each level it leaves while the
    // caller's descriptor stays open.
    int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    std::size_t start = 0;
    for (std::size_t slash; fd >= 0 && (slash = relativePath.find('/', start)) != std::string::npos;
         start = slash + 1)
    {
        const int below = ::openat(fd, relativePath.substr(start, slash - start).c_str(), kFolderFlags);
        ::close(fd);
        fd = below;
    }
    const int file =
        fd < 0 ? -1 : ::openat(fd, relativePath.substr(start).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // errno is saved before close can change it, so the message names the open that failed.
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (file < 0)
        return "<cannot open: " + std::string(std::strerror(error)) + ">";
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(file);
    return text;
}

void RemoveChain(int parentFd, const std::string& name)
{
    // Down: the files of each level go, and the identity of each level is kept to check ".." by.
    std::vector<std::pair<dev_t, ino_t>> levels;
    struct stat st;
    if (::fstat(parentFd, &st) != 0)
        return;
    // levels[0] is the parent itself, and each level pushed after it is one step deeper.
    levels.emplace_back(st.st_dev, st.st_ino);
    int fd = ::fcntl(parentFd, F_DUPFD_CLOEXEC, 0);
    for (;;)
    {
        const int below = ::openat(fd, name.c_str(), kFolderFlags);
        if (below < 0)
            break;
        ::close(fd);
        fd = below;
        if (::fstat(fd, &st) != 0)
            break;
        levels.emplace_back(st.st_dev, st.st_ino);
        // fdopendir takes the descriptor it is given and closedir closes it, so it gets a
        // duplicate and fd stays open for the unlinks.
        const int listFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        DIR* dir = ::fdopendir(listFd);
        std::vector<std::string> files;
        std::vector<std::string> sideFolders;
        while (const dirent* entry = dir ? ::readdir(dir) : nullptr)
        {
            const std::string entryName = entry->d_name;
            // Entries not reported as folders are unlinked as files; ".", ".." and the next level
            // are kept out of the side folders.
            if (entry->d_type != DT_DIR)
                files.push_back(entryName);
            else if (entryName != "." && entryName != ".." && entryName != name)
                sideFolders.push_back(entryName);
        }
        if (dir)
            ::closedir(dir);
        for (const std::string& file : files)
            ::unlinkat(fd, file.c_str(), 0);
        // A side folder holds files only.
        for (const std::string& side : sideFolders)
        {
            const int sideFd = ::openat(fd, side.c_str(), kFolderFlags);
            DIR* sideDir = sideFd < 0 ? nullptr : ::fdopendir(::fcntl(sideFd, F_DUPFD_CLOEXEC, 0));
            std::vector<std::string> inside;
            while (const dirent* entry = sideDir ? ::readdir(sideDir) : nullptr)
                if (entry->d_type != DT_DIR)
                    inside.emplace_back(entry->d_name);
            if (sideDir)
                ::closedir(sideDir);
            for (const std::string& file : inside)
                ::unlinkat(sideFd, file.c_str(), 0);
            if (sideFd >= 0)
                ::close(sideFd);
            ::unlinkat(fd, side.c_str(), AT_REMOVEDIR);
        }
    }
    // Up: each level's ".." must be the level above, whose entry `name` is then removed.
    for (std::size_t depth = levels.size() - 1; depth > 0; --depth)
    {
        const int above = ::openat(fd, "..", kFolderFlags);
        ::close(fd);
        fd = above;
        if (fd < 0 || ::fstat(fd, &st) != 0 || std::make_pair(st.st_dev, st.st_ino) != levels[depth - 1])
            Fail("the chain changed while it was removed");
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0)
            Fail("cannot remove a level of the chain");
    }
    if (fd >= 0)
        ::close(fd);
}

OpenFileLimit::OpenFileLimit()
{
    ::getrlimit(RLIMIT_NOFILE, &m_saved);
    // The soft limit goes up to the saved hard limit, and the destructor puts back both saved
    // values.
    Raise();
}

OpenFileLimit::~OpenFileLimit()
{
    ::setrlimit(RLIMIT_NOFILE, &m_saved);
}

void OpenFileLimit::LowerTo(rlim_t count)
{
    // Only the soft limit is lowered; the hard limit stays at its saved value, so Raise can lift
    // the soft limit again.
    const struct rlimit lowered = {count, m_saved.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &lowered);
}

void OpenFileLimit::Raise()
{
    const struct rlimit raised = {m_saved.rlim_max, m_saved.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &raised);
}

std::vector<std::string> ToolPrefix(const std::string& root)
{
    test_support::WriteFile(root + "/home/.keep", "");
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error(std::string("getrlimit: ") + std::strerror(errno));
    // env -i clears the environment, so only these variables reach the tool, and HOME and the XDG
    // folders all lie under `root`; prlimit sets the open-file limit to the current hard limit and
    // the stack to 1 MiB (the value is in bytes).
    return {"prlimit",
            "--nofile=" + std::to_string(limit.rlim_max),
            "--stack=1048576",
            "--",
            "env",
            "-i",
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
            "HOME=" + root + "/home",
            "XDG_DATA_HOME=" + root + "/home/.local/share",
            "XDG_CONFIG_HOME=" + root + "/home/.config",
            "XDG_DATA_DIRS=" + root + "/system",
            "XDG_CONFIG_DIRS=" + root + "/system-config"};
}
} // namespace deep_tree
