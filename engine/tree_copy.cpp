// The copy of a listed tree: both sides walked through descriptors folder by folder, each file
// copied by FileCopier, the leftovers of an interrupted copy removed, files in the way kept aside.
#include "engine/tree_copy.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "engine/progress.h"
#include "engine/seal.h"
#include "engine/tree_copy_parts.h"
#include "platform/copy_workers.h"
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

// What moving files aside did during the copy of one file: the folders it made, the levels of
// the kept folder it reached (made or found), the files it moved aside.
struct KeptRecord
{
    std::vector<std::string> createdFolders;
    std::vector<std::string> reachedFolders;
    std::vector<std::string> keptFiles;
    int keptFd = -1; ///< the kept folder of the last file moved, while the copy holds the keeper
};

// Moves files found in the way of the copy into the kept folder of the target, at the same
// relative place (CopyOptions::keepAside). One thread at a time uses it (KeeperTurn), telling it
// where to record what it did.
class Keeper
{
public:
    Keeper(const CopyOptions& options, const std::string& targetBase) : m_options(options), m_targetBase(targetBase)
    {
    }

    void SetTarget(int targetFd) { m_chain.SetRoot(targetFd); }

    /// True when a file found at `relativePath` is to be moved aside before it is replaced.
    bool Applies(const std::string& relativePath) const
    {
        return m_options.keepAside && m_options.replaceable.count(relativePath) == 0;
    }

    /// Moves the entry `name` of the folder open as `folderFd`, the file `relativePath` of the
    /// target, into the kept folder, recording in `*record`.
    InTheWay::Move MoveAside(int folderFd, const std::string& name, const std::string& relativePath,
                             std::string* reason, KeptRecord* record)
    {
        using Move = InTheWay::Move;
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
        std::size_t failedAt = levels.size();
        const int keptFd = m_chain.Enter(
            levels,
            [&](int parentFd, std::size_t depth, bool*)
            {
                const platform::FolderAt made = platform::MakeFolderAt(parentFd, levels[depth]);
                if (made.fd < 0)
                {
                    error = made.error;
                    failedFolder = m_targetBase + JoinLevels(levels, depth + 1);
                    failedAt = depth;
                }
                else if (made.made)
                    record->createdFolders.push_back(m_targetBase + JoinLevels(levels, depth + 1));
                return made.fd;
            },
            &chainError, &failedIndex);
        if (chainError)
        {
            error = TargetFolderError(chainError);
            failedFolder = m_targetBase + JoinLevels(levels, failedIndex + 1);
            failedAt = failedIndex;
        }
        for (std::size_t depth = 0; depth < failedAt; ++depth)
            record->reachedFolders.push_back(m_targetBase + JoinLevels(levels, depth + 1));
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
        record->keptFd = keptFd;
        record->keptFiles.push_back(relativePath);
        return Move::Moved;
    }

    /// Puts the file that the last MoveAside of `*record` moved back, when its copy failed after
    /// all.
    void PutBack(int folderFd, const std::string& name, KeptRecord* record)
    {
        if (!Rename(record->keptFd, name, folderFd, name))
            record->keptFiles.pop_back();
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
    FolderChain m_chain;
};

// One worker's way to the shared Keeper: the first move of a file takes the keeper, which the
// worker holds until the file is done (so that a put-back finds the kept folder as the move left
// it), and what the keeper did for the file is recorded under the file's listing index.
class KeeperTurn final : public InTheWay
{
public:
    KeeperTurn(Keeper& keeper, std::mutex& mutex, std::vector<std::pair<std::size_t, KeptRecord>>& records)
        : m_keeper(keeper), m_mutex(mutex), m_records(records)
    {
    }

    bool Applies(const std::string& relativePath) const override { return m_keeper.Applies(relativePath); }

    Move MoveAside(int folderFd, const std::string& name, const std::string& relativePath,
                   std::string* reason) override
    {
        if (!m_held.owns_lock())
            m_held = std::unique_lock<std::mutex>(m_mutex);
        return m_keeper.MoveAside(folderFd, name, relativePath, reason, &m_record);
    }

    void PutBack(int folderFd, const std::string& name) override
    {
        m_keeper.PutBack(folderFd, name, &m_record);
    }

    /// The copy of file `index` is over: records what the keeper did for it, and lets it go.
    void FileDone(std::size_t index)
    {
        if (!m_held.owns_lock())
            return;
        if (!m_record.createdFolders.empty() || !m_record.reachedFolders.empty() || !m_record.keptFiles.empty())
            m_records.emplace_back(index, std::move(m_record));
        m_record = KeptRecord();
        m_held.unlock();
    }

private:
    Keeper& m_keeper;
    std::mutex& m_mutex;
    std::vector<std::pair<std::size_t, KeptRecord>>& m_records;
    std::unique_lock<std::mutex> m_held;
    KeptRecord m_record;
};

// Serializes the calls to an observer that come from the copy's threads.
class SerializedObserver final : public CopyObserver
{
public:
    explicit SerializedObserver(CopyObserver* observer) : m_observer(observer) {}

    void OnFileStarting(std::size_t index, std::size_t count) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_observer->OnFileStarting(index, count);
    }
    void OnBytesWritten(std::size_t index, std::uint64_t written) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_observer->OnBytesWritten(index, written);
    }
    void OnFileWritten(std::size_t index) override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_observer->OnFileWritten(index);
    }
    bool StopRequested() const override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_observer->StopRequested();
    }

private:
    CopyObserver* m_observer;
    mutable std::mutex m_mutex;
};

// A file handed to a worker: its listing index, its name, and the folders it goes from and to,
// which stay open until every file handed out is done (WorkerPool::Drain).
struct CopyJob
{
    std::size_t index;
    std::string name;
    int targetFolder;
    int sourceFolder;
};

// The threads that copy the files. A few files wait for each worker (so that a stop leaves few
// handed out), and the caller is woken only when half of them are taken, not for each file: with
// files of a kilobyte, a wake-up for each file cost as much as the copy gained. With one worker,
// each file is copied on the caller's thread as it is handed out.
class WorkerPool
{
public:
    WorkerPool(std::size_t workers, std::function<void(std::size_t worker, const CopyJob&)> run)
        : m_limit(workers * kWaitingPerWorker), m_run(std::move(run))
    {
        if (workers > 1)
            for (std::size_t i = 0; i < workers; ++i)
                m_threads.emplace_back([this, i] { Serve(i); });
    }

    ~WorkerPool() { Finish(); }

    /// Waits until a worker can take another file.
    void WaitForRoom()
    {
        if (m_threads.empty())
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_inFlight < m_limit)
            return;
        m_wakeAt = m_limit / 2;
        m_done.wait(lock, [this] { return m_inFlight <= m_limit / 2; });
        m_wakeAt = kNobodyWaits;
    }

    void Submit(CopyJob job)
    {
        if (m_threads.empty())
        {
            m_run(0, job);
            return;
        }
        bool wake = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(job));
            ++m_inFlight;
            wake = m_idle > 0;
        }
        if (wake)
            m_work.notify_one();
    }

    /// Waits until every file handed out is done.
    void Drain()
    {
        if (m_threads.empty())
            return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wakeAt = 0;
        m_done.wait(lock, [this] { return m_inFlight == 0; });
        m_wakeAt = kNobodyWaits;
    }

    /// Lets every file handed out finish, and ends the threads.
    void Finish()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    static constexpr std::size_t kWaitingPerWorker = 8;
    static constexpr std::size_t kNobodyWaits = SIZE_MAX;

    void Serve(std::size_t worker)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            if (m_queue.empty() && !m_closing)
            {
                ++m_idle;
                m_work.wait(lock, [this] { return !m_queue.empty() || m_closing; });
                --m_idle;
            }
            if (m_queue.empty())
                return;
            const CopyJob job = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            m_run(worker, job);
            lock.lock();
            if (--m_inFlight == m_wakeAt)
                m_done.notify_all();
        }
    }

    const std::size_t m_limit;
    std::function<void(std::size_t, const CopyJob&)> m_run;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<CopyJob> m_queue;
    std::size_t m_inFlight = 0;
    std::size_t m_idle = 0;
    // The files in flight at which the caller waits to be woken.
    std::size_t m_wakeAt = kNobodyWaits;
    bool m_closing = false;
    std::vector<std::thread> m_threads;
};

// The descriptors that each folder chain of a copy keeps open: fewer with more workers, which
// hold two or three each while they copy, so that the copy's descriptors stay within the bound
// of a copy on one thread.
std::size_t ChainBound(std::size_t workers)
{
    constexpr std::size_t kOnOneThread = 24;
    return workers <= 1 ? kOnOneThread : std::max<std::size_t>(8, kOnOneThread - std::min<std::size_t>(workers, 16));
}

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
               const CopyOptions& options, CopyObserver* observer, std::size_t workers = 1)
        : m_listing(listing), m_source(source), m_sourceBase(platform::FolderPrefix(source)),
          m_targetBase(platform::FolderPrefix(target)), m_options(options), m_observer(observer),
          m_workerCount(std::max<std::size_t>(1, workers)), m_keeper(options, m_targetBase),
          m_targetFolders(ChainBound(m_workerCount)), m_sourceFolders(ChainBound(m_workerCount))
    {
        m_result.failures = listing.unreadableFolders;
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
        m_copied.assign(count, 0);

        // Each worker copies with its own buffer and its own digest; the files' folders are
        // entered (and made) here, on the caller's thread, in list order.
        SerializedObserver serialized(m_observer);
        CopyObserver* observer = m_observer ? &serialized : nullptr;
        std::vector<std::unique_ptr<Worker>> workers;
        for (std::size_t i = 0; i < m_workerCount; ++i)
            workers.push_back(std::make_unique<Worker>(*this));
        WorkerPool pool(m_workerCount,
                        [&](std::size_t worker, const CopyJob& job) { CopyFile(*workers[worker], observer, job); });

        for (std::size_t index = 0; index < count; ++index)
        {
            pool.WaitForRoom();
            if (observer && observer->StopRequested())
            {
                m_result.stopped = true;
                m_result.notTried = count - index;
                break;
            }
            if (observer)
                observer->OnFileStarting(index, count);
            HandOut(index, pool);
        }
        pool.Finish();

        for (const std::unique_ptr<Worker>& worker : workers)
            m_result.verifiedFiles += worker->copier.VerifiedFiles();
        Gather();
        if (m_options.seal && !m_result.stopped)
            AddMissingSealedFiles();
        GatherCopiedFiles();
        return std::move(m_result);
    }

    /// The result names the files copied by their positions in the listing instead of copies of
    /// their paths.
    void NameThroughListing()
    {
        m_namedThroughListing = true;
    }

    /// Reads and hashes every copyable file of the listing (DigestListedFiles).
    std::vector<ListedDigest> Digest()
    {
        std::vector<ListedDigest> digests;
        for (const std::vector<TreeEntry>* entries : {&m_listing.files, &m_listing.installerFiles})
            for (const TreeEntry& entry : *entries)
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

    // Each name that the seal gives and the listing does not hold fails as missing from the medium;
    // the list of the installer's own files fails when the seal does not hold it as it was read.
    void AddMissingSealedFiles()
    {
        // Which sealed names the listing holds: a bit each, not a set of names.
        const Seal& seal = *m_options.seal;
        std::vector<bool> listed(seal.Size(), false);
        for (const std::vector<TreeEntry>* entries : {&m_listing.files, &m_listing.installerFiles})
            for (const TreeEntry& entry : *entries)
            {
                const std::size_t index = seal.IndexOf(entry.relativePath);
                if (index != Seal::kNotSealed)
                    listed[index] = true;
            }
        // The list of the installer's own files decides what is not installed, so it must be the
        // one that was sealed.
        if (m_listing.installerList.present)
        {
            const std::size_t index = seal.IndexOf(kInstallerFilesPath);
            const std::string path = m_sourceBase + kInstallerFilesPath;
            if (index == Seal::kNotSealed)
                m_result.failures.push_back({kInstallerFilesPath, path + kInstallerListNotSealed});
            else
            {
                listed[index] = true;
                if (*seal.Find(kInstallerFilesPath) != m_listing.installerList.digest)
                    m_result.failures.push_back({kInstallerFilesPath, path + kDamagedOnMedium});
            }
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

    // What one worker copies with.
    struct Worker
    {
        explicit Worker(ListedCopy& copy)
            : turn(copy.m_keeper, copy.m_keeperMutex, copy.m_keptRecords),
              copier(copy.m_options.tempFiles == TempFileKind::Automatic,
                     copy.m_options.keepAside ? &turn : nullptr, copy.m_options.seal)
        {
        }
        KeeperTurn turn;
        FileCopier copier;
    };

    // Hands file `index` to a worker once its folders are entered; records here what fails
    // before that.
    void HandOut(std::size_t index, WorkerPool& pool)
    {
        const TreeEntry& entry = m_listing.files[index];
        if (!entry.copyable)
        {
            m_failed.emplace_back(index, CopyFailure{entry.relativePath, entry.reason});
            return;
        }
        std::string name = EnterFolderOf(entry);
        // Entering another folder moves the folder chains, whose descriptors the workers use.
        if (m_targetFolder < 0 || m_sourceFolder < 0)
            pool.Drain();
        m_currentIndex = index;

        std::string reason;
        const int targetFolder = EnterTarget(&reason);
        if (targetFolder < 0)
        {
            m_failed.emplace_back(index, CopyFailure{entry.relativePath, std::move(reason)});
            return;
        }
        const int sourceFolder = EnterSource(&reason);
        if (sourceFolder < 0)
        {
            m_failed.emplace_back(index, CopyFailure{entry.relativePath, std::move(reason)});
            return;
        }
        pool.Submit(CopyJob{index, std::move(name), targetFolder, sourceFolder});
    }

    // Copies one file on a worker's thread.
    void CopyFile(Worker& worker, CopyObserver* observer, const CopyJob& job)
    {
        const TreeEntry& entry = m_listing.files[job.index];
        worker.copier.SetObserver(observer, job.index);
        const bool executable = m_options.executables.count(entry.relativePath) != 0;
        std::string reason;
        const bool copied =
            worker.copier.Copy(job.sourceFolder, job.targetFolder, entry, job.name,
                               m_sourceBase + entry.relativePath, m_targetBase + entry.relativePath, executable,
                               &reason);
        worker.turn.FileDone(job.index);
        if (copied)
        {
            m_copied[job.index] = 1; // one byte for each file: no two threads write the same
            return;
        }
        const std::lock_guard<std::mutex> lock(m_resultMutex);
        m_failed.emplace_back(job.index, CopyFailure{entry.relativePath, std::move(reason)});
    }

    // Puts what the files' copies gave into the result in list order, as a copy on one thread
    // gives it: for each file, the folders made for it, then what was moved aside for it (a kept
    // folder counted for the first file in list order that reached it, which on one thread made
    // it), then the file copied or its failure.
    void Gather()
    {
        std::sort(m_keptRecords.begin(), m_keptRecords.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        std::stable_sort(m_failed.begin(), m_failed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::set<std::string> keptFoldersMade;
        for (const auto& record : m_keptRecords)
            keptFoldersMade.insert(record.second.createdFolders.begin(), record.second.createdFolders.end());

        auto made = m_targetCreated.begin();
        auto kept = m_keptRecords.begin();
        for (std::size_t index = 0; index < m_copied.size(); ++index)
        {
            for (; made != m_targetCreated.end() && made->first == index; ++made)
                m_result.createdFolders.push_back(std::move(made->second));
            for (; kept != m_keptRecords.end() && kept->first == index; ++kept)
            {
                for (const std::string& folder : kept->second.reachedFolders)
                    if (keptFoldersMade.erase(folder) != 0)
                        m_result.createdFolders.push_back(folder);
                for (std::string& file : kept->second.keptFiles)
                    m_result.keptFiles.push_back(std::move(file));
            }
        }
        for (auto& failure : m_failed)
            m_result.failures.push_back(std::move(failure.second));
        m_failed.clear();
    }

    // The files copied, in list order, into the result: their paths copied from the listing, or
    // named through it (NameThroughListing).
    void GatherCopiedFiles()
    {
        std::size_t copiedCount = 0;
        for (const unsigned char copied : m_copied)
            copiedCount += copied;
        // Positions of 32 bits: a listing of more files than that is named by copies of the paths.
        m_namedThroughListing =
            m_namedThroughListing && m_listing.files.size() <= std::numeric_limits<std::uint32_t>::max();
        std::vector<std::uint32_t> indexes;
        std::vector<std::string> paths;
        if (m_namedThroughListing)
            indexes.reserve(copiedCount);
        else
            paths.reserve(copiedCount);
        for (std::size_t index = 0; index < m_copied.size(); ++index)
        {
            if (!m_copied[index])
                continue;
            if (m_namedThroughListing)
                indexes.push_back(static_cast<std::uint32_t>(index));
            else
                paths.push_back(m_listing.files[index].relativePath);
        }
        m_copied.clear();
        m_result.copiedFiles = m_namedThroughListing ? CopiedFiles(m_listing.files, std::move(indexes))
                                                     : CopiedFiles(std::move(paths));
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
                    m_targetCreated.emplace_back(m_currentIndex, TargetPathOf(depth + 1));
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
    bool m_namedThroughListing = false;
    const std::string m_source;
    const std::string m_sourceBase;
    const std::string m_targetBase;
    const CopyOptions& m_options;
    CopyObserver* m_observer;
    const std::size_t m_workerCount;
    CopyResult m_result;
    Keeper m_keeper;
    std::mutex m_keeperMutex;
    std::unordered_map<std::string, const TreeFolder*> m_listedFolders;

    // What the files' copies gave, by listing index, gathered into m_result at the end: the files
    // copied (a flag each) and the failures (guarded by m_resultMutex while workers run), the folders made on
    // entering a file's folder, and what the keeper did for a file (under m_keeperMutex).
    std::mutex m_resultMutex;
    std::vector<unsigned char> m_copied;
    std::vector<std::pair<std::size_t, CopyFailure>> m_failed;
    std::vector<std::pair<std::size_t, std::string>> m_targetCreated;
    std::vector<std::pair<std::size_t, KeptRecord>> m_keptRecords;
    std::size_t m_currentIndex = 0;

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
// The threads a copy from `source` uses: as the options ask, else as the medium suits.
std::size_t WorkersFor(const CopyOptions& options, const std::string& source)
{
    return options.workers != 0 ? options.workers : platform::CopyWorkersFor(source);
}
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

namespace
{
// The copy of CopyListedFilesInto, taking the paths of the files copied from `pathsToTake` when
// it is not null.
CopyResult CopyInto(const TreeListing& listing, bool namedThroughListing, const std::string& source,
                    const CopyTarget& target, CopyObserver* observer, const CopyOptions& options)
{
    ListedCopy copy(listing, source, target.path, options, observer, WorkersFor(options, source));
    if (namedThroughListing)
        copy.NameThroughListing();
    const std::error_code error =
        target.fd < 0 && !target.error ? std::error_code(EBADF, std::generic_category()) : target.error;
    return copy.Run(target.fd, error, nullptr);
}
} // namespace

CopyResult CopyListedFilesInto(const TreeListing& listing, const std::string& source,
                               const CopyTarget& target, CopyObserver* observer, const CopyOptions& options)
{
    return CopyInto(listing, false, source, target, observer, options);
}

CopyResult CopyListedFilesNamingListed(const TreeListing& listing, const std::string& source,
                                       const CopyTarget& target, CopyObserver* observer, const CopyOptions& options)
{
    return CopyInto(listing, true, source, target, observer, options);
}

const std::string& CopiedFiles::operator[](std::size_t index) const
{
    return m_listed ? (*m_listed)[m_indexes[index]].relativePath : m_paths[index];
}

bool operator==(const CopiedFiles& a, const CopiedFiles& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const CopiedFiles& a, const std::vector<std::string>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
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
    ListedCopy copy(listing, source, target, options, observer, WorkersFor(options, source));
    CopyResult result = copy.Run(-1, std::error_code(), &makeTarget);
    result.createdFolders.insert(result.createdFolders.begin(), created.begin(), created.end());
    return result;
}
