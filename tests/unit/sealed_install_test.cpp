// Installing from a sealed medium: every file is checked against .ferrule/SHA256SUMS as it is
// copied, and no damaged byte is ever installed under a real name.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "engine/install_sequence.h"
#include "engine/seal.h"
#include "platform/file_ops.h"
#include "copy_support.h"
#include "test_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempFolder;
using test_support::WriteFile;

using copy_support::CopyWithoutWindow;

namespace
{
// Hashes the whole text in one Update call; the same digests build the seal in SealedMedium and
// the forged seal line in the damage cases.
Sha256Digest DigestOf(const std::string& text)
{
    Sha256 hash;
    hash.Update(text.data(), text.size());
    return hash.Finish();
}

// Larger than the copy's buffer, so that its digest spans several reads.
std::string Big()
{
    // 700 KiB where byte i is the low byte of i * 7 + i / 4096, so each 4096-byte block is shifted
    // by its own index. For example, i = 4096 gives 28673, whose low byte is 0x01, while i = 0
    // gives 0x00.
    std::string data(700 * 1024, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 4096);
    return data;
}

const std::vector<std::pair<std::string, std::string>>& Files()
{
    // Built once and shared by every test, so Big() runs here only once. Its four entries decide
    // the counts expected below: 3 verified when one file fails, 4 on an intact medium. The entry
    // with a newline in its name checks that such names survive a seal line.
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"bin/tool", "#!/bin/sh\nexit 0\n"},
        {"data/big.bin", Big()},
        {"new\nline.txt", "a name with a newline\n"},
        {"readme.txt", "read me\n"},
    };
    return files;
}

// Every temporary file of ours left anywhere below `folder`.
std::vector<std::string> Leftovers(const std::string& folder)
{
    // The name is the text after the last '/'. If there is no '/', rfind gives npos, and npos + 1
    // wraps to 0, so the whole path is used. rfind(prefix, 0) == 0 is a starts-with test.
    std::vector<std::string> found;
    for (const std::string& path : test_support::AllBelow(folder))
        if (path.substr(path.rfind('/') + 1).rfind(platform::kTempFilePrefix, 0) == 0)
            found.push_back(path);
    return found;
}

// A sealed medium and a destination, with the folders of the entries in the same temporary folder.
struct SealedMedium
{
    // Must stay the first member. Members are initialised in declaration order, and every path
    // below is built from root.
    TempFolder root;
    std::string source = root / "medium";
    std::string destination = root / "dest";
    // The tests read installed files here, below the destination, in a folder named like
    // plan.appName.
    std::string target = destination + "/Tool";
    // Aggregate-initialised in the field order of InstallFolders. All seven entry folders are kept
    // inside the temporary folder.
    InstallFolders folders{
        root / "menu",        root / "common-menu",         root / "Desktop",           root / "menus-merged",
        root / "directories", root / "common-menus-merged", root / "common-directories"};

    // Writes each file and then a seal with one line per file, made from the intact contents. Any
    // damage applied after construction therefore makes the medium disagree with the seal. Only
    // the destination and the desktop folder are created in advance.
    SealedMedium()
    {
        std::string seal;
        for (const auto& [name, contents] : Files())
        {
            WriteFile(source + "/" + name, contents);
            seal += SealLine(name, DigestOf(contents));
        }
        WriteFile(source + "/" + kSealPath, seal);
        ::mkdir(destination.c_str(), 0755);
        ::mkdir(folders.desktop.c_str(), 0755);
    }

    // The plan names the executable with a backslash separator. The copy goes through
    // CopyWithoutWindow.
    InstallReport Install() const
    {
        InstallPlan plan;
        plan.source = source;
        plan.destination = destination;
        plan.appName = "Tool";
        plan.exePath = "bin\\tool";
        plan.shortcutPath = "Vendor";
        return InstallApplication(plan, folders, CopyWithoutWindow);
    }

    // Flips the lowest bit of one byte, so the size stays the same and only the digest can tell.
    // The offset must be below the file's size, since operator[] does no check.
    void ChangeByte(const std::string& name, std::size_t offset) const
    {
        std::string contents = *ReadFile(source + "/" + name);
        contents[offset] = static_cast<char>(contents[offset] ^ 0x01);
        WriteFile(source + "/" + name, contents);
    }
};

// Keeps the reasons in the order of report.copy.failures, so the comparison below also checks that
// there is exactly one failure.
std::vector<std::string> FailureReasons(const InstallReport& report)
{
    std::vector<std::string> reasons;
    for (const CopyFailure& failure : report.copy.failures)
        reasons.push_back(failure.reason);
    return reasons;
}
} // namespace

TEST(SealedInstall, AnIntactMediumIsVerifiedWhole)
{
    const SealedMedium medium;
    // Seven entries: changed bytes at either end of big.bin, a truncation, a removal, a changed
    // file with a newline in its name, a wrong seal line, and an unsealed addition.
    const InstallReport report = medium.Install();
    EXPECT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
    EXPECT_TRUE(report.sealed);
    // Every file on the intact medium matched the seal: 4 of 4.
    EXPECT_EQ(report.copy.verifiedFiles, Files().size());
    for (const auto& [name, contents] : Files())
        EXPECT_EQ(ReadFile(medium.target + "/" + name), contents) << name;
    // The seal folder on the medium is read but never copied into the target.
    EXPECT_FALSE(Exists(medium.target + "/.ferrule")) << "the seal is never installed";
}

// Each case damages the sealed medium after the seal was made, and says which file must fail and
// why; every other file is installed whole, and no damaged byte is installed under a real name.
TEST(SealedInstall, DamageIsCaughtFileByFile)
{
    const std::string big = "data/big.bin";
    const struct
    {
        const char* what;
        std::function<void(const SealedMedium&)> damage;
        // Empty for the added-file case, which is expected to complete.
        std::string failing;   ///< the file that must not be installed
        // The reason is appended directly after the path, so it carries its own separator.
        const char* reason;    ///< its reason, after its path on the medium
        std::size_t verified;  ///< files that matched the seal
        std::size_t installed; ///< files installed
    } cases[] = {
        {"a byte changed in the last block",
         [&](const SealedMedium& m) { m.ChangeByte(big, Big().size() - 1); }, big, kDamagedOnMedium, 3, 3},
        {"a byte changed in the first block", [&](const SealedMedium& m) { m.ChangeByte(big, 10); }, big,
         kDamagedOnMedium, 3, 3},
        {"a file truncated",
         [&](const SealedMedium& m) { ASSERT_EQ(::truncate((m.source + "/" + big).c_str(), 4096), 0); }, big,
         kDamagedOnMedium, 3, 3},
        {"a file removed",
         [](const SealedMedium& m) { ASSERT_EQ(::unlink((m.source + "/readme.txt").c_str()), 0); },
         "readme.txt", kMissingFromMedium, 3, 3},
        {"a name with a newline changed",
         [](const SealedMedium& m) { WriteFile(m.source + "/new\nline.txt", "a name with a newline!\n"); },
         "new\nline.txt", kDamagedOnMedium, 3, 3},
        {"a seal line with a wrong digest",
         [](const SealedMedium& m)
         {
             // Swaps readme.txt's seal line for one made from other text. The file itself is
             // intact, yet it is still expected to be reported as damaged.
             std::string seal = *ReadFile(m.source + "/" + kSealPath);
             const std::string line = SealLine("readme.txt", DigestOf("read me\n"));
             seal.replace(seal.find(line), line.size(), SealLine("readme.txt", DigestOf("read me!\n")));
             WriteFile(m.source + "/" + kSealPath, seal);
         },
         "readme.txt", kDamagedOnMedium, 3, 3},
        {"a file added", [](const SealedMedium& m) { WriteFile(m.source + "/added.txt", "unsealed\n"); }, "",
         "", 4, 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh medium for each case, so the damage done in one case never reaches the next.
        const SealedMedium medium;
        c.damage(medium);
        const InstallReport report = medium.Install();
        EXPECT_EQ(report.copy.verifiedFiles, c.verified);
        EXPECT_EQ(report.copy.copiedFiles.size(), c.installed);
        // Holds in every case, including failed ones: no temporary file of the copy remains below
        // the target.
        EXPECT_TRUE(Leftovers(medium.target).empty());
        if (c.failing.empty())
        {
            EXPECT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
            continue;
        }
        EXPECT_FALSE(report.Complete());
        EXPECT_EQ(FailureReasons(report),
                  std::vector<std::string>{medium.source + "/" + c.failing + c.reason});
        EXPECT_FALSE(Exists(medium.target + "/" + c.failing)) << "a damaged file took its name";
        const std::string text = DescribeIncompleteInstall(report);
        // The description reports the single failure with a singular count.
        EXPECT_NE(text.find("1 file was not copied."), std::string::npos) << text;
        // The reason's text from its third character on must also appear in the human-readable
        // description.
        EXPECT_NE(text.find(std::string(c.reason).substr(2)), std::string::npos) << text;
        for (const auto& [name, contents] : Files())
        {
            // Every file other than the failing one must be installed byte for byte.
            if (name != c.failing)
            {
                EXPECT_EQ(ReadFile(medium.target + "/" + name), contents) << name;
            }
        }
    }
}

// A seal that cannot be used stops nothing, but nothing is called verified: one line says so.
TEST(SealedInstall, AnUnusableSealLeavesEveryFileUnverified)
{
    const struct
    {
        const char* what;
        std::string seal;
        const char* reason;
    } cases[] = {
        {"a malformed line", SealLine("readme.txt", DigestOf("read me\n")) + "not a seal line\n",
         "line 2: not of the form"},
        {"no text", std::string("\0\0\x01garbage", 10), "holds a NUL byte"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const SealedMedium medium;
        // Overwrites the valid seal written by the constructor.
        WriteFile(medium.source + "/" + kSealPath, c.seal);
        const InstallReport report = medium.Install();
        EXPECT_FALSE(report.Complete());
        EXPECT_FALSE(report.sealed);
        EXPECT_EQ(report.copy.verifiedFiles, 0u);
        // An unusable seal produces no per-file failures. All 4 files are copied, yet the report
        // is neither sealed nor complete.
        EXPECT_TRUE(report.copy.failures.empty());
        EXPECT_EQ(report.copy.copiedFiles.size(), Files().size());
        const std::vector<InstallProblem> problems = ListInstallProblems(report);
        // Exactly one problem describes the unusable seal.
        ASSERT_EQ(problems.size(), 1u);
        const std::string line = DescribeProblem(problems[0]);
        // rfind with position 0 is a starts-with test. The line must begin with the seal's path
        // and the case's reason.
        EXPECT_EQ(line.rfind(medium.source + "/" + kSealPath + ": " + c.reason, 0), 0u) << line;
        // The count 4 in the message is Files().size().
        EXPECT_NE(line.find("the 4 files installed from the medium could not be checked against it: they are "
                            "unverified"),
                  std::string::npos)
            << line;
        EXPECT_NE(DescribeIncompleteInstall(report).find("The medium's seal could not be used"),
                  std::string::npos);
    }
}

// Reinstalling from a medium whose file went bad since: the version installed before stays, byte for
// byte, whichever way the copy writes its temporary files.
TEST(SealedInstall, ADamagedFileNeverReplacesTheInstalledOne)
{
    // The same check runs with both kinds of temporary file the copy can use.
    for (const TempFileKind kind : {TempFileKind::Automatic, TempFileKind::Named})
    {
        SCOPED_TRACE(kind == TempFileKind::Named ? "named" : "automatic");
        const SealedMedium medium;
        // A first install from the intact medium puts the good big.bin in place; its inode is
        // recorded next.
        ASSERT_TRUE(medium.Install().Complete());
        struct stat before;
        ASSERT_EQ(::stat((medium.target + "/data/big.bin").c_str(), &before), 0);

        // Offset 300000 lies inside the 700 KiB file, in one of its middle blocks.
        medium.ChangeByte("data/big.bin", 300000);
        const TreeListing listing = ListTree(medium.source);
        // Calls the copy directly rather than through InstallApplication, so the test can choose
        // options.tempFiles. The seal must be usable here.
        const SealRead seal = ReadSeal(medium.source);
        ASSERT_EQ(seal.state, SealState::Usable);
        CopyOptions options;
        options.tempFiles = kind;
        options.seal = &seal.seal;
        // The target is opened as a directory descriptor and passed along with its path.
        const platform::FileDescriptor target(
            ::open(medium.target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const CopyResult result =
            CopyListedFilesInto(listing, medium.source, {medium.target, target.Get(), {}}, nullptr, options);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].relativePath, "data/big.bin");
        // The installed file still holds the original bytes, not the damaged ones.
        EXPECT_EQ(ReadFile(medium.target + "/data/big.bin"), Big());
        struct stat after;
        ASSERT_EQ(::stat((medium.target + "/data/big.bin").c_str(), &after), 0);
        // The same inode shows the old file was left in place, not replaced by a new file under
        // its name.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the installed file was replaced";
        EXPECT_TRUE(Leftovers(medium.target).empty());
        // Only big.bin failed, so 3 of the 4 files were copied.
        EXPECT_EQ(result.copiedFiles.size(), Files().size() - 1);
    }
}
