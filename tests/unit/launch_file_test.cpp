// What Run from CD may start: a configured path below the medium's folder, found without leaving
// it, and never a ".." level or a symbolic link that leads out.
#include "platform/launch_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/below_folder.h"
#include "platform/file_ops.h"
#include "test_support.h"

using platform::FindLaunchFile;
using platform::LaunchFile;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// The tail shared by every LeadsOut reason, so each expected reason below is written as its cause
// followed by this suffix.
const char* const kOnlyBelow = ", and Run from CD starts only what lies below the medium's folder";

// Creates the link at path with target written as given, so a relative target is resolved from the
// link's own folder. An ASSERT in a void helper returns only from the helper, so a failed link
// lets the test go on and fail in the later cases.
void Link(const std::string& target, const std::string& path)
{
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
}
} // namespace

TEST(LaunchFile, OnlyWhatLiesBelowTheMediumIsStarted)
{
    // The medium and the outside folder are siblings under one temporary root, so a climb such as
    // "../outside" from the medium reaches a real file.
    TempFolder root;
    const std::string medium = root / "medium";
    const std::string outside = root / "outside";
    // When run, the probe writes "probe.ran" beside itself. The last check of this test shows that
    // file never appears, so judging the path never executed it.
    WriteFile(outside + "/probe", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755);
    WriteFile(medium + "/bin/hello", "#!/bin/sh\n", 0755);
    WriteFile(medium + "/tools/start.sh", "#!/bin/sh\n", 0644);
    WriteFile(medium + "/docs/readme.txt", "Hello.\n");
    // The outside path is rebuilt inside the medium, which shows that an absolute configured path
    // is read below the medium rather than from the real root.
    WriteFile(medium + "/" + outside + "/probe", "#!/bin/sh\n", 0755); // the outside path, inside
    // The links cover a relative and an absolute target inside, a target through ".." that lands
    // inside, a folder link used on the way, targets leaving by absolute path or by climbing, and
    // two links naming each other.
    Link("tools/start.sh", medium + "/start");
    Link(medium + "/bin/hello", medium + "/absolute-inside");
    Link("../tools/start.sh", medium + "/bin/back");
    Link("tools", medium + "/linked-tools");
    Link(outside + "/probe", medium + "/away");
    Link("../outside/probe", medium + "/up");
    Link("bin/../../outside", medium + "/up-folder");
    Link("loop-b", medium + "/loop-a");
    Link("loop-a", medium + "/loop-b");

    // Configured paths use backslashes. A ".." level written in the path is refused even when it
    // comes back inside, but a link whose target holds ".." is followed and judged by where it
    // lands.
    const struct
    {
        const char* name;
        std::string configPath;
        LaunchFile::Verdict verdict;
        std::string expected; ///< Startable: the path below the medium; otherwise the reason
    } cases[] = {
        {"plain file", "bin\\hello", LaunchFile::Verdict::Startable, "bin/hello"},
        {"file without execute bit", "tools\\start.sh", LaunchFile::Verdict::Startable, "tools/start.sh"},
        {"dot levels and doubled separators", ".\\tools\\\\start.sh", LaunchFile::Verdict::Startable,
         "tools/start.sh"},
        {"\"..\" level", "..\\outside\\probe", LaunchFile::Verdict::LeadsOut,
         std::string("it holds a \"..\" level") + kOnlyBelow},
        {"\"..\" level that comes back", "bin\\..\\tools\\start.sh", LaunchFile::Verdict::LeadsOut,
         std::string("it holds a \"..\" level") + kOnlyBelow},
        {"absolute path, read below the medium", outside + "/probe", LaunchFile::Verdict::Startable,
         outside.substr(1) + "/probe"},
        {"absolute path missing below the medium", "/bin/sh", LaunchFile::Verdict::Unreachable,
         "Cannot open " + medium + "//bin/sh: No such file or directory"},
        {"link inside", "start", LaunchFile::Verdict::Startable, "tools/start.sh"},
        {"absolute link inside", "absolute-inside", LaunchFile::Verdict::Startable, "bin/hello"},
        {"link inside through \"..\"", "bin\\back", LaunchFile::Verdict::Startable, "tools/start.sh"},
        {"link to a folder inside on the way", "linked-tools\\start.sh", LaunchFile::Verdict::Startable,
         "tools/start.sh"},
        {"link out, absolute", "away", LaunchFile::Verdict::LeadsOut,
         "the symbolic link 'away' leads out of the medium" + std::string(kOnlyBelow)},
        {"link out through \"..\"", "up", LaunchFile::Verdict::LeadsOut,
         "the symbolic link 'up' leads out of the medium" + std::string(kOnlyBelow)},
        {"link out to a folder on the way", "up-folder\\probe", LaunchFile::Verdict::LeadsOut,
         "the symbolic link 'up-folder' leads out of the medium" + std::string(kOnlyBelow)},
        {"link loop", "loop-a", LaunchFile::Verdict::Unreachable,
         "Cannot open " + medium + "/loop-a: Too many levels of symbolic links"},
        {"missing file", "bin\\missing", LaunchFile::Verdict::Unreachable,
         "Cannot open " + medium + "/bin/missing: No such file or directory"},
        {"file on the way", "bin\\hello\\more", LaunchFile::Verdict::Unreachable,
         "Cannot open " + medium + "/bin/hello/more: Not a directory"},
        {"folder", "docs", LaunchFile::Verdict::Startable, "docs"},
        {"the medium itself", "", LaunchFile::Verdict::Startable, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LaunchFile file = FindLaunchFile(medium, c.configPath);
        EXPECT_EQ(file.verdict, c.verdict);
        if (c.verdict == LaunchFile::Verdict::Startable)
        {
            // An empty configured path names the medium itself, so the expected path is the medium
            // with no trailing slash. Otherwise "bin/hello", for example, expects medium +
            // "/bin/hello".
            EXPECT_EQ(file.path, c.expected.empty() ? medium : medium + "/" + c.expected);
            EXPECT_EQ(file.reason, "");
        }
        else
        {
            EXPECT_EQ(file.reason, c.expected);
            EXPECT_EQ(file.path, "");
        }
    }
    // The errno behind an Unreachable verdict is kept in error: ELOOP for the link loop and ENOENT
    // for the missing file, matching the reasons in the table.
    EXPECT_EQ(FindLaunchFile(medium, "loop-a").error, ELOOP);
    EXPECT_EQ(FindLaunchFile(medium, "bin\\missing").error, ENOENT);
    // access returning -1 means probe.ran was never created, so no lookup ran the script outside.
    EXPECT_EQ(::access((outside + "/probe.ran").c_str(), F_OK), -1) << "the probe outside was run";
}

// The medium named through a link: the path to start is the real one, and links are judged against
// the medium's real folder, never by looking outside it.
TEST(LaunchFile, TheMediumIsJudgedByItsRealFolder)
{
    TempFolder root;
    const std::string medium = root / "medium";
    WriteFile(medium + "/bin/hello", "#!/bin/sh\n", 0755);
    // via is a second name for the medium, and the absolute link inside reaches bin/hello by that
    // other name.
    Link("medium", root / "via");
    Link(root / "via/bin/hello", medium + "/through-the-mount-link");

    LaunchFile file = FindLaunchFile(root / "via", "bin\\hello");
    EXPECT_EQ(file.verdict, LaunchFile::Verdict::Startable);
    EXPECT_EQ(file.path, medium + "/bin/hello");

    // An absolute target is compared as written: by another name of the medium it leads out.
    file = FindLaunchFile(medium, "through-the-mount-link");
    EXPECT_EQ(file.verdict, LaunchFile::Verdict::LeadsOut);

    // A medium folder that does not exist is Unreachable, and the reason names that folder rather
    // than a file below it.
    file = FindLaunchFile(root / "gone", "bin\\hello");
    EXPECT_EQ(file.verdict, LaunchFile::Verdict::Unreachable);
    EXPECT_EQ(file.reason, "Cannot open " + root / "gone" + ": No such file or directory");
}

// A file of the medium read whole (the side image): only a regular file below the folder, reached
// without a link out, never waited on when it is a FIFO, and never past its size limit.
TEST(ReadFileBelowFolder, OnlyARegularFileBelowTheFolderIsRead)
{
    TempFolder root;
    const std::string medium = root / "medium";
    WriteFile(root / "outside.jpg", "outside\n");
    WriteFile(medium + "/image.jpg", "inside\n");
    // The limit passed below is 64, so limit.jpg sits exactly on it and big.jpg is one byte over.
    WriteFile(medium + "/limit.jpg", std::string(64, 'x'));
    WriteFile(medium + "/big.jpg", std::string(65, 'x'));
    WriteFile(medium + "/images/other.jpg", "other\n");
    Link("images/other.jpg", medium + "/inside-link.jpg");
    Link(root / "outside.jpg", medium + "/away.jpg");
    Link("../outside.jpg", medium + "/up.jpg");
    // An ordinary open of a FIFO for reading blocks until a writer appears, so refusing it as not
    // a regular file is what keeps this case from hanging.
    ASSERT_EQ(::mkfifo((medium + "/fifo.jpg").c_str(), 0644), 0) << std::strerror(errno);

    const struct
    {
        const char* name;
        const char* file;
        std::string problem; ///< empty: read, with `contents`
        std::string contents;
    } cases[] = {
        {"regular file", "image.jpg", "", "inside\n"},
        {"link inside the medium", "inside-link.jpg", "", "other\n"},
        {"at the size limit", "limit.jpg", "", std::string(64, 'x')},
        {"one byte past the size limit", "big.jpg", "larger than 64 bytes", ""},
        {"absolute link out", "away.jpg", "a symbolic link that leads out of the medium", ""},
        {"link out through ..", "up.jpg", "a symbolic link that leads out of the medium", ""},
        {"FIFO", "fifo.jpg", "not a regular file", ""},
        {"folder", "images", "not a regular file", ""},
        {"missing", "none.jpg", platform::ErrnoText(ENOENT), ""},
        {"a .. level", "../outside.jpg", "a \"..\" level that climbs out of the medium", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // contents starts as "stale", so each case shows that it is replaced: emptied on a refusal
        // and set to the file's bytes on success.
        std::string contents = "stale";
        EXPECT_EQ(platform::ReadFileBelowFolder(medium, c.file, 64, &contents), c.problem);
        EXPECT_EQ(contents, c.contents);
    }
}
