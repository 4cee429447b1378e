// The file-system seam's contracts, as a second implementation must keep them: links are refused
// at the name opened unless followed on purpose, a listing holds exactly the entries, renames keep
// their promise about an existing name, and an unnamed file has no name until it is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "platform/file_system.h"
#include "test_support.h"

using namespace platform;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// Opens the temporary folder as a folder descriptor. EXPECT rather than ASSERT is used because the
// helper returns a value, so a failure is reported and the invalid descriptor is handed back for
// the test to trip over later.
FileDescriptor OpenRoot(const TempFolder& folder)
{
    std::error_code error;
    FileDescriptor fd = OpenPath(folder.Path(), OpenAs::Folder, &error);
    EXPECT_TRUE(fd.Valid()) << error.message();
    return fd;
}
} // namespace

TEST(FileSystemSeam, OpenBelowRefusesALinkUnlessFollowedAndTellsKinds)
{
    TempFolder root;
    WriteFile(root / "file", "data");
    std::filesystem::create_directory(root / "folder");
    std::filesystem::create_symlink("file", root / "to-file");
    std::filesystem::create_symlink("folder", root / "to-folder");
    const FileDescriptor fd = OpenRoot(root);

    // One open per row. The expected errno is checked exactly, so an open that fails for the wrong
    // reason fails the row too.
    struct Case
    {
        const char* name;
        OpenAs as;
        Links links;
        int expectedErrno; // 0: opens
    };
    // The rows pair each link with Refuse and Follow. A link to a file refused gives ELOOP, and
    // followed it opens. Opening the plain file as a folder gives ENOTDIR, and a missing name
    // gives ENOENT.
    const Case cases[] = {
        {"file", OpenAs::Reading, Links::Refuse, 0},
        {"folder", OpenAs::Folder, Links::Refuse, 0},
        {"file", OpenAs::Folder, Links::Refuse, ENOTDIR},
        {"to-file", OpenAs::Reading, Links::Refuse, ELOOP},
        {"to-file", OpenAs::Reading, Links::Follow, 0},
        {"to-folder", OpenAs::Folder, Links::Follow, 0},
        {"missing", OpenAs::Reading, Links::Refuse, ENOENT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::error_code error;
        const FileDescriptor opened = OpenBelow(fd.Get(), c.name, c.as, c.links, &error);
        // Validity and errno are checked together, so a valid descriptor with a leftover error, or
        // an invalid one with no error, both fail.
        EXPECT_EQ(opened.Valid(), c.expectedErrno == 0);
        EXPECT_EQ(error.value(), c.expectedErrno);
    }
    // to-folder refused: O_NOFOLLOW with O_DIRECTORY gives ELOOP or ENOTDIR, both a refusal.
    std::error_code error;
    EXPECT_FALSE(OpenBelow(fd.Get(), "to-folder", OpenAs::Folder, Links::Refuse, &error).Valid());
    EXPECT_TRUE(error.value() == ELOOP || error.value() == ENOTDIR) << error.message();

    // StatusBelow does not follow; the link's target, opened, has the file's identity.
    FileStatus link, file, reached;
    // These calls return an error code, and false means success, so ASSERT_FALSE demands that each
    // one worked.
    ASSERT_FALSE(StatusBelow(fd.Get(), "to-file", &link));
    ASSERT_FALSE(StatusBelow(fd.Get(), "file", &file));
    EXPECT_EQ(link.kind, FileKind::Link);
    EXPECT_EQ(file.kind, FileKind::File);
    // Four bytes, the length of "data" written above.
    EXPECT_EQ(file.size, 4u);
    // Reference with Follow reaches the link's target. Its identity must equal the file's, while
    // the link's own status, taken without following, must differ.
    const FileDescriptor followed = OpenBelow(fd.Get(), "to-file", OpenAs::Reference, Links::Follow, &error);
    ASSERT_FALSE(StatusOf(followed.Get(), &reached));
    EXPECT_EQ(reached.identity, file.identity);
    EXPECT_NE(link.identity, file.identity);

    std::string target;
    ASSERT_FALSE(ReadLinkBelow(fd.Get(), "to-file", &target));
    EXPECT_EQ(target, "file");
}

TEST(FileSystemSeam, ListingHoldsEveryEntryOnceWithoutDotsAndLeavesTheDescriptorAsItWas)
{
    TempFolder root;
    // A 3000-character target checks that ReadLinkBelow hands back a long target whole, not cut
    // short.
    const std::string longTarget(3000, 'x');
    WriteFile(root / "a", "");
    WriteFile(root / ".hidden", "");
    std::filesystem::create_directory(root / "sub");
    std::filesystem::create_symlink(longTarget, root / "long-link");
    const FileDescriptor fd = OpenRoot(root);

    for (int round = 0; round < 2; ++round) // a second listing of the same descriptor sees the same
    {
        std::vector<FolderEntry> entries;
        ASSERT_FALSE(ListFolder(fd.Get(), &entries));
        std::map<std::string, FileKind> kinds;
        for (const FolderEntry& entry : entries)
        {
            FileStatus status;
            ASSERT_FALSE(StatusBelow(fd.Get(), entry.name, &status));
            // The listing's kind, where the file system gives one, is the entry's own.
            if (entry.kind != FileKind::Unknown)
            {
                EXPECT_EQ(entry.kind, status.kind) << entry.name;
            }
            // emplace keeps one kind per name. A name listed twice would give five entries but
            // still four map keys, which the size check below catches.
            kinds.emplace(entry.name, status.kind);
        }
        // Exactly four entries: the dot-named file is kept, and "." and ".." are not listed.
        EXPECT_EQ(entries.size(), 4u);
        EXPECT_EQ(kinds, (std::map<std::string, FileKind>{{".hidden", FileKind::File},
                                                           {"a", FileKind::File},
                                                           {"long-link", FileKind::Link},
                                                           {"sub", FileKind::Folder}}));
    }
    std::string target;
    ASSERT_FALSE(ReadLinkBelow(fd.Get(), "long-link", &target));
    EXPECT_EQ(target, longTarget);
}

TEST(FileSystemSeam, RenamesKeepTheirPromiseAboutAnExistingName)
{
    TempFolder root;
    const FileDescriptor fd = OpenRoot(root);
    // Writes both names afresh with contents equal to their names, so every later read shows which
    // file ended up where.
    auto reset = [&]
    {
        WriteFile(root / "from", "from");
        WriteFile(root / "to", "to");
    };
    reset();
    // NoReplace onto an existing name must fail with EEXIST and touch neither file.
    EXPECT_EQ(RenameBelow(fd.Get(), "from", fd.Get(), "to", RenameMode::NoReplace).value(), EEXIST);
    EXPECT_EQ(ReadFile(root / "to"), "to");
    EXPECT_EQ(ReadFile(root / "from"), "from");

    // Exchange swaps the two, so "to" now holds "from" and "from" holds "to".
    ASSERT_FALSE(RenameBelow(fd.Get(), "from", fd.Get(), "to", RenameMode::Exchange));
    EXPECT_EQ(ReadFile(root / "to"), "from");
    EXPECT_EQ(ReadFile(root / "from"), "to");

    // After the swap, "from" holds the text "to". Replace moves it over "to", so "to" reads "to"
    // again and "from" no longer exists.
    ASSERT_FALSE(RenameBelow(fd.Get(), "from", fd.Get(), "to", RenameMode::Replace));
    EXPECT_EQ(ReadFile(root / "to"), "to");
    EXPECT_FALSE(test_support::Exists(root / "from"));

    // NoReplace onto a name that is free succeeds.
    ASSERT_FALSE(RenameBelow(fd.Get(), "to", fd.Get(), "new", RenameMode::NoReplace));
    EXPECT_EQ(ReadFile(root / "new"), "to");

    // RemoveBelow removes a link, never what it leads to, and a folder only when asked for one.
    std::filesystem::create_symlink("new", root / "link");
    // Removing the link must leave its target "new" and its contents untouched.
    ASSERT_FALSE(RemoveBelow(fd.Get(), "link", false));
    EXPECT_EQ(ReadFile(root / "new"), "to");
    std::filesystem::create_directory(root / "folder");
    // With the folder flag false, removing a folder must fail. The next call, with the flag true,
    // removes it.
    EXPECT_TRUE(RemoveBelow(fd.Get(), "folder", false));
    EXPECT_FALSE(RemoveBelow(fd.Get(), "folder", true));
    EXPECT_FALSE(test_support::Exists(root / "folder"));
}

TEST(FileSystemSeam, AnUnnamedFileHasNoNameUntilLinkedAndNeverTakesAnExistingOne)
{
    TempFolder root;
    const FileDescriptor fd = OpenRoot(root);
    std::error_code error;
    // The unnamed file is made in the root folder with mode 0644. File systems that cannot make
    // such files skip the test.
    FileDescriptor file = OpenUnnamedFile(fd.Get(), 0644, &error);
    if (!file.Valid())
        GTEST_SKIP() << "this file system makes no unnamed files: " << error.message();
    const std::string data = "whole contents";
    ASSERT_FALSE(WriteAllAt(file.Get(), data.data(), data.size(), 0));
    std::vector<FolderEntry> entries;
    ASSERT_FALSE(ListFolder(fd.Get(), &entries));
    // The written file must not show in the listing until it is linked.
    EXPECT_TRUE(entries.empty());

    WriteFile(root / "taken", "old");
    // Linking onto an existing name must fail with EEXIST and keep that name's old contents.
    EXPECT_EQ(LinkOpenFile(file.Get(), fd.Get(), "taken").value(), EEXIST);
    EXPECT_EQ(ReadFile(root / "taken"), "old");
    ASSERT_FALSE(LinkOpenFile(file.Get(), fd.Get(), "made"));
    EXPECT_EQ(ReadFile(root / "made"), data);

    // Size, mode and reading back through the same seam.
    ASSERT_FALSE(SetSize(file.Get(), 1 << 20));
    ASSERT_FALSE(SetPermissions(file.Get(), 0600));
    FileStatus status;
    ASSERT_FALSE(StatusOf(file.Get(), &status));
    EXPECT_EQ(status.size, 1u << 20);
    EXPECT_EQ(status.permissions, 0600u);
    EXPECT_LT(status.allocated, status.size); // the added size is a hole
    // "made" is a regular file, so Refuse opens it; the same contents are read back through a new
    // descriptor.
    const FileDescriptor reading = OpenBelow(fd.Get(), "made", OpenAs::Reading, Links::Refuse, &error);
    char buffer[64];
    std::size_t got = 0;
    // "whole contents" from offset 6 is "contents", eight bytes. The min keeps the compared string
    // within what was actually read.
    ASSERT_FALSE(ReadAt(reading.Get(), buffer, sizeof buffer, 6, &got));
    EXPECT_EQ(std::string(buffer, std::min<std::size_t>(got, 8)), "contents");
    // A read at offset 1048576, the end of the file, returns zero bytes rather than an error.
    ASSERT_FALSE(ReadAt(reading.Get(), buffer, sizeof buffer, 1 << 20, &got));
    EXPECT_EQ(got, 0u);
}
