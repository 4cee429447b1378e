// The listing of a medium's files: what the copy will copy, and why what it will not.
#include <algorithm>
#include <ostream>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/sha256.h"
#include "engine/tree_copy_parts.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/folder_chain.h"
#include "platform/path_rules.h"
#include "platform/shell_folders.h"

using platform::DescribeFailure;
using platform::FileDescriptor;
using platform::FileKind;
using platform::FileStatus;
using platform::Links;
using platform::OpenAs;

namespace
{
class TreeLister
{
public:
    explicit TreeLister(TreeListing* listing) : m_listing(listing) {}

    void List(const std::string& source)
    {
        std::error_code error;
        const FileDescriptor rootFd(platform::OpenPath(source, OpenAs::Folder, &error));
        if (!rootFd.Valid())
        {
            m_listing->unreadableFolders.push_back(
                {std::string(), DescribeFailure("cannot open folder", source, error)});
            return;
        }
        FileStatus st;
        if ((error = platform::StatusOf(rootFd.Get(), &st)))
        {
            m_listing->unreadableFolders.push_back(
                {std::string(), DescribeFailure("cannot examine folder", source, error)});
            return;
        }
        m_visited.insert({st.identity.device, st.identity.inode});
        m_listing->folders.push_back({std::string(), false, st.identity.device, st.identity.inode});
        m_rootKnown = platform::PathOfDescriptor(rootFd.Get(), &m_rootPath);
        const std::string listText = ReadInstallerList(rootFd.Get(), source);
        m_chain.SetRoot(rootFd.Get());
        m_prefix.clear();
        Walk(ListFolder(rootFd.Get()));

        // Folders that only links lead to, after the real folders, so that a folder the tree
        // holds is listed under its own path rather than under a link to it. Their walks may find
        // more such links.
        for (std::size_t i = 0; i < m_linkedFolders.size(); ++i)
        {
            const std::string relativePath = m_linkedFolders[i];
            if (const int fd = EnterLinkedFolder(relativePath); fd >= 0)
            {
                m_prefix = relativePath + "/";
                Walk(ListFolder(fd));
            }
        }
        m_chain.SetRoot(-1);
        if (m_listing->installerList.present)
            LeaveOutInstallerFiles(listText);
    }

private:
    // The folders still to visit in one listed folder, at depth `depth` of the chain.
    struct Pending
    {
        std::vector<std::string> subfolders;
        std::size_t next = 0;
        std::size_t depth = 0;
        std::size_t parentPrefixLength = 0;
    };

    // Lists the folders below the one at the top of the chain, whose subfolders are
    // `subfolders`, depth first without recursion: the folders on the way are kept on the heap
    // and their descriptors in the chain, which holds a bounded number of them open.
    void Walk(std::vector<std::string> subfolders)
    {
        std::vector<Pending> stack;
        stack.push_back({std::move(subfolders), 0, m_chain.Depth(), 0});
        while (!stack.empty())
        {
            Pending& top = stack.back();
            if (top.next == top.subfolders.size())
            {
                if (top.depth > 0)
                    m_chain.Truncate(top.depth - 1);
                m_prefix.resize(top.parentPrefixLength);
                stack.pop_back();
                continue;
            }
            const std::string name = std::move(top.subfolders[top.next++]);
            const std::string relativePath = m_prefix + name;
            std::error_code error;
            const int parentFd = m_chain.Deepest(&error);
            if (parentFd < 0)
            {
                m_listing->unreadableFolders.push_back(
                    {relativePath, "cannot open folder: " + error.message()});
                continue;
            }
            const int fd = OpenToList(parentFd, name, relativePath, false);
            if (fd < 0 || !m_chain.Push(name, fd, false))
                continue;
            const std::size_t parentPrefixLength = m_prefix.size();
            m_prefix = relativePath + "/";
            std::vector<std::string> below = ListFolder(fd);
            stack.push_back({std::move(below), 0, m_chain.Depth(), parentPrefixLength});
        }
    }

    // Makes the chain the folder that the symbolic link `relativePath` leads to, and returns its
    // descriptor; -1 when it is not to be listed (told in the listing).
    int EnterLinkedFolder(const std::string& relativePath)
    {
        if (m_folderIndex.empty())
            for (std::size_t i = 0; i < m_listing->folders.size(); ++i)
                m_folderIndex.emplace(m_listing->folders[i].relativePath, i);
        std::vector<std::string> levels = platform::NamedLevels(relativePath);
        const std::string name = levels.back();
        levels.pop_back();
        std::error_code error;
        std::size_t failedIndex = 0;
        std::string failure;
        const int parentFd = m_chain.Enter(
            levels,
            [&](int parentFd, std::size_t index, bool* followed)
            {
                const std::string path = JoinLevels(levels, index + 1);
                const auto listed = m_folderIndex.find(path);
                const TreeFolder* folder =
                    listed == m_folderIndex.end() ? nullptr : &m_listing->folders[listed->second];
                *followed = folder != nullptr && folder->throughLink;
                std::error_code openError;
                FileDescriptor fd(platform::OpenBelow(parentFd, levels[index], OpenAs::Folder,
                                                      *followed ? Links::Follow : Links::Refuse, &openError));
                FileStatus st;
                if (fd.Valid())
                    openError = platform::StatusOf(fd.Get(), &st);
                if (openError)
                    failure = "cannot open folder " + path + ": " + openError.message();
                else if (folder == nullptr || !copy_parts::SameFile(st, folder->device, folder->inode))
                    failure = "cannot open folder " + path + ": " + platform::FolderChangedError().message();
                else
                    return fd.Release();
                return -1;
            },
            &error, &failedIndex);
        if (parentFd < 0)
        {
            if (error)
                failure =
                    "cannot open folder " + JoinLevels(levels, failedIndex + 1) + ": " + error.message();
            m_listing->unreadableFolders.push_back({relativePath, failure});
            return -1;
        }
        const int fd = OpenToList(parentFd, name, relativePath, true);
        if (fd < 0 || !m_chain.Push(name, fd, true))
            return -1;
        return fd;
    }

    static std::string JoinLevels(const std::vector<std::string>& levels, std::size_t count)
    {
        std::string path;
        for (std::size_t i = 0; i < count; ++i)
            path += (i == 0 ? "" : "/") + levels[i];
        return path;
    }

    // Lists the entries of the folder open as `fd`, whose relative path followed by '/' is
    // m_prefix (empty for the root), and returns its subfolders, sorted. Takes its own copy of
    // the descriptor for reading; `fd` stays open.
    std::vector<std::string> ListFolder(int fd)
    {
        const std::string& prefix = m_prefix;
        std::vector<std::string> names = ReadNames(fd, prefix);
        std::sort(names.begin(), names.end());

        std::vector<std::string> subfolders;
        for (const std::string& name : names)
        {
            const std::string relativePath = prefix + name;
            if (name[0] == '.')
            {
                m_listing->hiddenNames.push_back(relativePath);
                continue;
            }

            FileStatus st;
            if (const std::error_code error = platform::StatusBelow(fd, name, &st))
            {
                AddUncopyable(relativePath, "cannot examine: " + error.message());
                continue;
            }
            if (relativePath.size() > kLongestListedPath)
            {
                AddUncopyable(relativePath, TooLongReason(relativePath.size(), st.kind == FileKind::Folder));
                continue;
            }
            const bool isLink = st.kind == FileKind::Link;
            if (isLink)
            {
                // What the link leads to, opened without being read (OpenAs::Reference), and where
                // it lies.
                std::error_code error;
                const FileDescriptor target(
                    platform::OpenBelow(fd, name, OpenAs::Reference, Links::Follow, &error));
                if (target.Valid())
                    error = platform::StatusOf(target.Get(), &st);
                if (error)
                {
                    AddUncopyable(relativePath, error == std::errc::too_many_symbolic_link_levels
                                                    ? "symbolic link loop: " + error.message()
                                                    : "dangling symbolic link: " + error.message());
                    continue;
                }
                const std::string outside = WhyNotInside(target.Get());
                if (!outside.empty())
                {
                    AddUncopyable(relativePath, outside);
                    continue;
                }
            }

            if (st.kind == FileKind::File)
            {
                TreeEntry entry;
                entry.relativePath = relativePath;
                entry.copyable = true;
                entry.size = st.size;
                entry.throughLink = isLink;
                entry.device = st.identity.device;
                entry.inode = st.identity.inode;
                m_listing->files.push_back(std::move(entry));
            }
            else if (st.kind == FileKind::Folder)
            {
                if (isLink)
                    m_linkedFolders.push_back(relativePath);
                else
                    subfolders.push_back(name);
            }
            else
            {
                AddUncopyable(relativePath, platform::NotARegularFileReason(st.kind));
            }
        }
        return subfolders;
    }

    // Reads the medium's list of the installer's own files below the root open as `rootFd`, without
    // following a link at its folder or at itself, and returns its text; sets installerList.present,
    // or installerList.unusable when it is there and cannot be used.
    std::string ReadInstallerList(int rootFd, const std::string& source)
    {
        InstallerFileList& list = m_listing->installerList;
        const std::string path = platform::FolderPrefix(source) + kInstallerFilesPath;
        std::error_code error;
        const FileDescriptor folder(
            platform::OpenBelow(rootFd, kInstallerFilesFolder, OpenAs::Folder, Links::Refuse, &error));
        if (!folder.Valid())
        {
            if (error != std::errc::no_such_file_or_directory)
                list.unusable = DescribeFailure("cannot open the folder of", path, error);
            return std::string();
        }
        const FileDescriptor file(
            platform::OpenBelow(folder.Get(), kInstallerFilesName, OpenAs::Reading, Links::Refuse, &error));
        if (!file.Valid())
        {
            if (error != std::errc::no_such_file_or_directory)
                list.unusable = DescribeFailure("cannot open", path, error);
            return std::string();
        }
        FileStatus st;
        if ((error = platform::StatusOf(file.Get(), &st)))
        {
            list.unusable = DescribeFailure("cannot examine", path, error);
            return std::string();
        }
        if (st.kind != FileKind::File)
        {
            list.unusable = path + ": not a regular file";
            return std::string();
        }
        std::string text;
        char buffer[65536];
        while (true)
        {
            std::size_t got = 0;
            if ((error = platform::ReadSome(file.Get(), buffer, sizeof buffer, &got)))
            {
                list.unusable = DescribeFailure("cannot read", path, error);
                return std::string();
            }
            if (got == 0)
                break;
            if (text.size() + got > kLargestInstallerFileList)
            {
                list.unusable = path + ": larger than " + std::to_string(kLargestInstallerFileList >> 10) +
                                " KiB, which no list of an installer's files is";
                return std::string();
            }
            text.append(buffer, got);
        }
        if (text.find('\0') != std::string::npos)
        {
            list.unusable = path + ": a NUL byte in it, so it is no text";
            return std::string();
        }
        Sha256 hash;
        hash.Update(text.data(), text.size());
        list.digest = hash.Finish();
        list.present = true;
        return text;
    }

    // Why the name `name` of the list of the installer's own files is never followed (a path
    // that could lead out of the medium, or that the listing never gives); empty for a plain
    // relative path.
    static std::string WhyNotFollowed(const std::string& name)
    {
        if (name[0] == '/' || platform::IsAbsolutePath(name))
            return "an absolute path, which leads out of the medium";
        for (std::size_t begin = 0; begin <= name.size();)
        {
            std::size_t end = name.find('/', begin);
            if (end == std::string::npos)
                end = name.size();
            const std::string level = name.substr(begin, end - begin);
            if (level == "..")
                return "climbs out through \"..\"";
            if (level.empty() || level == ".")
                return "not a plain relative path (an empty level or \".\")";
            begin = end + 1;
        }
        return std::string();
    }

    // Moves the copyable files that the list `text` names from the listing's files to its
    // installer files, but the uninstaller at the top; records the lines it does not follow.
    void LeaveOutInstallerFiles(const std::string& text)
    {
        InstallerFileList& list = m_listing->installerList;
        std::set<std::string> names;
        std::vector<std::string> order;
        for (std::size_t begin = 0; begin < text.size();)
        {
            std::size_t end = text.find('\n', begin);
            if (end == std::string::npos)
                end = text.size();
            std::string name = text.substr(begin, end - begin);
            begin = end + 1;
            if (name.empty() || name[0] == '#')
                continue;
            if (std::string why = WhyNotFollowed(name); !why.empty())
                list.ignored.push_back({std::move(name), std::move(why)});
            else if (name != platform::kUninstallerName && names.insert(name).second)
                order.push_back(std::move(name));
        }
        std::set<std::string> found;
        std::vector<TreeEntry> kept;
        kept.reserve(m_listing->files.size());
        for (TreeEntry& entry : m_listing->files)
        {
            if (entry.copyable && names.count(entry.relativePath) != 0)
            {
                found.insert(entry.relativePath);
                m_listing->installerFiles.push_back(std::move(entry));
            }
            else
                kept.push_back(std::move(entry));
        }
        m_listing->files = std::move(kept);
        for (std::string& name : order)
            if (found.count(name) == 0)
                list.ignored.push_back({std::move(name), "names no file of the medium that would be installed"});
    }

    // Empty when the file open as `fd` lies inside the listed folder; else why it is not followed.
    std::string WhyNotInside(int fd) const
    {
        std::string path;
        if (!m_rootKnown || !platform::PathOfDescriptor(fd, &path))
            return "a symbolic link whose end cannot be told (/proc is not readable): not installed";
        return platform::IsSameOrBelow(path, m_rootPath) ? std::string() : std::string(kLeadsOutOfTheMedium);
    }

    // Opens `name` below `parentFd` to be listed, and records it as listed: its descriptor, which
    // the caller takes; -1 when it cannot be opened or has been listed already (told in the
    // listing). `throughLink`: `name` is a symbolic link, to be followed.
    int OpenToList(int parentFd, const std::string& name, const std::string& relativePath, bool throughLink)
    {
        std::error_code error;
        FileDescriptor fd(platform::OpenBelow(parentFd, name, OpenAs::Folder,
                                              throughLink ? Links::Follow : Links::Refuse, &error));
        if (!fd.Valid())
        {
            m_listing->unreadableFolders.push_back({relativePath, "cannot open folder: " + error.message()});
            return -1;
        }
        FileStatus st;
        if ((error = platform::StatusOf(fd.Get(), &st)))
        {
            m_listing->unreadableFolders.push_back(
                {relativePath, "cannot examine folder: " + error.message()});
        }
        else if (const std::string outside = throughLink ? WhyNotInside(fd.Get()) : std::string();
                 !outside.empty())
        {
            // The link was checked when it was found; it may have been changed since.
            AddUncopyable(relativePath, outside);
        }
        else if (!m_visited.insert({st.identity.device, st.identity.inode}).second)
        {
            m_listing->revisitedFolders.push_back(relativePath);
        }
        else
        {
            m_listing->folders.push_back({relativePath, throughLink, st.identity.device, st.identity.inode});
            if (!m_folderIndex.empty())
                m_folderIndex.emplace(relativePath, m_listing->folders.size() - 1);
            return fd.Release();
        }
        return -1;
    }

    std::vector<std::string> ReadNames(int fd, const std::string& prefix)
    {
        std::vector<std::string> names;
        if (const std::error_code error = platform::ListFolder(fd, [&names](const char* name, FileKind)
                                                                   { names.emplace_back(name); }))
            m_listing->unreadableFolders.push_back(
                {FolderPath(prefix), "cannot read folder: " + error.message()});
        return names;
    }

    static std::string FolderPath(const std::string& prefix)
    {
        return prefix.empty() ? prefix : prefix.substr(0, prefix.size() - 1);
    }

    void AddUncopyable(const std::string& relativePath, std::string reason)
    {
        TreeEntry entry;
        entry.relativePath = relativePath;
        entry.reason = std::move(reason);
        m_listing->files.push_back(std::move(entry));
    }

    TreeListing* m_listing;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_visited;
    std::vector<std::string> m_linkedFolders;
    bool m_rootKnown = false;
    std::string m_rootPath;
    // The folders from the root to the one being listed, and the relative path of that one
    // followed by '/' (empty for the root).
    platform::FolderChain m_chain;
    std::string m_prefix;
    // Where each folder is in the listing's folders, by its relative path; made for the folders
    // that only links lead to.
    std::unordered_map<std::string, std::size_t> m_folderIndex;
};
} // namespace

TreeListing ListTree(const std::string& source)
{
    TreeListing listing;
    TreeLister(&listing).List(source);
    // The room that the growth of the files left is kept: it is never written, so it takes no
    // memory, where a copy of the entries to fit would hold them twice for a moment.
    return listing;
}

std::uint64_t CopyableBytes(const TreeListing& listing)
{
    std::uint64_t total = 0;
    for (const TreeEntry& entry : listing.files)
    {
        if (entry.copyable)
            total += entry.size;
    }
    return total;
}

const std::string& ListedReason::Text() const
{
    static const std::string none;
    return m_text ? *m_text : none;
}

std::ostream& operator<<(std::ostream& out, const ListedReason& reason)
{
    return out << reason.Text();
}

std::string TooLongReason(std::size_t length, bool folder)
{
    return "a path of " + std::to_string(length) + " bytes, longer than the " +
           std::to_string(kLongestListedPath) + " that a program can open" +
           (folder ? ": not installed, nor anything in it" : ": not installed");
}
