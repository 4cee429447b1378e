// A medium whose tree is 10,000 folders deep, made one level at a time through descriptors (its
// deeper paths are longer than any path a program can open), and the helpers that read and remove
// such a tree the same way.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace deep_tree
{
/// The medium at `path` (made): a chain of kDepth folders named kLevelName from its root, with
/// files at some levels: "d/f"; the file of 4,095 bytes of path 2,047 levels down, and beside it
/// one of 4,096 bytes; and files at 5,000 and 10,000 levels, below the folder whose path is longer
/// than 4,095 bytes; and beside the chain at kSideLevel, a folder with a file, which a walk reaches
/// only after it came back up the chain. The destructor removes the chain.
class DeepMedium
{
public:
    static constexpr std::size_t kDepth = 10000;
    static constexpr const char* kLevelName = "d";
    /// The levels whose folder path is at most 4,095 bytes long.
    static constexpr std::size_t kListedLevels = 2048;
    /// The level that holds, beside the chain, the folder kSideName with a file "f".
    static constexpr std::size_t kSideLevel = 100;
    static constexpr const char* kSideName = "e";
    /// The folders listed: the root, the chain's levels of at most 4,095 bytes, the side folder.
    static constexpr std::size_t kListedFolders = 1 + kListedLevels + 1;
    /// The folders that hold a file below the root: the chain down to 2,047, the side folder.
    static constexpr std::size_t kFoldersWithFiles = kListedLevels - 1 + 1;

    explicit DeepMedium(const std::string& path);
    ~DeepMedium();
    DeepMedium(const DeepMedium&) = delete;
    DeepMedium& operator=(const DeepMedium&) = delete;

    const std::string& Path() const { return m_path; }
    /// Adds config.xml (AppName "Deep"), its grammar, the program bin/demo and the uninstaller.
    void AddConfig();

    /// The relative paths of the files that can be installed.
    std::set<std::string> Installable() const { return m_installable; }
    /// The entries whose path is longer than 4,095 bytes, and whether each is a folder.
    std::map<std::string, bool> TooLong() const;
    /// What the file `relativePath` holds.
    std::string Contents(const std::string& relativePath) const;

private:
    std::string m_path;
    std::set<std::string> m_installable;
};

/// The start of a command line that runs a tool with as many descriptors as it may have, a stack of
/// 1 MiB, and an environment of its own whose home, menus and desktop lie below `root` (made), so
/// that an installation of the deep medium writes nothing outside the test's folder.
std::vector<std::string> ToolPrefix(const std::string& root);

/// The contents of the file `relativePath` below the folder open as `rootFd`, reached one level
/// at a time; "<cannot open: REASON>" when it cannot be read.
std::string ReadBelow(int rootFd, const std::string& relativePath);

/// Removes the chain of folders named `name` below the folder open as `parentFd`, and the files
/// in them, without recursion and with two descriptors at a time ("..", checked, leads back up).
void RemoveChain(int parentFd, const std::string& name);

/// The limit on open files of this process: raised to the hard limit while the object lives, and
/// put back as it was when it dies.
class OpenFileLimit
{
public:
    OpenFileLimit();
    ~OpenFileLimit();
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;
    /// Lowers the soft limit to `count` descriptors.
    void LowerTo(rlim_t count);
    /// Raises it to the hard limit again.
    void Raise();

private:
    struct rlimit m_saved;
};
} // namespace deep_tree
