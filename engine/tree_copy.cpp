// The copy of a listed tree: both sides walked through descriptors folder by folder, each file
// copied by FileCopier, the leftovers of an interrupted copy removed, files in the way kept aside.
#include "engine/tree_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "engine/progress.h"
#include "engine/seal.h"
#include "engine/tree_copy_parts.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/folder_chain.h"
#include "platform/path_rules.h"

using copy_parts::FileCopier;
using copy_parts::InTheWay;
using copy_parts::kChangedAfterListing;
using copy_parts::SameFile;
using copy_parts::SourceUnchanged;
using platform::DescribeFailure;
using platform::ErrnoText;
using platform::FileDescriptor;
using platform::FileKind;
using platform::FileStatus;
using platform::FolderChain;

namespace
{

// The first `count` levels joined with '/'.
std::string JoinLevels(const std::vector<std::string>& levels, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += (i == 0 ? "" : "/") + levels[i];
    return path;
}

// The reason for a folder of the target that was closed to keep the descriptors bounded and
// could not be reopened: a symbolic link put in its place is named as such.
std::error_code TargetFolderError(const std::error_code& error)
{
    if (error.category() == std::generic_category() && error.value() == ELOOP)
        return platform::LinkNotFollowedError();
    return error;
}

// Moves files found in the way of the copy into the kept folder of the target, at the same
// relative place (CopyOptions::keepAside).
class Keeper final : public InTheWay
{
public:
    Keeper(const CopyOptions& options, const std::string& targetBase, CopyResult* result)
        : m_options(options), m_targetBase(targetBase), m_result(result)
    {
    }

    void SetTarget(int targetFd) { m_chain.SetRoot(targetFd); }

    /// True when a file found at `relativePath` is to be moved aside before it is replaced.
    bool Applies(const std::string& relativePath) const override
    {
        return m_options.keepAside && m_options.replaceable.count(relativePath) == 0;
    }

    /// Moves the entry `name` of the folder open as `folderFd`, the file `relativePath` of the
    /// target, into the kept folder.
    Move MoveAside(int folderFd, const std::string& name, const std::string& relativePath,
                   std::string* reason) override
    {
        FileStatus st;
        if (const std::error_code error = platform::StatusBelow(folderFd, name, &st))
        {
            if (error == std::errc::no_such_file_or_directory)
                return Move::Nothing;
            *reason = DescribeFailure("cannot examine", m_targetBase + relativePath, error);
            return Move::Failed;
        }
        if (st.kind == FileKind::Folder)
            return Move::Nothing;

        const std::string keptPath = m_targetBase + m_options.keptFolder + "/" + relativePath;
        std::vector<std::string> levels = platform::NamedLevels(m_options.keptFolder + "/" + relativePath);
        levels.pop_back();
        std::error_code error;
        std::string failedFolder;
        std::error_code chainError;
        std::size_t failedIndex = 0;
        const int keptFd = m_chain.Enter(
            levels,
            [&](int parentFd, std::size_t depth, bool*)
            {
                const platform::FolderAt made = platform::MakeFolderAt(parentFd, levels[depth]);
                if (made.fd < 0)
                {
                    error = made.error;
                    failedFolder = m_targetBase + JoinLevels(levels, depth + 1);
                }
                else if (made.made)
                    m_result->createdFolders.push_back(m_targetBase + JoinLevels(levels, depth + 1));
                return made.fd;
            },
            &chainError, &failedIndex);
        if (chainError)
        {
            error = TargetFolderError(chainError);
            failedFolder = m_targetBase + JoinLevels(levels, failedIndex + 1);
        }
        const std::string found = m_targetBase + relativePath;
        if (keptFd < 0)
        {
            *reason = "cannot move " + found + ", which was there before, aside: " +
                      DescribeFailure("cannot create folder", failedFolder, error) + "; it is not replaced";
            return Move::Failed;
        }
        if (const std::error_code renameError = Rename(folderFd, name, keptFd, name))
        {
            if (renameError == std::errc::file_exists || renameError == std::errc::directory_not_empty)
                *reason = found + " was there before and is not replaced: " + keptPath +
                          " holds a file kept aside by an earlier installation";
            else
                *reason = "cannot move " + found + ", which was there before, aside to " + keptPath + ": " +
                          renameError.message() + "; it is not replaced";
            return Move::Failed;
        }
        m_keptFd = keptFd;
        m_result->keptFiles.push_back(relativePath);
        return Move::Moved;
    }

    /// Puts the file that the last MoveAside moved back, when its copy failed after all.
    void PutBack(int folderFd, const std::string& name) override
    {
        if (!Rename(m_keptFd, name, folderFd, name))
            m_result->keptFiles.pop_back();
    }

private:
    // Renames without replacing anything; the failure (EEXIST when the name is taken).
    static std::error_code Rename(int fromFd, const std::string& from, int toFd, const std::string& to)
    {
        const std::error_code error =
            platform::RenameBelow(fromFd, from, toFd, to, platform::RenameMode::NoReplace);
        if (!error || (error != std::errc::invalid_argument && error != std::errc::function_not_supported))
            return error;
        // A file system that cannot rename without replacing: look first.
        FileStatus st;
        if (!platform::StatusBelow(toFd, to, &st))
            return std::make_error_code(std::errc::file_exists);
        return platform::RenameBelow(fromFd, from, toFd, to, platform::RenameMode::Replace);
    }

    const CopyOptions& m_options;
    const std::string& m_targetBase;
    CopyResult* m_result;
    FolderChain m_chain;
    int m_keptFd = -1;
};

// Removes the temporary files that an interrupted earlier copy left in the folder open as
// `folderFd` (`folderPath` names it): regular files named with kTempFilePrefix that no live
// process holds. Every writer of such a file keeps an exclusive lock on it while it is open, so a
// file that can be locked has lost its writer. Appends each removed file's path to `*removed`.
// A leftover that cannot be opened or removed stays; the copy into that folder then meets the
// same obstacle and reports it.
void RemoveLeftovers(int folderFd, const std::string& folderPath, std::vector<std::string>* removed)
{
    const std::size_t prefixLength = std::strlen(platform::kTempFilePrefix);
    std::vector<std::string> candidates;
    // A folder that cannot be read is left as it is; so are the names after a failed read.
    platform::ListFolder(folderFd,
                             [&](const char* name, FileKind)
                             {
                                 if (std::strncmp(name, platform::kTempFilePrefix, prefixLength) == 0)
                                     candidates.emplace_back(name);
                             });

    for (const std::string& name : candidates)
    {
        std::error_code error;
        const FileDescriptor leftover(
            platform::OpenBelow(folderFd, name, platform::OpenAs::Reading, platform::Links::Refuse, &error));
        FileStatus opened;
        if (!leftover.Valid() || platform::StatusOf(leftover.Get(), &opened) ||
            opened.kind != FileKind::File || platform::TryLockExclusive(leftover.Get()))
            continue;
        // The name must still lead to the file that was locked.
        FileStatus named;
        if (platform::StatusBelow(folderFd, name, &named) || named.identity != opened.identity)
            continue;
        if (!platform::RemoveBelow(folderFd, name, false))
            removed->push_back(platform::FolderPrefix(folderPath) + name);
    }
}

// Copies a listing into a target folder: the folders of both sides are walked level by level
// from their roots through descriptors (see CopyListedFilesInto).
class ListedCopy
{
public:
    ListedCopy(const TreeListing& listing, const std::string& source, const std::string& target,
               const CopyOptions& options, CopyObserver* observer)
        : m_listing(listing), m_source(source), m_sourceBase(platform::FolderPrefix(source)),
          m_targetBase(platform::FolderPrefix(target)), m_options(options), m_observer(observer),
          m_keeper(options, m_targetBase, &m_result),
          m_copier(options.tempFiles == TempFileKind::Automatic, options.keepAside ? &m_keeper : nullptr,
                   options.seal)
    {
        m_result.failures = listing.unreadableFolders;
        m_result.copiedFiles.reserve(listing.files.size());
        for (const TreeFolder& folder : listing.folders)
            m_listedFolders.emplace(folder.relativePath, &folder);
    }

    /// Copies into the folder open as `targetFd`, or, when it is -1, fails every file with
    /// `targetError`.
    CopyResult Run(int targetFd, const std::error_code& targetError,
                   const std::function<int(std::error_code*)>* makeTarget)
    {
        m_targetFd = targetFd;
        m_targetError = targetError;
        m_makeTarget = makeTarget;
        if (m_targetFd >= 0)
            OnTargetOpen();
        if (m_options.beforeCopy)
            m_options.beforeCopy(m_listing);
        const std::size_t count = m_listing.files.size();
        for (std::size_t index = 0; index < count; ++index)
        {
            if (m_observer && m_observer->StopRequested())
            {
                m_result.stopped = true;
                m_result.notTried = count - index;
                break;
            }
            if (m_observer)
                m_observer->OnFileStarting(index, count);
            CopyEntry(m_listing.files[index], index);
        }
        m_result.verifiedFiles = m_copier.VerifiedFiles();
        if (m_options.seal && !m_result.stopped)
            AddMissingSealedFiles();
        return std::move(m_result);
    }

    /// Reads and hashes every copyable file of the listing (DigestListedFiles).
    std::vector<ListedDigest> Digest()
    {
        std::vector<ListedDigest> digests;
        for (const TreeEntry& entry : m_listing.files)
        {
            if (!entry.copyable)
                continue;
            ListedDigest digest;
            digest.relativePath = entry.relativePath;
            const std::string name = EnterFolderOf(entry);
            const std::string sourcePath = m_sourceBase + entry.relativePath;
            const int sourceFolder = EnterSource(&digest.reason);
            FileStatus st;
            const FileDescriptor in(
                sourceFolder < 0
                    ? FileDescriptor()
                    : FileCopier::OpenListed(sourceFolder, entry, name, sourcePath, &st, &digest.reason));
            if (in.Valid())
            {
                const std::error_code error = HashFile(in.Get(), &digest.digest);
                if (error)
                    digest.reason = DescribeFailure("cannot read", sourcePath, error);
                else
                    digest.ok = SourceUnchanged(in.Get(), st, sourcePath, &digest.reason);
            }
            digests.push_back(std::move(digest));
        }
        return digests;
    }

    /// The copyable files of the listing that the effective user cannot read
    /// (UnreadableListedFiles).
    std::vector<CopyFailure> Unreadable()
    {
        std::vector<CopyFailure> unreadable;
        for (const TreeEntry& entry : m_listing.files)
        {
            if (!entry.copyable)
                continue;
            const std::string name = EnterFolderOf(entry);
            std::string reason;
            const int sourceFolder = EnterSource(&reason);
            if (sourceFolder >= 0)
                if (const std::error_code error = platform::CheckReadable(sourceFolder, name))
                    reason = error.message();
            if (!reason.empty())
                unreadable.push_back({entry.relativePath, std::move(reason)});
        }
        return unreadable;
    }

private:
    void OnTargetOpen()
    {
        m_targetFolders.SetRoot(m_targetFd);
        m_keeper.SetTarget(m_targetFd);
    }

    // Each name that the seal gives and the listing does not hold fails as missing from the medium.
    void AddMissingSealedFiles()
    {
        // Which sealed names the listing holds: a bit each, not a set of names.
        const Seal& seal = *m_options.seal;
        std::vector<bool> listed(seal.Size(), false);
        for (const TreeEntry& entry : m_listing.files)
        {
            const std::size_t index = seal.IndexOf(entry.relativePath);
            if (index != Seal::kNotSealed)
                listed[index] = true;
        }
        for (std::size_t i = 0; i < seal.Size(); ++i)
        {
            if (!listed[i])
            {
                const std::string name(seal.Name(i));
                m_result.failures.push_back({name, m_sourceBase + name + kMissingFromMedium});
            }
        }
    }

    // Makes the folder of `entry` the current one and returns the entry's own name. The listing
    // keeps the files of one folder together, so the folders change rarely.
    std::string EnterFolderOf(const TreeEntry& entry)
    {
        const auto slash = entry.relativePath.rfind('/');
        const std::size_t folderLength = slash == std::string::npos ? 0 : slash;
        if (m_folder.size() != folderLength || entry.relativePath.compare(0, folderLength, m_folder) != 0)
        {
            m_folder = entry.relativePath.substr(0, folderLength);
            m_levels = platform::NamedLevels(m_folder);
            m_targetFolder = -1;
            m_sourceFolder = -1;
        }
        return entry.relativePath.substr(slash == std::string::npos ? 0 : slash + 1);
    }

    void CopyEntry(const TreeEntry& entry, std::size_t index)
    {
        if (!entry.copyable)
        {
            m_result.failures.push_back({entry.relativePath, entry.reason});
            return;
        }
        const std::string name = EnterFolderOf(entry);

        std::string reason;
        const int targetFolder = EnterTarget(&reason);
        if (targetFolder < 0)
        {
            m_result.failures.push_back({entry.relativePath, std::move(reason)});
            return;
        }
        const int sourceFolder = EnterSource(&reason);
        if (sourceFolder < 0)
        {
            m_result.failures.push_back({entry.relativePath, std::move(reason)});
            return;
        }

        m_copier.SetObserver(m_observer, index);
        const bool executable = m_options.executables.count(entry.relativePath) != 0;
        if (m_copier.Copy(sourceFolder, targetFolder, entry, name, m_sourceBase + entry.relativePath,
                          m_targetBase + entry.relativePath, executable, &reason))
            m_result.copiedFiles.push_back(entry.relativePath);
        else
            m_result.failures.push_back({entry.relativePath, std::move(reason)});
    }

    // The target folder of the current file's folder, made as needed; -1 with `*reason` set.
    int EnterTarget(std::string* reason)
    {
        if (m_targetFolder >= 0)
            return m_targetFolder;
        if (m_targetFd < 0 && m_makeTarget != nullptr)
        {
            m_targetFd = (*m_makeTarget)(&m_targetError);
            if (m_targetFd >= 0)
                OnTargetOpen();
        }
        if (m_targetFd < 0)
        {
            *reason = DescribeFailure("cannot create folder", TargetPathOf(0), m_targetError);
            return -1;
        }
        std::error_code error;
        std::size_t failedDepth = 0;
        std::error_code chainError;
        const int fd = m_targetFolders.Enter(
            m_levels,
            [&](int parentFd, std::size_t depth, bool*)
            {
                const platform::FolderAt made = platform::MakeFolderAt(parentFd, m_levels[depth]);
                if (made.fd < 0)
                {
                    error = made.error;
                    failedDepth = depth;
                }
                else if (made.made)
                    m_result.createdFolders.push_back(TargetPathOf(depth + 1));
                return made.fd;
            },
            &chainError, &failedDepth);
        if (chainError)
            error = TargetFolderError(chainError);
        if (fd < 0)
        {
            *reason = DescribeFailure("cannot create folder", TargetPathOf(failedDepth + 1), error);
            return -1;
        }
        if (m_cleanedFolders.insert(m_folder).second)
            RemoveLeftovers(fd, TargetPathOf(m_levels.size()), &m_result.removedLeftovers);
        m_targetFolder = fd;
        return fd;
    }

    // The target path of the first `depth` levels of the current folder; for 0, the target folder
    // itself.
    std::string TargetPathOf(std::size_t depth) const
    {
        const std::string base =
            m_targetBase.size() > 1 ? m_targetBase.substr(0, m_targetBase.size() - 1) : m_targetBase;
        if (depth == 0)
            return base.empty() ? std::string(".") : base;
        return m_targetBase + JoinLevels(m_levels, depth);
    }

    // The source folder of the current file, each level checked against the listing; -1 with
    // `*reason` set.
    int EnterSource(std::string* reason)
    {
        if (m_sourceFolder < 0)
            m_sourceFolder = OpenSourceFolder(reason);
        return m_sourceFolder;
    }

    int OpenSourceFolder(std::string* reason)
    {
        if (!m_sourceRoot.Valid())
        {
            const std::string root = m_source.empty() ? std::string(".") : m_source;
            std::error_code error;
            FileDescriptor fd(platform::OpenPath(root, platform::OpenAs::Folder, &error));
            if (!fd.Valid())
            {
                *reason = DescribeFailure("cannot open folder", root, error);
                return -1;
            }
            if (!Matches(fd.Get(), std::string(), root, reason))
                return -1;
            m_sourceRoot = std::move(fd);
            m_sourceFolders.SetRoot(m_sourceRoot.Get());
        }
        std::error_code chainError;
        std::size_t failedIndex = 0;
        const int fd = m_sourceFolders.Enter(
            m_levels,
            [&](int parentFd, std::size_t depth, bool* followed)
            {
                const std::string relative = JoinLevels(m_levels, depth + 1);
                const std::string path = m_sourceBase + relative;
                const auto listed = m_listedFolders.find(relative);
                const bool throughLink = listed != m_listedFolders.end() && listed->second->throughLink;
                *followed = throughLink;
                std::error_code error;
                FileDescriptor fd(platform::OpenBelow(
                    parentFd, m_levels[depth], platform::OpenAs::Folder,
                    throughLink ? platform::Links::Follow : platform::Links::Refuse, &error));
                if (!fd.Valid())
                {
                    // A link or a file where the listing saw a folder (a folder opened without
                    // following a link refuses a link with ELOOP or ENOTDIR).
                    *reason = (error == std::errc::too_many_symbolic_link_levels ||
                               error == std::errc::not_a_directory) &&
                                      !throughLink
                                  ? path + kChangedAfterListing
                                  : DescribeFailure("cannot open folder", path, error);
                    return -1;
                }
                if (!Matches(fd.Get(), relative, path, reason))
                    return -1;
                return fd.Release();
            },
            &chainError, &failedIndex);
        if (chainError)
        {
            // A level closed to keep the descriptors bounded, and found another when reopened.
            const std::string path = m_sourceBase + JoinLevels(m_levels, failedIndex + 1);
            const int value = chainError.category() == std::generic_category() ? chainError.value() : 0;
            *reason = chainError == platform::FolderChangedError() || value == ELOOP || value == ENOTDIR
                          ? path + kChangedAfterListing
                          : DescribeFailure("cannot open folder", path, chainError);
        }
        return fd;
    }

    // True when the folder open as `fd` is the one the listing saw at `relative`; else sets
    // `*reason`, naming it `path`.
    bool Matches(int fd, const std::string& relative, const std::string& path, std::string* reason) const
    {
        const auto listed = m_listedFolders.find(relative);
        FileStatus st;
        if (const std::error_code error = platform::StatusOf(fd, &st))
        {
            *reason = DescribeFailure("cannot examine folder", path, error);
            return false;
        }
        if (listed == m_listedFolders.end() || !SameFile(st, listed->second->device, listed->second->inode))
        {
            *reason = path + kChangedAfterListing;
            return false;
        }
        return true;
    }

    const TreeListing& m_listing;
    const std::string m_source;
    const std::string m_sourceBase;
    const std::string m_targetBase;
    const CopyOptions& m_options;
    CopyObserver* m_observer;
    CopyResult m_result;
    Keeper m_keeper;
    FileCopier m_copier;
    std::unordered_map<std::string, const TreeFolder*> m_listedFolders;

    int m_targetFd = -1;
    std::error_code m_targetError;
    const std::function<int(std::error_code*)>* m_makeTarget = nullptr;
    FolderChain m_targetFolders;
    std::set<std::string> m_cleanedFolders;

    FileDescriptor m_sourceRoot;
    FolderChain m_sourceFolders;

    // The folder of the current file, its levels, and the descriptors of its target and source
    // folders once entered (-1 until then), which stay open in the folder chains.
    std::string m_folder;
    std::vector<std::string> m_levels;
    int m_targetFolder = -1;
    int m_sourceFolder = -1;
};
} // namespace

std::vector<ListedDigest> DigestListedFiles(const TreeListing& listing, const std::string& source)
{
    const CopyOptions options;
    return ListedCopy(listing, source, std::string(), options, nullptr).Digest();
}

std::vector<CopyFailure> UnreadableListedFiles(const TreeListing& listing, const std::string& source)
{
    const CopyOptions options;
    return ListedCopy(listing, source, std::string(), options, nullptr).Unreadable();
}

CopyResult CopyListedFilesInto(const TreeListing& listing, const std::string& source,
                               const CopyTarget& target, CopyObserver* observer, const CopyOptions& options)
{
    ListedCopy copy(listing, source, target.path, options, observer);
    const std::error_code error =
        target.fd < 0 && !target.error ? std::error_code(EBADF, std::generic_category()) : target.error;
    return copy.Run(target.fd, error, nullptr);
}

CopyResult CopyListedFiles(const TreeListing& listing, const std::string& source, const std::string& target,
                           CopyObserver* observer, TempFileKind tempFiles)
{
    CopyOptions options;
    options.tempFiles = tempFiles;
    std::vector<std::string> created;
    FileDescriptor targetFd;
    // The target folder is the one chosen: its path is followed as it is, and it is made only
    // when the first file goes in.
    const std::function<int(std::error_code*)> makeTarget = [&](std::error_code* error)
    {
        const std::string path = target.empty() ? std::string(".") : target;
        *error = platform::MakeDirectories(path, &created);
        if (!*error)
            targetFd = platform::OpenPath(path, platform::OpenAs::Folder, error);
        return targetFd.Get();
    };
    ListedCopy copy(listing, source, target, options, observer);
    CopyResult result = copy.Run(-1, std::error_code(), &makeTarget);
    result.createdFolders.insert(result.createdFolders.begin(), created.begin(), created.end());
    return result;
}
