// The tree copy against a medium and a target that lie or change: links that lead out of the
// medium, entries swapped after the listing or changed during the copy, links planted in the
// target, and files in the way that are kept aside.
#include "engine/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "engine/progress.h"
#include "platform/file_ops.h"
#include "copy_support.h"
#include "test_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::ScopedUmask;
using test_support::TempFolder;
using test_support::WriteFile;

using copy_support::KindName;

namespace
{
// Fails the test through ASSERT_EQ when the link cannot be made, but that only returns from this
// helper, so each caller wraps it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void Link(const std::string& target, const std::string& path)
{
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// Searches the listing's files in order by relative path. The pointer it returns points into
// `listing.files`, so it is valid only while that listing lives unchanged. It returns nullptr when
// the path is not listed.
const TreeEntry* Find(const TreeListing& listing, const std::string& relativePath)
{
    for (const TreeEntry& entry : listing.files)
        if (entry.relativePath == relativePath)
            return &entry;
    return nullptr;
}

// The reason of the failure of `relativePath`, or "(not failed)".
std::string FailureOf(const CopyResult& result, const std::string& relativePath)
{
    // When several failures carry the same path, the first one recorded is the one reported.
    for (const CopyFailure& failure : result.failures)
        if (failure.relativePath == relativePath)
            return failure.reason;
    return "(not failed)";
}

// Every entry below `root` (relative paths, links not followed) and, for regular files, their
// contents; links show as "-> target".
std::map<std::string, std::string> Tree(const std::string& root)
{
    // A std::map keeps the entries sorted, so two snapshots compare equal with EXPECT_EQ whatever
    // order AllBelow gives. Folders are keyed with a trailing "/" and an empty value, so a folder
    // never matches a file of the same name.
    std::map<std::string, std::string> tree;
    for (const std::string& relative : test_support::AllBelow(root))
    {
        const std::string path = root + "/" + relative;
        struct stat st;
        // An entry that vanishes between the walk and lstat is left out rather than failing the
        // snapshot.
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
        {
            tree[relative + "/"] = "";
        }
        else if (S_ISLNK(st.st_mode))
        {
            // readlink does not add a terminating zero, so the string is built from the returned
            // length. A failed readlink (-1) gives an empty target, and a target longer than 4,096
            // bytes is cut.
            char target[4096];
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
            tree[relative] = "-> " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
        }
        else
            tree[relative] = ReadFile(path).value_or("(unreadable)");
    }
    return tree;
}

// Searches the link targets ("-> ...") as well as file contents. A link copied into the target
// that points at outside/secret.txt is therefore caught as surely as the secret's bytes.
bool HoldsText(const std::map<std::string, std::string>& tree, const std::string& text)
{
    return std::any_of(tree.begin(), tree.end(),
                       [&](const auto& entry) { return entry.second.find(text) != std::string::npos; });
}

// Uses lstat, so a link's own mode is read, not its target's. Only the permission, setuid, setgid
// and sticky bits are kept, and 0 comes back when the path cannot be read.
mode_t ModeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Runs a change of the medium at the moment a chosen file has been written, before it is checked.
class ChangingObserver : public CopyObserver
{
public:
    // Left empty: the changes are tied only to the moment after a file is written.
    void OnFileStarting(std::size_t, std::size_t) override {}
    // `index` is the file's position in `listing.files`, the same key that IndexOf gives. A change
    // runs every time its index is reported.
    void OnFileWritten(std::size_t index) override
    {
        const auto change = changes.find(index);
        if (change != changes.end())
            change->second();
    }
    // Keyed by listing index, each mapped to the change made to the medium at that moment.
    std::map<std::size_t, std::function<void()>> changes;
};

// On a miss it records a failure and returns `files.size()`. No reported index can equal that
// value, so a change stored under it never runs.
std::size_t IndexOf(const TreeListing& listing, const std::string& relativePath)
{
    for (std::size_t i = 0; i < listing.files.size(); ++i)
        if (listing.files[i].relativePath == relativePath)
            return i;
    ADD_FAILURE() << relativePath << " is not listed";
    return listing.files.size();
}

// Replaces the file at `path` by a new one with `contents`, as an editor or an attacker would:
// written beside it, then renamed over it.
void ReplaceFile(const std::string& path, const std::string& contents)
{
    // The rename swaps the name over in one step. The path then names a new file with other
    // contents, which is what the copy must notice against its listing.
    WriteFile(path + ".new", contents);
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}
} // namespace

TEST(TreeCopyLinks, LinksThatLeadOutOfTheMediumAreNotFollowed)
{
    // Two helpers of the cases: outside/back leads into the medium again, and medium-link is a
    // second name for the whole medium, used as the copy's source in the second round.
    TempFolder folder;
    const std::string medium = folder / "medium";
    const std::string outside = folder / "outside";
    WriteFile(outside + "/secret.txt", "secret outside the medium");
    WriteFile(outside + "/dir/inner.txt", "secret in a folder outside");
    WriteFile(medium + "/data.txt", "data");
    ASSERT_EQ(::mkdir((medium + "/sub").c_str(), 0755), 0);
    ASSERT_NO_FATAL_FAILURE(Link("../medium/data.txt", outside + "/back"));
    ASSERT_NO_FATAL_FAILURE(Link(medium, folder / "medium-link"));

    // `inside` is judged by where a link finally resolves. "chain" is out because relative-file
    // leads out. "out-and-back-by-a-link" is in, because it resolves to outside/back, which leads
    // to ../medium/data.txt, and so to medium/data.txt.
    const struct
    {
        const char* name;
        std::string target;
        bool inside;
    } cases[] = {
        {"relative-file", "../outside/secret.txt", false},
        {"absolute-file", outside + "/secret.txt", false},
        {"relative-folder", "../outside", false},
        {"absolute-folder", outside + "/dir", false},
        {"parent", "..", false},
        {"root", "/", false},
        {"chain", "relative-file", false},
        {"sub/up-and-out", "../../outside/secret.txt", false},
        {"absolute-inside", medium + "/data.txt", true},
        {"through-the-link-to-the-medium", folder / "medium-link/data.txt", true},
        {"round-trip", "../medium/data.txt", true},
        {"out-and-back-by-a-link", "../outside/back", true},
    };
    for (const auto& c : cases)
        ASSERT_NO_FATAL_FAILURE(Link(c.target, medium + "/" + c.name));

    // The medium as it is, and through a link to it: the link is the medium's own name then.
    for (const std::string& source : {medium, folder / "medium-link"})
    {
        SCOPED_TRACE(source);
        const TreeListing listing = ListTree(source);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const TreeEntry* entry = Find(listing, c.name);
            ASSERT_NE(entry, nullptr);
            // Copyable, empty reason and throughLink all go with `inside`; every link that leads
            // out carries only kLeadsOutOfTheMedium.
            EXPECT_EQ(entry->copyable, c.inside);
            EXPECT_EQ(entry->reason, c.inside ? "" : kLeadsOutOfTheMedium);
            EXPECT_EQ(entry->throughLink, c.inside);
        }
        // Only top-level names and entries under the real folder "sub/" may be listed. A listing
        // that descended through relative-folder, absolute-folder, parent or root would show
        // deeper paths.
        for (const TreeEntry& entry : listing.files)
            EXPECT_EQ(entry.relativePath.find('/') == std::string::npos ||
                          entry.relativePath.rfind("sub/", 0) == 0,
                      true)
                << entry.relativePath << ": nothing below a link that leads out is listed";

        // The same target serves both rounds; it is removed at the end of each so the second round
        // starts from nothing.
        const std::string target = folder / "target";
        const CopyResult result = CopyListedFiles(listing, source, target, nullptr);
        const auto tree = Tree(target);
        EXPECT_FALSE(HoldsText(tree, "secret")) << testing::PrintToString(tree);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            if (c.inside)
                EXPECT_EQ(ReadFile(target + "/" + c.name), "data");
            else
                EXPECT_EQ(FailureOf(result, c.name), kLeadsOutOfTheMedium);
        }
        ASSERT_EQ(test_support::RunAndCapture({"rm", "-rf", target}).exitStatus, 0);
    }
}

TEST(TreeCopyChanges, EntriesSwappedAfterTheListingAreRefused)
{
    // Both kinds of temporary file go through the same swaps and must refuse the same entries.
    for (const TempFileKind kind : {TempFileKind::Automatic, TempFileKind::Named})
    {
        SCOPED_TRACE(KindName(kind));
        TempFolder folder;
        const std::string medium = folder / "medium";
        const std::string target = folder / "target";
        const std::string outside = folder / "outside";
        WriteFile(outside + "/secret.txt", "secret outside the medium");
        WriteFile(outside + "/dir/e.txt", "secret e");
        WriteFile(outside + "/dir/f.txt", "secret f");
        for (const char* name :
             {"a.txt", "b.txt", "data.txt", "other.txt", "kept.txt", "sub/e.txt", "deep/f.txt"})
            WriteFile(medium + "/" + name, std::string("medium ") + name);
        ASSERT_NO_FATAL_FAILURE(Link("data.txt", medium + "/link"));
        // The versions of an earlier installation, which a refused file must leave as they are.
        WriteFile(target + "/a.txt", "earlier a");
        WriteFile(target + "/sub/e.txt", "earlier e");

        // The listing is taken before the swaps, so it records the entries as they first were and
        // the copy must compare against it.
        const TreeListing listing = ListTree(medium);
        // A file made a link to a file outside; a file replaced by another file; a followed link
        // turned to a file outside, or to another file of the medium; a folder made a link to a
        // folder outside; a folder replaced by another folder holding the same names.
        ASSERT_EQ(::unlink((medium + "/a.txt").c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(Link(outside + "/secret.txt", medium + "/a.txt"));
        ASSERT_NO_FATAL_FAILURE(ReplaceFile(medium + "/b.txt", "swapped b"));
        ASSERT_EQ(::unlink((medium + "/link").c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(Link(outside + "/secret.txt", medium + "/link"));
        // Moving the folder away and putting a link or a new folder in its place keeps the file
        // names reachable under the same path. The reason therefore names the folder (medium/sub,
        // medium/deep), not the file.
        ASSERT_EQ(::rename((medium + "/sub").c_str(), (folder / "sub-moved").c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(Link(outside + "/dir", medium + "/sub"));
        ASSERT_EQ(::rename((medium + "/deep").c_str(), (folder / "deep-moved").c_str()), 0);
        WriteFile(medium + "/deep/f.txt", "swapped f");

        const CopyResult result = CopyListedFiles(listing, medium, target, nullptr, kind);
        const struct
        {
            const char* path;
            std::string reason;
        } cases[] = {
            {"a.txt", medium + "/a.txt: changed on the medium after it was listed"},
            {"b.txt", medium + "/b.txt: changed on the medium after it was listed"},
            {"link", medium + "/link: changed on the medium after it was listed"},
            {"sub/e.txt", medium + "/sub: changed on the medium after it was listed"},
            {"deep/f.txt", medium + "/deep: changed on the medium after it was listed"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(FailureOf(result, c.path), c.reason);
        }
        // Only the three files left alone are copied: the followed link and the files under the
        // swapped folders are refused with the rest.
        EXPECT_EQ(result.copiedFiles, (std::vector<std::string>{"data.txt", "kept.txt", "other.txt"}));
        const auto tree = Tree(target);
        EXPECT_FALSE(HoldsText(tree, "secret")) << testing::PrintToString(tree);
        EXPECT_FALSE(HoldsText(tree, "swapped")) << testing::PrintToString(tree);
        EXPECT_EQ(ReadFile(target + "/a.txt"), "earlier a");
        EXPECT_EQ(ReadFile(target + "/sub/e.txt"), "earlier e");
        // The refused link had no earlier version, so nothing at all stands at its name.
        EXPECT_FALSE(Exists(target + "/link"));
        EXPECT_EQ(ReadFile(target + "/data.txt"), "medium data.txt");
    }
}

TEST(TreeCopyChanges, AFileChangedWhileItIsCopiedIsDiscarded)
{
    // A small file is read whole into the copy's buffer before it is written, a large one is
    // copied in pieces: both ways must find the change.
    for (const std::size_t size : {std::size_t{512 * 1024}, std::size_t{1000}})
        for (const TempFileKind kind : {TempFileKind::Automatic, TempFileKind::Named})
        {
            SCOPED_TRACE(KindName(kind) + std::string(", ") + std::to_string(size) + " bytes");
            TempFolder folder;
            const std::string medium = folder / "medium";
            const std::string target = folder / "target";
            // The size is chosen per round: 512 KiB takes the copy-in-pieces way and 1,000 bytes
            // the read-whole way, as the comment above says.
            const std::string big(size, 'b');
            for (const char* name : {"grown.bin", "rewritten.bin", "touched.bin", "steady.bin"})
            {
                WriteFile(medium + "/" + name, big);
                // Each name has an earlier version in the target, so a discarded copy can be seen
                // to leave it whole.
                WriteFile(target + "/" + name, "earlier version");
            }
            const TreeListing listing = ListTree(medium);

            ChangingObserver observer;
            // More bytes at the end; the same size with other bytes, its time set back as it was (only
            // the change time tells); and only a new modification time.
            observer.changes[IndexOf(listing, "grown.bin")] = [&]
            {
                FILE* file = std::fopen((medium + "/grown.bin").c_str(), "a");
                ASSERT_NE(file, nullptr);
                std::fputs("more", file);
                std::fclose(file);
            };
            // The size stays the same and the access and modification times are written back from
            // `before`. Setting them still updates the change time, so that is the only stamp that
            // moves.
            observer.changes[IndexOf(listing, "rewritten.bin")] = [&]
            {
                const std::string path = medium + "/rewritten.bin";
                struct stat before;
                ASSERT_EQ(::stat(path.c_str(), &before), 0);
                WriteFile(path, std::string(big.size(), 'r'));
                const struct timespec times[2] = {before.st_atim, before.st_mtim};
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            };
            // UTIME_OMIT leaves the access time alone; only the modification time is set to a
            // fixed value, with the bytes and size unchanged.
            observer.changes[IndexOf(listing, "touched.bin")] = [&]
            {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, (medium + "/touched.bin").c_str(), times, 0), 0);
            };

            const CopyResult result = CopyListedFiles(listing, medium, target, &observer, kind);
            for (const char* name : {"grown.bin", "rewritten.bin", "touched.bin"})
            {
                SCOPED_TRACE(name);
                // All three changes, by size, change time or modification time, end in the same
                // reason.
                EXPECT_EQ(FailureOf(result, name), medium + "/" + name + ": changed while it was copied");
                EXPECT_EQ(ReadFile(target + "/" + name), "earlier version")
                    << "the earlier version stays whole";
            }
            EXPECT_EQ(result.copiedFiles, std::vector<std::string>{"steady.bin"});
            EXPECT_EQ(ReadFile(target + "/steady.bin"), big);
            // No name in the target may hold the temporary-file prefix, whichever kind of
            // temporary file was used.
            for (const auto& [path, contents] : Tree(target))
                EXPECT_EQ(path.find(platform::kTempFilePrefix), std::string::npos) << path;
        }
}

TEST(TreeCopyTargetLinks, LinksPlantedInTheTargetAreNotFollowed)
{
    TempFolder folder;
    const std::string medium = folder / "medium";
    const std::string target = folder / "target";
    // Stands for files outside the target that the copy must never write to or create in.
    const std::string system = folder / "system";
    for (const char* name :
         {"bin/hello", "bin/lib/x.so", "doc/readme.txt", "doc/deep/a.txt", "gone/x.txt", "top.txt"})
        WriteFile(medium + "/" + name, std::string("medium ") + name);
    WriteFile(system + "/hello", "the system's own", 0600);
    WriteFile(system + "/victim", "must keep its bytes", 0600);
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((target + "/doc").c_str(), 0755), 0);
    // With `bin` a link to system, following it would overwrite system/hello and make system/lib.
    ASSERT_NO_FATAL_FAILURE(Link(system, target + "/bin"));
    // The link sits one level down, inside the real folder doc, so the check must apply at every
    // level of a path.
    ASSERT_NO_FATAL_FAILURE(Link(system, target + "/doc/deep"));
    // A dangling link: following it would create a new folder under system.
    ASSERT_NO_FATAL_FAILURE(Link(system + "/made-through-a-dangling-link", target + "/gone"));
    // A link at a file's own name, leading to a file outside the target.
    ASSERT_NO_FATAL_FAILURE(Link(system + "/victim", target + "/top.txt"));
    // Snapshot taken before the copy; it is compared after to prove nothing under system changed.
    const auto systemBefore = Tree(system);

    const CopyResult result = CopyListedFiles(ListTree(medium), medium, target, nullptr);
    const std::string notFollowed = ": a symbolic link, not followed";
    const struct
    {
        const char* path;
        std::string reason;
    } cases[] = {
        {"bin/hello", "cannot create folder " + target + "/bin" + notFollowed},
        {"bin/lib/x.so", "cannot create folder " + target + "/bin" + notFollowed},
        {"doc/deep/a.txt", "cannot create folder " + target + "/doc/deep" + notFollowed},
        {"gone/x.txt", "cannot create folder " + target + "/gone" + notFollowed},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FailureOf(result, c.path), c.reason);
    }
    // Only the two files reached without a link in the way are copied; top.txt counts because its
    // link is replaced rather than written through.
    EXPECT_EQ(result.copiedFiles, (std::vector<std::string>{"top.txt", "doc/readme.txt"}));
    EXPECT_EQ(Tree(system), systemBefore) << "nothing is written, nor made, through a link";
    // The victim's mode is unchanged as well as its bytes.
    EXPECT_EQ(ModeOf(system + "/victim"), 0600u);
    // A link at a file's name is replaced itself, not written through.
    EXPECT_EQ(ModeOf(target + "/top.txt") & S_IFMT, 0u);
    // lstat confirms that a regular file, not a link, now stands at top.txt.
    struct stat st;
    ASSERT_EQ(::lstat((target + "/top.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(target + "/top.txt"), "medium top.txt");

    // A target that could not be opened: every file is named with the reason.
    CopyTarget unusable;
    unusable.path = folder / "T";
    unusable.error = platform::LinkNotFollowedError();
    const TreeListing listing = ListTree(medium);
    const CopyResult none = CopyListedFilesInto(listing, medium, unusable, nullptr);
    EXPECT_TRUE(none.copiedFiles.empty());
    // One failure for each listed file, each naming the target path and the stored error.
    ASSERT_EQ(none.failures.size(), listing.files.size());
    for (const CopyFailure& failure : none.failures)
        EXPECT_EQ(failure.reason, "cannot create folder " + (folder / "T") + notFollowed)
            << failure.relativePath;
}

TEST(TreeCopyKeptAside, FilesInTheWayAreMovedAsideUnlessTheyMayBeReplaced)
{
    // A fixed umask of 022 makes the modes checked below come out as 0644 for plain files and 0755
    // for executables.
    ScopedUmask umask(022);
    for (const TempFileKind kind : {TempFileKind::Automatic, TempFileKind::Named})
    {
        SCOPED_TRACE(KindName(kind));
        TempFolder folder;
        const std::string medium = folder / "medium";
        const std::string target = folder / "T";
        const std::string kept = target + "/.kept";
        for (const char* name : {"LICENSE.txt", "doc/readme.txt", "known.txt", "link.txt", "taken.txt",
                                 "folder-in-the-way", "fresh.txt", "bin/tool"})
            WriteFile(medium + "/" + name, std::string("medium ") + name);
        // The cases of a file in the way: the user's own files (LICENSE, doc/readme, bin/tool),
        // one listed as replaceable (known.txt), a user's link, a name whose kept slot is already
        // taken, and a folder at a file's name.
        WriteFile(target + "/LICENSE.txt", "the user's licence");
        WriteFile(target + "/doc/readme.txt", "the user's notes");
        WriteFile(target + "/known.txt", "an earlier installation's");
        WriteFile(folder / "elsewhere", "what the user's link leads to", 0600);
        ASSERT_NO_FATAL_FAILURE(Link(folder / "elsewhere", target + "/link.txt"));
        WriteFile(target + "/taken.txt", "the user's newer file");
        WriteFile(kept + "/taken.txt", "kept by an earlier installation");
        WriteFile(target + "/folder-in-the-way/inside", "a folder is never moved");
        WriteFile(target + "/bin/tool", "the user's tool", 0600);

        // keepAside moves files in the way into keptFolder, which is relative to the target.
        // `replaceable` names files that may simply be overwritten, and `executables` names files
        // written with execute bits.
        CopyOptions options;
        options.tempFiles = kind;
        options.keepAside = true;
        options.keptFolder = ".kept";
        options.replaceable = {"known.txt"};
        options.executables = {"bin/tool"};
        const platform::FileDescriptor targetFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(targetFd.Get(), 0);
        const CopyResult result = CopyListedFilesInto(
            ListTree(medium), medium, CopyTarget{target, targetFd.Get(), {}}, nullptr, options);

        // Sorted because the order the files are kept in is not part of what is tested.
        std::vector<std::string> keptFiles = result.keptFiles;
        std::sort(keptFiles.begin(), keptFiles.end());
        // known.txt is replaceable and fresh.txt met nothing, so neither is kept; taken.txt and
        // folder-in-the-way fail instead.
        EXPECT_EQ(keptFiles,
                  (std::vector<std::string>{"LICENSE.txt", "bin/tool", "doc/readme.txt", "link.txt"}));
        EXPECT_EQ(ReadFile(kept + "/LICENSE.txt"), "the user's licence");
        EXPECT_EQ(ReadFile(kept + "/doc/readme.txt"), "the user's notes");
        EXPECT_EQ(ReadFile(kept + "/bin/tool"), "the user's tool");
        // The kept file keeps its own mode, 0600, not the mode of the new file.
        EXPECT_EQ(ModeOf(kept + "/bin/tool"), 0600u);
        struct stat st;
        // The link is moved as a link, so what it leads to, `elsewhere`, keeps its bytes and its
        // 0600 mode.
        ASSERT_EQ(::lstat((kept + "/link.txt").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << "a link is kept as a link";
        EXPECT_EQ(ReadFile(folder / "elsewhere"), "what the user's link leads to");
        EXPECT_EQ(ModeOf(folder / "elsewhere"), 0600u);
        for (const char* name :
             {"LICENSE.txt", "doc/readme.txt", "known.txt", "link.txt", "fresh.txt", "bin/tool"})
            EXPECT_EQ(ReadFile(target + "/" + name), std::string("medium ") + name) << name;
        // The new tool gets 0755 from the executables list even though the file it displaced was
        // 0600; LICENSE gets 0644 from the umask.
        EXPECT_EQ(ModeOf(target + "/bin/tool"), 0755u)
            << "named executable, it gets the bits as it is written";
        EXPECT_EQ(ModeOf(target + "/LICENSE.txt"), 0644u);
        EXPECT_FALSE(Exists(kept + "/known.txt")) << "a file the earlier installation put there is replaced";

        // The kept slot for taken.txt is already occupied, so neither file is moved and the
        // failure names both paths.
        EXPECT_EQ(FailureOf(result, "taken.txt"),
                  target + "/taken.txt was there before and is not replaced: " + kept +
                      "/taken.txt holds a file kept aside by an earlier installation");
        EXPECT_EQ(ReadFile(target + "/taken.txt"), "the user's newer file");
        EXPECT_EQ(ReadFile(kept + "/taken.txt"), "kept by an earlier installation");
        // A folder at a file's name is never moved; the failure carries the system's "Is a
        // directory" message.
        EXPECT_NE(FailureOf(result, "folder-in-the-way").find("Is a directory"), std::string::npos)
            << FailureOf(result, "folder-in-the-way");
        EXPECT_EQ(ReadFile(target + "/folder-in-the-way/inside"), "a folder is never moved");
        // The folders made below the kept folder are the copy's to record (.kept was there).
        std::vector<std::string> made = result.createdFolders;
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, (std::vector<std::string>{kept + "/bin", kept + "/doc"}));
    }
}

TEST(TreeCopyKeptAside, AKeptFolderThatIsALinkLeavesTheFileInPlace)
{
    TempFolder folder;
    const std::string medium = folder / "medium";
    const std::string target = folder / "T";
    WriteFile(medium + "/LICENSE.txt", "medium");
    WriteFile(target + "/LICENSE.txt", "the user's licence");
    ASSERT_EQ(::mkdir((folder / "elsewhere").c_str(), 0755), 0);
    // The kept folder is a link to a real, empty folder outside the target.
    ASSERT_NO_FATAL_FAILURE(Link(folder / "elsewhere", target + "/.kept"));

    CopyOptions options;
    options.keepAside = true;
    options.keptFolder = ".kept";
    const platform::FileDescriptor targetFd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const CopyResult result = CopyListedFilesInto(ListTree(medium), medium,
                                                  CopyTarget{target, targetFd.Get(), {}}, nullptr, options);
    // The move aside fails because .kept is a link, and the file is then left in place rather than
    // overwritten.
    EXPECT_EQ(FailureOf(result, "LICENSE.txt"),
              "cannot move " + target + "/LICENSE.txt, which was there before, aside: cannot create folder " +
                  target + "/.kept: a symbolic link, not followed; it is not replaced");
    EXPECT_EQ(ReadFile(target + "/LICENSE.txt"), "the user's licence");
    // Nothing is written through the link, so the folder it leads to stays empty.
    EXPECT_TRUE(Tree(folder / "elsewhere").empty());
    EXPECT_TRUE(result.keptFiles.empty());
}
