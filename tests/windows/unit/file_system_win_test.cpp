// The file-system seam on Windows (run under Wine): opens below a folder and the names they
// refuse, identities, renames, removals, listings, reads and writes at offsets, atomic writes, the
// temporary files' locks and the free room, on a folder made by the test in the temporary folder.
// The fixtures are made and read with Win32 calls of their own, not with the seam.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_data.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/win/text.h"
#include "win_test_support.h"

using platform::FileDescriptor;
using platform::FileKind;
using platform::FileStatus;
using platform::Links;
using platform::OpenAs;
using platform::RenameMode;

namespace
{
using win_test::Exists;
using win_test::MakeFile;
using win_test::MakeFolder;
using win_test::ReadWhole;
using win_test::RemoveTree;
using win_test::Wide;
using WinSeam = win_test::TempTree;

// Lists a folder through the seam and gives its names sorted, with folders marked by a trailing
// '/', so that tests can compare against a fixed list whatever order the system lists in.
std::vector<std::string> Names(int folderFd)
{
    std::vector<platform::FolderEntry> entries;
    // ListFolder gives an error value that is false on success; EXPECT rather than ASSERT is used
    // because gtest's fatal assertions need a function that returns void.
    EXPECT_FALSE(platform::ListFolder(folderFd, &entries));
    std::vector<std::string> names;
    for (const platform::FolderEntry& entry : entries)
        names.push_back(entry.name + (entry.kind == FileKind::Folder ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(WinSeam, OpenBelowTakesOneLevelAndRefusesTheRest)
{
    MakeFile(At("file.txt"), "data");
    MakeFolder(At("sub"));
    MakeFile(At("sub/inner"), "inner");
    struct Case
    {
        const char* name;
        OpenAs as;
        int expected;
    };
    // Only a single name of something in the folder, or '.', opens. Parent steps, separators of
    // either kind, a stream suffix after ':' and the empty name are all EINVAL. A file asked for
    // as a folder is ENOTDIR, and a name that is not valid UTF-8 is EILSEQ.
    const Case cases[] = {
        {"file.txt", OpenAs::Reading, 0},
        {"FILE.TXT", OpenAs::Reference, 0}, // names compare without case
        {"sub", OpenAs::Folder, 0},
        {".", OpenAs::Folder, 0},
        {"..", OpenAs::Folder, EINVAL},
        {"..", OpenAs::Reading, EINVAL},
        {"sub/inner", OpenAs::Reading, EINVAL},
        {"sub\\inner", OpenAs::Reading, EINVAL},
        {"file.txt:stream", OpenAs::Reading, EINVAL},
        {"", OpenAs::Reading, EINVAL},
        {"file.txt", OpenAs::Folder, ENOTDIR},
        {"missing", OpenAs::Reading, ENOENT},
        {"bad\xff", OpenAs::Reading, EILSEQ},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::error_code error;
        // Links::Refuse is passed in every case; none of these names is a link.
        const FileDescriptor fd = platform::OpenBelow(root.Get(), c.name, c.as, Links::Refuse, &error);
        // A valid descriptor is expected exactly when no error is expected, so no case may both
        // fail and open.
        EXPECT_EQ(fd.Valid(), c.expected == 0);
        EXPECT_EQ(error.value(), c.expected) << error.message();
    }
}

TEST_F(WinSeam, IdentitiesTellFilesApart)
{
    MakeFile(At("one"), "1");
    MakeFile(At("two"), "2");
    std::error_code error;
    // The same file is opened twice in different modes, a second file once, and the root itself
    // through '.'; the identities of all of them are then compared.
    const FileDescriptor a = platform::OpenBelow(root.Get(), "one", OpenAs::Reading, Links::Refuse, &error);
    const FileDescriptor b = platform::OpenBelow(root.Get(), "one", OpenAs::Reference, Links::Refuse, &error);
    const FileDescriptor c = platform::OpenBelow(root.Get(), "two", OpenAs::Reading, Links::Refuse, &error);
    const FileDescriptor self = platform::OpenBelow(root.Get(), ".", OpenAs::Folder, Links::Refuse, &error);
    ASSERT_TRUE(a.Valid() && b.Valid() && c.Valid() && self.Valid());
    FileStatus sa, sb, sc, below, folder, rootStatus, byPath;
    ASSERT_FALSE(platform::StatusOf(a.Get(), &sa));
    ASSERT_FALSE(platform::StatusOf(b.Get(), &sb));
    ASSERT_FALSE(platform::StatusOf(c.Get(), &sc));
    ASSERT_FALSE(platform::StatusBelow(root.Get(), "one", &below));
    ASSERT_FALSE(platform::StatusOf(self.Get(), &folder));
    ASSERT_FALSE(platform::StatusOf(root.Get(), &rootStatus));
    ASSERT_FALSE(platform::StatusOfPath(At("one"), &byPath, false));
    // The inode must be filled in, so the equalities below do not pass merely because every
    // identity is empty.
    EXPECT_NE(sa.identity.inode, 0u);
    EXPECT_EQ(sa.identity, sb.identity);
    EXPECT_EQ(sa.identity, below.identity);
    EXPECT_EQ(sa.identity, byPath.identity);
    EXPECT_NE(sa.identity, sc.identity);
    // '.' opened below the root is the root itself, and it has the same identity as the root's own
    // descriptor.
    EXPECT_EQ(folder.identity, rootStatus.identity);
    EXPECT_NE(folder.identity, sa.identity);
    EXPECT_EQ(folder.kind, FileKind::Folder);
    EXPECT_EQ(sa.kind, FileKind::File);
    EXPECT_EQ(sa.size, 1u);
    EXPECT_EQ(sa.links, 1u);
}

// Windows has no POSIX mode bits, so the seam derives them. The read-only attribute drops the
// write bits (0644 becomes 0444). A name ending in .exe, .cmd or .bat, in any case, gets the
// execute bits (0755, or 0555 when read-only). Folders are 0755.
TEST_F(WinSeam, StatusMakesModeBitsFromAttributesAndNames)
{
    MakeFile(At("notes.txt"), "n");
    MakeFile(At("setup.EXE"), "MZ");
    MakeFile(At("run.cmd"), "@echo");
    // The third argument makes the file read-only, as the 0444 and 0555 expected below show.
    MakeFile(At("locked.txt"), "r", true);
    MakeFile(At("locked.bat"), "r", true);
    MakeFolder(At("folder"));
    struct Case
    {
        const char* name;
        std::uint32_t permissions;
    };
    for (const Case& c : {Case{"notes.txt", 0644}, Case{"setup.EXE", 0755}, Case{"run.cmd", 0755},
                          Case{"locked.txt", 0444}, Case{"locked.bat", 0555}, Case{"folder", 0755}})
    {
        SCOPED_TRACE(c.name);
        // Each name is checked by two routes, by status below the folder and through an opened
        // reference, and both must give the same bits.
        FileStatus below, opened;
        ASSERT_FALSE(platform::StatusBelow(root.Get(), c.name, &below));
        EXPECT_EQ(below.permissions, c.permissions);
        std::error_code error;
        const FileDescriptor fd = platform::OpenBelow(root.Get(), c.name, OpenAs::Reference, Links::Refuse, &error);
        ASSERT_TRUE(fd.Valid()) << error.message();
        ASSERT_FALSE(platform::StatusOf(fd.Get(), &opened));
        EXPECT_EQ(opened.permissions, c.permissions);
        EXPECT_EQ(opened.owner, platform::EffectiveUser());
    }
}

TEST_F(WinSeam, RenamesByMode)
{
    MakeFolder(At("other"));
    std::error_code error;
    const FileDescriptor other = platform::OpenBelow(root.Get(), "other", OpenAs::Folder, Links::Refuse, &error);
    ASSERT_TRUE(other.Valid());
    struct Case
    {
        const char* what;
        RenameMode mode;
        bool targetThere;
        bool targetReadOnly;
        bool intoOther;
        int expected;
    };
    // Replace succeeds even over a read-only target. NoReplace refuses a taken name with EEXIST,
    // and moves into another folder when the name there is free. Exchange is not provided on
    // Windows and gives ENOSYS.
    const Case cases[] = {
        {"replace over a file", RenameMode::Replace, true, false, false, 0},
        {"replace over a read-only file", RenameMode::Replace, true, true, false, 0},
        {"no replace, name taken", RenameMode::NoReplace, true, false, false, EEXIST},
        {"no replace, name free, other folder", RenameMode::NoReplace, false, false, true, 0},
        {"exchange", RenameMode::Exchange, true, false, false, ENOSYS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The target's folder is 'other' when the move crosses folders, and otherwise the
        // fixture's own path.
        const std::string folder = c.intoOther ? At("other") : path;
        // A fresh source is made each round, because a successful rename used up the previous one.
        MakeFile(At("from"), "new");
        if (c.targetThere)
            MakeFile(folder + "/to", "old", c.targetReadOnly);
        const std::error_code renamed =
            platform::RenameBelow(root.Get(), "from", c.intoOther ? other.Get() : root.Get(), "to", c.mode);
        EXPECT_EQ(renamed.value(), c.expected) << renamed.message();
        // On success the target holds the moved contents and the source is gone; on failure the
        // old target is untouched and the source remains.
        EXPECT_EQ(ReadWhole(folder + "/to"), c.expected == 0 ? "new" : "old");
        EXPECT_EQ(Exists(At("from")), c.expected != 0);
        // The read-only attribute is cleared first so that DeleteFileW can remove the target; each
        // round then ends with neither name present, and deleting a name that is absent merely
        // fails.
        SetFileAttributesW(Wide(folder + "/to").c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(Wide(folder + "/to").c_str());
        DeleteFileW(Wide(At("from")).c_str());
    }
    // Target names that climb or that hold a separator are refused with EINVAL, just as they are
    // when opening.
    EXPECT_EQ(platform::RenameBelow(root.Get(), "other", root.Get(), "..", RenameMode::Replace).value(), EINVAL);
    EXPECT_EQ(platform::RenameBelow(root.Get(), "other", root.Get(), "a/b", RenameMode::Replace).value(), EINVAL);
}

TEST_F(WinSeam, RemovesByKind)
{
    struct Case
    {
        const char* what;
        bool makeFolder;
        bool fill;
        bool readOnly;
        bool asFolder;
        int expected;
    };
    // The caller states whether it means a folder. A mismatch gives ENOTDIR or EISDIR, a folder
    // that is not empty gives ENOTEMPTY, and a read-only file is still removed.
    const Case cases[] = {
        {"a file", false, false, false, false, 0},
        {"a read-only file", false, false, true, false, 0},
        {"an empty folder", true, false, false, true, 0},
        {"a folder that holds a file", true, true, false, true, ENOTEMPTY},
        {"a file as a folder", false, false, false, true, ENOTDIR},
        {"a folder as a file", true, false, false, false, EISDIR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.makeFolder)
            MakeFolder(At("victim"));
        else
            MakeFile(At("victim"), "x", c.readOnly);
        if (c.fill)
            MakeFile(At("victim/inside"), "y");
        const std::error_code removed = platform::RemoveBelow(root.Get(), "victim", c.asFolder);
        EXPECT_EQ(removed.value(), c.expected) << removed.message();
        EXPECT_EQ(Exists(At("victim")), c.expected != 0);
        // The name is free again at once.
        if (c.expected == 0)
            MakeFile(At("victim"), "again");
        // The cleanup covers both kinds, RemoveTree for a folder and DeleteFileW for a file;
        // whichever call does not match the kind simply fails.
        RemoveTree(Wide(At("victim")));
        DeleteFileW(Wide(At("victim")).c_str());
    }
}

TEST_F(WinSeam, ListsFromTheStartEveryTimeWithEveryName)
{
    // Names beyond ASCII and a name that starts with a dot must all be listed like any other.
    const std::vector<std::string> files = {"plain.txt", "caf\xc3\xa9.txt", "\xe6\x97\xa5\xe6\x9c\xac.bin",
                                            ".hidden"};
    for (const std::string& name : files)
        MakeFile(At(name), name);
    MakeFolder(At("d\xc3\xa9j\xc3\xa0"));
    // More entries than one read of the listing takes.
    MakeFolder(At("many"));
    // 1500 files with long names, each of which the listing must return.
    for (int i = 0; i < 1500; ++i)
        MakeFile(At("many/entry-with-a-long-name-" + std::to_string(i)), "");

    std::vector<std::string> expected = {".hidden", "caf\xc3\xa9.txt", "d\xc3\xa9j\xc3\xa0/", "many/", "plain.txt",
                                         "\xe6\x97\xa5\xe6\x9c\xac.bin"};
    std::sort(expected.begin(), expected.end());
    // The listing is taken twice in a row and must give the same names both times, so each listing
    // starts again from the first entry rather than going on from where the last one stopped.
    EXPECT_EQ(Names(root.Get()), expected);
    EXPECT_EQ(Names(root.Get()), expected);

    std::error_code error;
    const FileDescriptor many = platform::OpenBelow(root.Get(), "many", OpenAs::Folder, Links::Refuse, &error);
    ASSERT_TRUE(many.Valid());
    EXPECT_EQ(Names(many.Get()).size(), 1500u);
    EXPECT_EQ(Names(many.Get()).size(), 1500u);

    // Every listed name opens again below the folder, and holds what was written under it.
    for (const std::string& name : files)
    {
        const FileDescriptor fd = platform::OpenBelow(root.Get(), name, OpenAs::Reading, Links::Refuse, &error);
        ASSERT_TRUE(fd.Valid()) << name << ": " << error.message();
        // The buffer is larger than every one of these names and is cut down to the count read.
        std::string read(64, '\0');
        std::size_t got = 0;
        ASSERT_FALSE(platform::ReadSome(fd.Get(), &read[0], read.size(), &got));
        read.resize(got);
        EXPECT_EQ(read, name);
    }
    // A listing of a file is refused.
    const FileDescriptor file = platform::OpenBelow(root.Get(), "plain.txt", OpenAs::Reading, Links::Refuse, &error);
    std::vector<platform::FolderEntry> entries;
    EXPECT_TRUE(platform::ListFolder(file.Get(), &entries));
}

TEST_F(WinSeam, WritesAndReadsAtOffsets)
{
    std::string tempName;
    std::error_code error;
    // CreateTempFileIn makes a new file below the root and puts its name into tempName, which is
    // then used to open it a second time.
    const FileDescriptor fd(platform::CreateTempFileIn(root.Get(), &tempName, &error));
    ASSERT_TRUE(fd.Valid()) << error.message();
    // Writing at 10000 first extends the file past a gap, and the bytes from 4 to 10000 read back
    // as zeros.
    ASSERT_FALSE(platform::WriteAllAt(fd.Get(), "tail", 4, 10000));
    ASSERT_FALSE(platform::WriteAllAt(fd.Get(), "head", 4, 0));
    FileStatus st;
    ASSERT_FALSE(platform::StatusOf(fd.Get(), &st));
    EXPECT_EQ(st.size, 10004u);

    // A second descriptor, opened by the temporary file's name, reads what the first one wrote.
    const FileDescriptor in = platform::OpenBelow(root.Get(), tempName, OpenAs::Reading, Links::Refuse, &error);
    ASSERT_TRUE(in.Valid()) << error.message();
    struct Case
    {
        std::uint64_t offset;
        std::size_t size;
        std::string expected;
    };
    // A read across the end of the gap gives two zeros and then 'tail'. A read that runs past the
    // end stops short: 100 bytes are asked for at 10002 and 2 are given. At the end or far beyond
    // it the count is zero, and got is preset to 99 so that this zero must actually be written.
    for (const Case& c : {Case{0, 4, "head"}, Case{9998, 6, std::string("\0\0tail", 6)}, Case{10002, 100, "il"},
                          Case{10004, 8, ""}, Case{1u << 20, 8, ""}})
    {
        SCOPED_TRACE(c.offset);
        std::string buffer(c.size, 'x');
        std::size_t got = 99;
        ASSERT_FALSE(platform::ReadAt(in.Get(), &buffer[0], buffer.size(), c.offset, &got));
        buffer.resize(got);
        EXPECT_EQ(buffer, c.expected);
    }
    ASSERT_FALSE(platform::SetSize(fd.Get(), 2));
    std::string buffer(8, 'x');
    std::size_t got = 0;
    // The reader, opened before the file was shrunk to 2 bytes, sees only those 2 bytes.
    ASSERT_FALSE(platform::ReadAt(in.Get(), &buffer[0], buffer.size(), 0, &got));
    EXPECT_EQ(buffer.substr(0, got), "he");

    FileStatus from;
    // The nanoseconds are a multiple of 100, the step of a Windows file time, so they must come
    // back exactly.
    from.modifiedSeconds = 981173106;
    from.modifiedNanoseconds = 123456700;
    ASSERT_FALSE(platform::SetModifiedTime(fd.Get(), from));
    ASSERT_FALSE(platform::Flush(fd.Get()));
    ASSERT_FALSE(platform::StatusOf(in.Get(), &st));
    EXPECT_EQ(st.modifiedSeconds, from.modifiedSeconds);
    EXPECT_EQ(st.modifiedNanoseconds, from.modifiedNanoseconds);
}

TEST_F(WinSeam, AtomicWritesReplaceWholeAndLeaveNoTemporaryFile)
{
    MakeFile(At("config"), "old contents");
    // A read-only target must still be replaceable, and its replacement takes the mode that is
    // passed in.
    MakeFile(At("kept"), "read-only before", true);
    ASSERT_FALSE(platform::WriteFileAtomicallyAt(root.Get(), "config", "new", 0644));
    ASSERT_FALSE(platform::WriteFileAtomicallyAt(root.Get(), "kept", "replaced", 0444));
    ASSERT_FALSE(platform::WriteFileAtomically(At("by-path"), "by path", 0644));
    // An atomic write below a folder takes one name only; a name with a separator is EINVAL and
    // writes nothing.
    EXPECT_EQ(platform::WriteFileAtomicallyAt(root.Get(), "a/b", "x", 0644).value(), EINVAL);
    EXPECT_EQ(ReadWhole(At("config")), "new");
    EXPECT_EQ(ReadWhole(At("kept")), "replaced");
    EXPECT_EQ(ReadWhole(At("by-path")), "by path");
    FileStatus st;
    ASSERT_FALSE(platform::StatusBelow(root.Get(), "kept", &st));
    EXPECT_EQ(st.permissions, 0444u);
    ASSERT_FALSE(platform::StatusBelow(root.Get(), "config", &st));
    EXPECT_EQ(st.permissions, 0644u);
    // Only the three named files remain, so no temporary file made along the way is left behind.
    EXPECT_EQ(Names(root.Get()), (std::vector<std::string>{"by-path", "config", "kept"}));
}

TEST_F(WinSeam, TemporaryFilesAreLockedWhileOpen)
{
    std::string tempName;
    std::error_code error;
    FileDescriptor writer(platform::CreateTempFileIn(root.Get(), &tempName, &error));
    ASSERT_TRUE(writer.Valid()) << error.message();
    // rfind(prefix, 0) is zero exactly when the name begins with the prefix.
    EXPECT_EQ(tempName.rfind(platform::kTempFilePrefix, 0), 0u);
    ASSERT_FALSE(platform::WriteAllAt(writer.Get(), "written", 7, 0));

    // Opening the temporary file again by name is allowed; only the exclusive lock is refused.
    FileDescriptor other = platform::OpenBelow(root.Get(), tempName, OpenAs::Reading, Links::Refuse, &error);
    ASSERT_TRUE(other.Valid()) << error.message();
    EXPECT_EQ(platform::TryLockExclusive(other.Get()).value(), EWOULDBLOCK);
    // The lock keeps no reader from the data.
    char buffer[16];
    std::size_t got = 0;
    ASSERT_FALSE(platform::ReadAt(other.Get(), buffer, sizeof buffer, 0, &got));
    EXPECT_EQ(std::string(buffer, got), "written");

    // Closing the creating descriptor releases its lock, so the second descriptor can now take it;
    // an empty error code reads as false.
    writer.Close();
    EXPECT_FALSE(platform::TryLockExclusive(other.Get()));

    std::string besidePath;
    FileDescriptor beside(platform::CreateTempFileBeside(At("target"), &besidePath, &error));
    ASSERT_TRUE(beside.Valid()) << error.message();
    // The file is made in the folder of 'target', which itself never exists, and it is named with
    // the same prefix.
    EXPECT_EQ(besidePath.rfind(At(platform::kTempFilePrefix), 0), 0u);
    FileDescriptor besideOther = platform::OpenPath(besidePath, OpenAs::Reading, &error);
    ASSERT_TRUE(besideOther.Valid()) << error.message();
    EXPECT_EQ(platform::TryLockExclusive(besideOther.Get()).value(), EWOULDBLOCK);
}

TEST_F(WinSeam, FoldersMadeBelowAndPaths)
{
    MakeFile(At("file"), "f");
    // MakeFolderAt gives a raw descriptor, which is -1 on failure; made is false when the folder
    // was already there and still opens.
    platform::FolderAt made = platform::MakeFolderAt(root.Get(), "new");
    ASSERT_GE(made.fd, 0) << made.error.message();
    EXPECT_TRUE(made.made);
    FileDescriptor madeFd(made.fd);
    platform::FolderAt again = platform::MakeFolderAt(root.Get(), "new");
    FileDescriptor againFd(again.fd);
    EXPECT_TRUE(againFd.Valid());
    EXPECT_FALSE(again.made);
    platform::FolderAt onFile = platform::MakeFolderAt(root.Get(), "file");
    EXPECT_EQ(onFile.fd, -1);
    EXPECT_EQ(onFile.error.value(), ENOTDIR);

    std::vector<std::string> created;
    // Every missing level of the place and of the relative part is made, and each created path is
    // recorded in order, top down.
    platform::PlaceFolder place = platform::OpenFolderBelowPlace(At("place/deep"), "a/b", &created);
    ASSERT_TRUE(place.fd.Valid()) << place.failed << ": " << place.error.message();
    EXPECT_EQ(created, (std::vector<std::string>{At("place"), At("place/deep"), At("place/deep/a"),
                                                 At("place/deep/a/b")}));
    // A relative part that climbs out is refused with EINVAL.
    platform::PlaceFolder climbing = platform::OpenFolderBelowPlace(At("place"), "../x", &created);
    EXPECT_EQ(climbing.error.value(), EINVAL);
    EXPECT_EQ(platform::MakeDirectories(At("file/below")).value(), ENOTDIR);

    std::error_code error;
    std::string byDescriptor, resolved;
    // PathOfDescriptor returns true on success, unlike the calls that return an error. The path
    // named by the open folder must match the resolved path, with '.' removed and forward slashes
    // only.
    ASSERT_TRUE(platform::PathOfDescriptor(place.fd.Get(), &byDescriptor));
    ASSERT_FALSE(platform::ResolvePath(At("place/deep/a/./b"), &resolved));
    EXPECT_EQ(byDescriptor, resolved);
    EXPECT_EQ(byDescriptor.find('\\'), std::string::npos);
    EXPECT_NE(byDescriptor.find("/place/deep/a/b"), std::string::npos) << byDescriptor;
    std::string rootPath;
    ASSERT_TRUE(platform::PathOfDescriptor(root.Get(), &rootPath));
    // IsSameOrBelow compares without case, and a sibling that only shares the text as a prefix,
    // the root followed by 'x', does not count as below.
    EXPECT_TRUE(platform::IsSameOrBelow(byDescriptor, rootPath));
    std::string upper = rootPath;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_TRUE(platform::IsSameOrBelow(byDescriptor, upper));
    EXPECT_FALSE(platform::IsSameOrBelow(rootPath, byDescriptor));
    EXPECT_FALSE(platform::IsSameOrBelow(rootPath + "x", rootPath));
    // A volume's root is named without its last separator, so that what lies below it is the root,
    // '/' and the rest.
    const std::string drive = rootPath.substr(0, 2);
    const FileDescriptor volume = platform::OpenPath(drive + "/", OpenAs::Folder, &error);
    ASSERT_TRUE(volume.Valid()) << error.message();
    std::string volumePath;
    ASSERT_TRUE(platform::PathOfDescriptor(volume.Get(), &volumePath));
    EXPECT_EQ(volumePath, drive);
    EXPECT_TRUE(platform::IsSameOrBelow(rootPath, volumePath));
    // The root's path begins with the drive and a slash, which is why it lies below the bare drive
    // name.
    EXPECT_EQ(rootPath.compare(0, 3, drive + "/"), 0) << rootPath;
    // That name opens the root again, wherever the process's current folder on the drive is.
    wchar_t before[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, before), 0u);
    // The current folder is moved into the test folder, since Windows reads a bare drive name as
    // that drive's current folder. It is put back before any assertion could end the test.
    ASSERT_TRUE(SetCurrentDirectoryW(Wide(path).c_str()));
    const FileDescriptor reopened = platform::OpenPath(volumePath, OpenAs::Folder, &error);
    SetCurrentDirectoryW(before);
    ASSERT_TRUE(reopened.Valid()) << error.message();
    FileStatus volumeStatus, reopenedStatus;
    ASSERT_FALSE(platform::StatusOf(volume.Get(), &volumeStatus));
    ASSERT_FALSE(platform::StatusOf(reopened.Get(), &reopenedStatus));
    EXPECT_EQ(reopenedStatus.identity, volumeStatus.identity);
    // CheckEnterablePath gives an empty error for a folder and ENOTDIR for a file.
    EXPECT_FALSE(platform::CheckEnterablePath(At("place")));
    EXPECT_EQ(platform::CheckEnterablePath(At("file")).value(), ENOTDIR);
}

TEST_F(WinSeam, PathsLongerThanMaxPath)
{
    // Below an open folder nothing is limited by MAX_PATH: each level is opened by its name alone.
    std::error_code error;
    FileDescriptor folder = platform::OpenBelow(root.Get(), ".", OpenAs::Folder, Links::Refuse, &error);
    ASSERT_TRUE(folder.Valid()) << error.message();
    std::string relative;
    // Twenty levels of 28 or 29 characters, about 590 characters in all with their slashes, which
    // is beyond twice MAX_PATH (520).
    for (int level = 0; level < 20; ++level)
    {
        const std::string name = "level-" + std::to_string(level) + "-" + std::string(20, 'x');
        platform::FolderAt made = platform::MakeFolderAt(folder.Get(), name);
        ASSERT_GE(made.fd, 0) << name << ": " << made.error.message();
        // The folder just made becomes the one the next level is made in, replacing the previous
        // level's descriptor.
        folder = FileDescriptor(made.fd);
        relative += "/" + name;
    }
    ASSERT_FALSE(platform::WriteFileAtomicallyAt(folder.Get(), "deep.txt", "deep", 0644));
    const std::string deep = path + relative;
    ASSERT_GT(deep.size(), 2u * MAX_PATH);

    // By path, the long form is used where the plain one cannot hold the path.
    std::string byDescriptor;
    ASSERT_TRUE(platform::PathOfDescriptor(folder.Get(), &byDescriptor));
    std::string resolved;
    // The long path, resolved by text, must name the same folder as the descriptor at the bottom
    // of the chain.
    ASSERT_FALSE(platform::ResolvePath(deep, &resolved));
    EXPECT_EQ(byDescriptor, resolved);
    FileStatus st;
    ASSERT_FALSE(platform::StatusOfPath(deep + "/deep.txt", &st, false));
    EXPECT_EQ(st.size, 4u);
    std::vector<std::string> created;
    ASSERT_FALSE(platform::MakeDirectories(deep + "/more/levels", &created));
    // MakeDirectories reports each level it made, in order from the top.
    EXPECT_EQ(created, (std::vector<std::string>{deep + "/more", deep + "/more/levels"}));
    ASSERT_FALSE(platform::WriteFileAtomically(deep + "/more/levels/by-path.txt", "by path", 0644));
    const FileDescriptor file = platform::OpenPath(deep + "/more/levels/by-path.txt", OpenAs::Reading, &error);
    ASSERT_TRUE(file.Valid()) << error.message();
    char buffer[16];
    std::size_t got = 0;
    ASSERT_FALSE(platform::ReadSome(file.Get(), buffer, sizeof buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "by path");
}

TEST_F(WinSeam, LinksAndUnnamedFiles)
{
    MakeFile(At("file"), "f");
    std::error_code error;
    const FileDescriptor fd = platform::OpenBelow(root.Get(), "file", OpenAs::Reading, Links::Refuse, &error);
    ASSERT_TRUE(fd.Valid());
    std::string target;
    // A plain file is not a link, so reading it as one is EINVAL, as readlink gives.
    EXPECT_EQ(platform::ReadLinkBelow(root.Get(), "file", &target).value(), EINVAL);
    // Files without a name are not provided on Windows, and asking for one gives EOPNOTSUPP.
    EXPECT_FALSE(platform::OpenUnnamedFile(root.Get(), 0644, &error).Valid());
    EXPECT_EQ(error.value(), EOPNOTSUPP);
    // A hard link gives the open file a second name; doing it again finds that name taken.
    ASSERT_FALSE(platform::LinkOpenFile(fd.Get(), root.Get(), "second")) << "a hard link";
    EXPECT_EQ(platform::LinkOpenFile(fd.Get(), root.Get(), "second").value(), EEXIST);
    EXPECT_EQ(ReadWhole(At("second")), "f");
    FileStatus first, second;
    ASSERT_FALSE(platform::StatusOf(fd.Get(), &first));
    ASSERT_FALSE(platform::StatusBelow(root.Get(), "second", &second));
    EXPECT_EQ(first.identity, second.identity);
    // Both names share one identity, and the link count is now 2.
    EXPECT_EQ(first.links, 2u);
}

TEST_F(WinSeam, RoomUsersAndDescriptors)
{
    platform::FreeRoom room;
    // FreeRoomAt returns false on success and true for a folder that does not exist.
    ASSERT_FALSE(platform::FreeRoomAt(path, &room));
    EXPECT_GT(room.available, 0u);
    EXPECT_GT(room.blockSize, 0u);
    EXPECT_TRUE(platform::FreeRoomAt(At("missing/folder"), &room));

    EXPECT_FALSE(platform::UserName(platform::EffectiveUser()).empty());

    MakeFile(At("file"), "0123456789");
    std::error_code error;
    // The file is opened only as a reference; reading needs the descriptor that ReopenForReading
    // gives, which is then duplicated.
    const FileDescriptor reference = platform::OpenBelow(root.Get(), "file", OpenAs::Reference, Links::Refuse, &error);
    ASSERT_TRUE(reference.Valid());
    const FileDescriptor reading = platform::ReopenForReading(reference.Get(), &error);
    ASSERT_TRUE(reading.Valid()) << error.message();
    const FileDescriptor copy = platform::Duplicate(reading.Get(), &error);
    ASSERT_TRUE(copy.Valid()) << error.message();
    char buffer[4];
    std::size_t got = 0;
    ASSERT_FALSE(platform::ReadSome(reading.Get(), buffer, 4, &got));
    EXPECT_EQ(std::string(buffer, got), "0123");
    // A duplicate shares the position.
    ASSERT_FALSE(platform::ReadSome(copy.Get(), buffer, 4, &got));
    EXPECT_EQ(std::string(buffer, got), "4567");
    // A read or a write at an offset leaves the position where it was.
    ASSERT_FALSE(platform::ReadAt(reading.Get(), buffer, 2, 0, &got));
    EXPECT_EQ(std::string(buffer, got), "01");
    // After two reads of 4 bytes from the 10-byte file the position is 8, unmoved by the ReadAt,
    // so the 2 bytes left are '89'.
    ASSERT_FALSE(platform::ReadSome(reading.Get(), buffer, 4, &got));
    EXPECT_EQ(std::string(buffer, got), "89");
    // A folder opened only as a reference is opened below all the same.
    MakeFolder(At("sub"));
    MakeFile(At("sub/inner"), "inner");
    const FileDescriptor subReference = platform::OpenBelow(root.Get(), "sub", OpenAs::Reference, Links::Refuse, &error);
    ASSERT_TRUE(subReference.Valid()) << error.message();
    EXPECT_TRUE(platform::OpenBelow(subReference.Get(), "inner", OpenAs::Reading, Links::Refuse, &error).Valid())
        << error.message();
    // CheckReadable gives an empty error for a readable file and ENOENT for a missing name.
    EXPECT_FALSE(platform::CheckReadable(root.Get(), "file"));
    EXPECT_EQ(platform::CheckReadable(root.Get(), "missing").value(), ENOENT);
    std::string cwd;
    ASSERT_FALSE(platform::CurrentFolder(&cwd));
    EXPECT_EQ(cwd.find('\\'), std::string::npos);
    // The current folder comes back with forward slashes and a drive letter in front.
    EXPECT_EQ(cwd[1], ':');
}
} // namespace

namespace
{
// The C runtime of Windows has no text for the values beyond its own (ELOOP, EOPNOTSUPP,
// EWOULDBLOCK), and words some of its own otherwise: the messages keep glibc's words.
TEST(WinErrnoText, ReadsAsOnLinux)
{
    struct Case
    {
        int value;
        const char* text;
    };
    for (const Case& c : {Case{ELOOP, "Too many levels of symbolic links"}, Case{EOPNOTSUPP, "Operation not supported"},
                          Case{EWOULDBLOCK, "Resource temporarily unavailable"},
                          Case{ENAMETOOLONG, "File name too long"}, Case{EXDEV, "Invalid cross-device link"}})
    {
        EXPECT_EQ(platform::ErrnoText(c.value), c.text);
        // DescribeFailure joins the action, the path shown with backslashes and the glibc wording,
        // such as 'cannot open C:\x: File name too long'.
        EXPECT_EQ(platform::DescribeFailure("cannot open", "C:/x", std::error_code(c.value, std::generic_category())),
                  std::string("cannot open C:\\x: ") + c.text);
    }
}
} // namespace

// The folder that holds an open folder, level by level up to the drive's root, which gives itself.
TEST_F(WinSeam, OpenParentFolderClimbsToTheDrivesRoot)
{
    MakeFolder(At("a"));
    MakeFolder(At("a/b"));
    struct Case
    {
        std::string folder;
        std::string parent;
    };
    // path.substr(0, 3) is the drive with its slash, such as 'C:/', which is its own parent.
    const Case cases[] = {
        {At("a/b"), At("a")},
        {At("a"), path},
        {path.substr(0, 3), path.substr(0, 3)},
    };
    for (const Case& row : cases)
    {
        std::error_code error;
        const FileDescriptor folder = platform::OpenPath(row.folder, OpenAs::Folder, &error);
        ASSERT_TRUE(folder.Valid()) << row.folder << ": " << error.message();
        const FileDescriptor parent = platform::OpenParentFolder(folder.Get(), &error);
        ASSERT_TRUE(parent.Valid()) << row.folder << ": " << error.message();
        FileStatus got;
        FileStatus expected;
        ASSERT_FALSE(platform::StatusOf(parent.Get(), &got));
        ASSERT_FALSE(platform::StatusOfPath(row.parent, &expected, true));
        // Folders are compared by identity rather than by path text, so different spellings of the
        // same folder still match.
        EXPECT_EQ(got.identity, expected.identity) << row.folder;
    }
}
