// The copy of one listed file: through a temporary file of its target folder, checked against the
// listing, the seal and the source's own changes, and given its name last.
#include <memory>

#include "engine/progress.h"
#include "engine/seal.h"
#include "engine/tree_copy_parts.h"
#include "platform/file_data.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/program_kind.h"

using platform::DescribeFailure;
using platform::FileDescriptor;
using platform::FileKind;
using platform::FileStatus;
using platform::WholeFile;

namespace copy_parts
{
bool SourceUnchanged(int fd, const FileStatus& before, const std::string& sourcePath, std::string* reason)
{
    FileStatus after;
    if (const std::error_code error = platform::StatusOf(fd, &after))
    {
        *reason = DescribeFailure("cannot examine", sourcePath, error);
        return false;
    }
    if (after.size != before.size || after.modifiedSeconds != before.modifiedSeconds ||
        after.modifiedNanoseconds != before.modifiedNanoseconds ||
        after.changedSeconds != before.changedSeconds ||
        after.changedNanoseconds != before.changedNanoseconds)
    {
        *reason = sourcePath + kChangedWhileCopied;
        return false;
    }
    return true;
}

namespace
{
// The digest of a sealed file, shown the bytes as they are copied.
class Digesting final : public platform::CopiedBytes
{
public:
    void Start() { m_hash = Sha256(); }
    Sha256Digest Finish() { return m_hash.Finish(); }
    void Bytes(const void* data, std::size_t size) override { m_hash.Update(data, size); }
    void Zeros(std::uint64_t size) override { m_hash.UpdateZeros(size); }

private:
    Sha256 m_hash;
};
} // namespace

class FileCopier::Impl final : private platform::WrittenBytes
{
public:
    Impl(bool allowUnnamed, InTheWay* keeper, const Seal* seal)
        : m_unnamed(allowUnnamed), m_keeper(keeper), m_seal(seal)
    {
    }

    /// The files whose digest matched the seal so far.
    std::size_t VerifiedFiles() const { return m_verified; }

    /// Tells `observer` of file `index` once its data are written.
    void SetObserver(CopyObserver* observer, std::size_t index)
    {
        m_observer = observer;
        m_index = index;
        m_data.SetProgress(observer ? this : nullptr);
    }

    /// Copies the listed file `entry`, the file `name` of the folder open as `sourceFolder`, to the
    /// same name in `targetFolder`, through a temporary file; `sourcePath` and `targetPath` name the
    /// two files in messages. `executable` gives the copy the execute bits whatever the source
    /// shows. On failure returns false with `*reason` set, and leaves no temporary file.
    bool Copy(int sourceFolder, int targetFolder, const TreeEntry& entry, const std::string& name,
              const std::string& sourcePath, const std::string& targetPath, bool executable,
              std::string* reason)
    {
        FileStatus st;
        const FileDescriptor in(OpenListed(sourceFolder, entry, name, sourcePath, &st, reason));
        if (!in.Valid())
            return false;
        m_expected = nullptr;
        if (m_seal)
        {
            m_expected = m_seal->Find(entry.relativePath);
        }
        m_data.ReadIfSmall(in.Get(), st);
        // The temporary file is created with the final mode: the kernel applies the umask (or
        // the folder's default ACL).
        const std::uint32_t mode = executable || IsExecutable(in.Get(), st.permissions) ? 0777 : 0666;
        const File file{in.Get(), st, mode, targetFolder, name, entry.relativePath, sourcePath, targetPath};

        if (m_unnamed)
        {
            const Outcome outcome = CopyUnnamed(file, reason);
            if (outcome == Outcome::Done || outcome == Outcome::Failed)
                return Counted(outcome == Outcome::Done);
            // The target cannot take unnamed files: from now on every file uses a named one.
            if (outcome == Outcome::Unsupported)
                m_unnamed = false;
            // Every read of the source names its offset, so the named copy starts afresh.
        }
        return Counted(CopyNamed(file, reason));
    }

    /// Opens the listed file `entry`, the file `name` of the folder open as `sourceFolder`, for
    /// reading, and checks that it is the regular file the listing saw; `*st` gets what the file
    /// system tells of it. An invalid descriptor with `*reason` set (naming `sourcePath`) otherwise.
    static FileDescriptor OpenListed(int sourceFolder, const TreeEntry& entry, const std::string& name,
                                     const std::string& sourcePath, FileStatus* st, std::string* reason)
    {
        FileDescriptor in(OpenSource(sourceFolder, entry, name, sourcePath, reason));
        if (!in.Valid())
            return in;
        if (const std::error_code error = platform::StatusOf(in.Get(), st))
        {
            *reason = DescribeFailure("cannot examine", sourcePath, error);
            return FileDescriptor();
        }
        if (st->kind != FileKind::File)
        {
            *reason = sourcePath + ": no longer a regular file";
            return FileDescriptor();
        }
        if (!SameFile(*st, entry.device, entry.inode))
        {
            *reason = sourcePath + kChangedAfterListing;
            return FileDescriptor();
        }
        return in;
    }

private:
    // The data path tells how far the file's data are written.
    void Written(std::uint64_t bytes) override { m_observer->OnBytesWritten(m_index, bytes); }

    // Counts a sealed file that took its name; returns `done`.
    bool Counted(bool done)
    {
        if (done && m_expected)
            ++m_verified;
        return done;
    }

    struct File
    {
        int in;
        const FileStatus& st;
        std::uint32_t mode;
        int targetFolder;
        const std::string& name;
        const std::string& relativePath;
        const std::string& sourcePath;
        const std::string& targetPath;
    };

    enum class Outcome
    {
        Done,
        Failed,
        Unsupported,    ///< the target takes no unnamed files
        UnsupportedHere ///< not this time: the named way is to try this file, and tell why it fails
    };

    // Opens the listed file for reading. A name that the listing found to be no link is opened
    // without following a link: a link put there since is refused. A link that the listing
    // followed is opened without being read (OpenAs::Reference) and must lead to the file the
    // listing saw before it is opened for reading, so that a link turned to a device is never
    // opened (opening some devices acts). A FIFO put in place of the listed file must not block
    // the open (OpenAs::Reading does not wait).
    static FileDescriptor OpenSource(int sourceFolder, const TreeEntry& entry, const std::string& name,
                                     const std::string& sourcePath, std::string* reason)
    {
        std::error_code error;
        if (!entry.throughLink)
        {
            FileDescriptor fd(platform::OpenBelow(sourceFolder, name, platform::OpenAs::Reading,
                                                  platform::Links::Refuse, &error));
            if (!fd.Valid())
                *reason = error == std::errc::too_many_symbolic_link_levels
                              ? sourcePath + kChangedAfterListing
                              : DescribeFailure("cannot open", sourcePath, error);
            return fd;
        }
        const FileDescriptor reached(platform::OpenBelow(sourceFolder, name, platform::OpenAs::Reference,
                                                         platform::Links::Follow, &error));
        FileStatus st;
        if (reached.Valid())
            error = platform::StatusOf(reached.Get(), &st);
        if (error)
        {
            *reason = DescribeFailure("cannot open", sourcePath, error);
            return FileDescriptor();
        }
        if (st.kind != FileKind::File)
        {
            *reason = sourcePath + ": no longer a regular file";
            return FileDescriptor();
        }
        if (!SameFile(st, entry.device, entry.inode))
        {
            *reason = sourcePath + kChangedAfterListing;
            return FileDescriptor();
        }
        FileDescriptor fd(platform::ReopenForReading(reached.Get(), &error));
        if (!fd.Valid())
            *reason = DescribeFailure("cannot open", sourcePath, error);
        return fd;
    }

    // Writes the data and the time into `out`, then checks that the source did not change
    // meanwhile; on failure sets `*reason`.
    bool Fill(const File& file, int out, std::string* reason)
    {
        if (m_expected)
            m_digest.Start(); // only a sealed file is hashed: an unsealed copy does nothing more
        using Step = platform::FileData::Step;
        Step failed = Step::Write;
        std::error_code error = m_data.Copy(file.in, out, file.st, m_expected ? &m_digest : nullptr, &failed);
        const char* action = failed == Step::Read         ? "cannot read"
                             : failed == Step::KernelCopy ? "cannot copy to"
                                                          : "cannot write";
        const std::string* subject = failed == Step::Read ? &file.sourcePath : &file.targetPath;
        if (!error && (error = platform::SetModifiedTime(out, file.st)))
        {
            action = "cannot set the modification time of";
            subject = &file.targetPath;
        }
        if (error)
        {
            *reason = DescribeFailure(action, *subject, error);
            return false;
        }
        if (m_observer)
            m_observer->OnFileWritten(m_index);
        if (!SourceUnchanged(file.in, file.st, file.sourcePath, reason))
            return false;
        if (m_expected && m_digest.Finish() != *m_expected)
        {
            *reason = file.sourcePath + kDamagedOnMedium;
            return false;
        }
        return true;
    }

    // Moves a file found at the name aside when the options ask for it; false, with `*reason`
    // set, when it had to be moved and could not. `*moved` tells whether it was.
    bool MakeWay(const File& file, bool* moved, std::string* reason)
    {
        *moved = false;
        if (!m_keeper || !m_keeper->Applies(file.relativePath))
            return true;
        const InTheWay::Move move =
            m_keeper->MoveAside(file.targetFolder, file.name, file.relativePath, reason);
        *moved = move == InTheWay::Move::Moved;
        return move != InTheWay::Move::Failed;
    }

    // The file is written as an unnamed file of the target folder and then linked in under its
    // name; an existing name is replaced by linking under a temporary name and renaming that over
    // it. A crash before the link leaves nothing behind.
    Outcome CopyUnnamed(const File& file, std::string* reason)
    {
        WholeFile out;
        std::error_code error;
        switch (out.OpenUnnamed(file.targetFolder, file.mode, &error))
        {
        case WholeFile::Opened::Yes:
            break;
        case WholeFile::Opened::NotSupported:
            return Outcome::Unsupported;
        case WholeFile::Opened::NotHere:
            return Outcome::UnsupportedHere;
        case WholeFile::Opened::Failed:
            *reason = DescribeFailure("cannot create a temporary file beside", file.targetPath, error);
            return Outcome::Failed;
        }
        if (!Fill(file, out.Fd(), reason))
            return Outcome::Failed;

        switch (out.Link(file.name, &error))
        {
        case WholeFile::Linked::Yes:
            break;
        case WholeFile::Linked::NotSupported:
            return Outcome::Unsupported;
        case WholeFile::Linked::Failed:
            *reason = DescribeFailure("cannot create", file.targetPath, error);
            return Outcome::Failed;
        case WholeFile::Linked::Taken:
        {
            bool moved = false;
            if (!MakeWay(file, &moved, reason))
                return Outcome::Failed;
            if (!moved || out.Link(file.name, &error) != WholeFile::Linked::Yes)
            {
                if (!Replace(file, &out, reason))
                {
                    if (moved)
                        m_keeper->PutBack(file.targetFolder, file.name);
                    return Outcome::Failed;
                }
            }
            break;
        }
        }
        if (const std::error_code closeError = out.Close())
        {
            *reason = DescribeFailure("cannot write", file.targetPath, closeError);
            return Outcome::Failed;
        }
        return Outcome::Done;
    }

    // Puts the whole file `out` at the name in place of what is there; false with `*reason` set.
    static bool Replace(const File& file, WholeFile* out, std::string* reason)
    {
        bool tempNameFailed = false;
        const std::error_code error = out->Replace(file.name, &tempNameFailed);
        if (error)
            *reason =
                DescribeFailure(tempNameFailed ? "cannot create a temporary file beside" : "cannot replace",
                                file.targetPath, error);
        return !error;
    }

    // The file is written under a temporary name in the target folder, then renamed over its name.
    bool CopyNamed(const File& file, std::string* reason)
    {
        WholeFile out;
        if (const std::error_code error = out.OpenNamed(file.targetFolder, file.mode))
        {
            *reason = DescribeFailure("cannot create a temporary file beside", file.targetPath, error);
            return false;
        }
        bool ok = Fill(file, out.Fd(), reason);
        if (const std::error_code error = out.Close(); error && ok)
        {
            *reason = DescribeFailure("cannot write", file.targetPath, error);
            ok = false;
        }
        bool moved = false;
        if (ok)
            ok = MakeWay(file, &moved, reason);
        if (ok && !Replace(file, &out, reason))
        {
            ok = false;
            if (moved)
                m_keeper->PutBack(file.targetFolder, file.name);
        }
        return ok;
    }

    // Media mounted from ISO 9660 often show no execute bits at all, so programs are also
    // recognised by their first bytes.
    bool IsExecutable(int fd, std::uint32_t permissions) const
    {
        if ((permissions & 0111) != 0)
            return true;
        const platform::ProgramKind kind =
            m_data.ReadBytes() != nullptr ? platform::SniffProgramHead(m_data.ReadBytes(), m_data.ReadSize())
                                          : platform::SniffProgram(fd);
        return kind != platform::ProgramKind::None;
    }

    bool m_unnamed;
    // The data path, with its buffer: 128 KiB, small enough that a chunk read is still in the
    // processor's cache when it is hashed and written (a sealed copy of 1 GiB took 1.06 s with
    // 128 KiB, 1.79 s with 256 KiB and 3.2 s with 1 MiB: bench/seal.sh).
    platform::FileData m_data;
    InTheWay* m_keeper;
    const Seal* m_seal;
    // The seal's digest of the file being copied, or null when it is not hashed; its hash so far.
    const Sha256Digest* m_expected = nullptr;
    Digesting m_digest;
    std::size_t m_verified = 0;
    CopyObserver* m_observer = nullptr;
    std::size_t m_index = 0;
};

FileCopier::FileCopier(bool allowUnnamed, InTheWay* inTheWay, const Seal* seal)
    : m_impl(std::make_unique<Impl>(allowUnnamed, inTheWay, seal))
{
}

FileCopier::~FileCopier() = default;

void FileCopier::SetObserver(CopyObserver* observer, std::size_t index)
{
    m_impl->SetObserver(observer, index);
}

bool FileCopier::Copy(int sourceFolder, int targetFolder, const TreeEntry& entry, const std::string& name,
                      const std::string& sourcePath, const std::string& targetPath, bool executable,
                      std::string* reason)
{
    return m_impl->Copy(sourceFolder, targetFolder, entry, name, sourcePath, targetPath, executable, reason);
}

std::size_t FileCopier::VerifiedFiles() const
{
    return m_impl->VerifiedFiles();
}

FileDescriptor FileCopier::OpenListed(int sourceFolder, const TreeEntry& entry, const std::string& name,
                                      const std::string& sourcePath, FileStatus* st, std::string* reason)
{
    return Impl::OpenListed(sourceFolder, entry, name, sourcePath, st, reason);
}
} // namespace copy_parts
