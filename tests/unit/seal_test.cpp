// The seal of a medium: its lines as sha256sum writes and reads them, what makes a seal
// unusable, and how a seal and a listing are compared.
#include "engine/seal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/tree_copy.h"
#include "test_support.h"

using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
Sha256Digest DigestOf(const std::string& text)
{
    Sha256 hash;
    hash.Update(text.data(), text.size());
    return hash.Finish();
}

const std::string kDigestOfA = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
} // namespace

TEST(Sha256, KnownDigestsAndZeros)
{
    EXPECT_EQ(HexDigest(DigestOf("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HexDigest(DigestOf("a")), kDigestOfA);
    Sha256 zeros;
    zeros.UpdateZeros(200000);
    EXPECT_EQ(zeros.Finish(), DigestOf(std::string(200000, '\0')));
}

// Names that sha256sum escapes, and some it does not, written by SealLine into files that coreutils
// then checks, and read back by ParseSeal.
TEST(Seal, LinesAreWhatSha256sumChecksAndWhatParseSealReads)
{
    TempFolder medium;
    const std::vector<std::string> names = {"plain.txt",       "with space",       "new\nline",
                                            "back\\slash",     "car\rriage",       "*star",
                                            "sub/deeper/file", "\xe9t\xe9 latin-1"};
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const std::string contents = "contents " + std::to_string(i);
        WriteFile(medium / names[i], contents);
        text += SealLine(names[i], DigestOf(contents));
    }
    WriteFile(medium / "SUMS", text);

    const test_support::ProcessOutput checked =
        test_support::RunAndCapture({"sha256sum", "--strict", "-c", "SUMS"}, medium.Path());
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;

    Seal seal;
    std::string error;
    ASSERT_TRUE(ParseSeal(text, &seal, &error)) << error;
    ASSERT_EQ(seal.digests.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(seal.digests.at(names[i]), DigestOf("contents " + std::to_string(i))) << names[i];

    // And what sha256sum itself writes reads the same.
    const test_support::ProcessOutput written = test_support::RunAndCapture(
        {"sha256sum", "--", "new\nline", "back\\slash", "car\rriage"}, medium.Path());
    ASSERT_EQ(written.exitStatus, 0) << written.output;
    Seal theirs;
    ASSERT_TRUE(ParseSeal(written.output, &theirs, &error)) << error;
    EXPECT_EQ(theirs.digests.at("new\nline"), seal.digests.at("new\nline"));
    EXPECT_EQ(theirs.digests.at("back\\slash"), seal.digests.at("back\\slash"));
    EXPECT_EQ(theirs.digests.at("car\rriage"), seal.digests.at("car\rriage"));
}

TEST(Seal, BinaryMarkUpperCaseDigestAndNoLastNewlineAreRead)
{
    Seal seal;
    std::string error;
    std::string upper = kDigestOfA;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_TRUE(ParseSeal(kDigestOfA + " *bin\n" + upper + "  last", &seal, &error)) << error;
    EXPECT_EQ(HexDigest(seal.digests.at("bin")), kDigestOfA);
    EXPECT_EQ(HexDigest(seal.digests.at("last")), kDigestOfA);
}

TEST(Seal, MalformedSealsAreRefusedWithTheLine)
{
    const std::string good = kDigestOfA + "  good\n";
    const struct
    {
        std::string text;
        std::string error;
    } cases[] = {
        {good + std::string("x\0y", 3), "holds a NUL byte: it is no text"},
        {good + "\n" + good, "line 2: an empty line"},
        {good + kDigestOfA + " one-space\n", "line 2: not of the form"},
        {good + kDigestOfA + "  \n", "line 2: not of the form"},
        {good + kDigestOfA.substr(0, 63) + "g  bad-hex\n", "line 2: the digest is not 64 hex digits"},
        {good + kDigestOfA.substr(0, 60) + "  short\n", "line 2: "},
        {"\\" + kDigestOfA + "  bad\\tescape\n", "line 1: the name holds a backslash"},
        {"\\" + kDigestOfA + "  ends\\\n", "line 1: the name holds a backslash"},
        {good + good, "line 2: names a file that an earlier line names"},
        {"SHA256 (good) = " + kDigestOfA + "\n", "line 1: not of the form"},
    };
    for (const auto& c : cases)
    {
        Seal seal;
        seal.digests.emplace("stale", Sha256Digest{});
        std::string error;
        EXPECT_FALSE(ParseSeal(c.text, &seal, &error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
        EXPECT_TRUE(seal.digests.empty());
    }
}

TEST(Seal, ReadSealTellsAbsentFromUnusableWithoutFollowingLinks)
{
    TempFolder outside;
    WriteFile(outside / "SHA256SUMS", kDigestOfA + "  a\n");

    {
        TempFolder medium;
        EXPECT_EQ(ReadSeal(medium.Path()).state, SealState::Absent);
        ASSERT_EQ(::mkdir((medium / ".ferrule").c_str(), 0755), 0);
        EXPECT_EQ(ReadSeal(medium.Path()).state, SealState::Absent);
        WriteFile(medium / kSealPath, kDigestOfA + "  a\n");
        const SealRead read = ReadSeal(medium.Path() + "/");
        ASSERT_EQ(read.state, SealState::Usable) << read.error;
        EXPECT_EQ(read.path, medium / kSealPath);
        EXPECT_EQ(read.seal.digests.size(), 1u);
    }
    struct Case
    {
        const char* what;
        std::function<void(const TempFolder&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a link at the folder",
         [&](const TempFolder& m)
         { ASSERT_EQ(::symlink(outside.Path().c_str(), (m / ".ferrule").c_str()), 0); },
         ".ferrule is a symbolic link, which is not followed"},
        {"a link at the seal",
         [&](const TempFolder& m)
         {
             ASSERT_EQ(::mkdir((m / ".ferrule").c_str(), 0755), 0);
             ASSERT_EQ(::symlink((outside / "SHA256SUMS").c_str(), (m / kSealPath).c_str()), 0);
         },
         "a symbolic link, which is not followed"},
        {"a FIFO",
         [](const TempFolder& m)
         {
             ASSERT_EQ(::mkdir((m / ".ferrule").c_str(), 0755), 0);
             ASSERT_EQ(::mkfifo((m / kSealPath).c_str(), 0644), 0);
         },
         "not a regular file"},
        {"a folder",
         [](const TempFolder& m)
         {
             ASSERT_EQ(::mkdir((m / ".ferrule").c_str(), 0755), 0);
             ASSERT_EQ(::mkdir((m / kSealPath).c_str(), 0755), 0);
         },
         "not a regular file"},
        {"no text", [](const TempFolder& m) { WriteFile(m / kSealPath, std::string("\0\1\2", 3)); },
         "holds a NUL byte"},
        {"a file at the folder", [](const TempFolder& m) { WriteFile(m / ".ferrule", "x"); }, "cannot open"},
    };
    for (const Case& c : cases)
    {
        TempFolder medium;
        c.make(medium);
        const SealRead read = ReadSeal(medium.Path());
        EXPECT_EQ(read.state, SealState::Unusable) << c.what;
        EXPECT_NE(read.error.find(c.reason), std::string::npos) << c.what << ": " << read.error;
        EXPECT_NE(read.error.find(medium.Path() + "/.ferrule"), std::string::npos)
            << c.what << ": " << read.error;
    }
}

TEST(Seal, ComparedWithTheListing)
{
    TempFolder medium;
    WriteFile(medium / "sealed", "1");
    WriteFile(medium / "sub/unsealed", "2");
    WriteFile(medium / ".hidden", "3");
    ASSERT_EQ(::symlink("nowhere", (medium / "dangling").c_str()), 0);
    const TreeListing listing = ListTree(medium.Path());

    Seal seal;
    for (const char* name : {"sealed", "gone/b", "dangling", ".hidden", "gone/a"})
        seal.digests.emplace(name, Sha256Digest{});
    const SealMismatch mismatch = CompareSealWithListing(seal, listing);
    EXPECT_EQ(mismatch.missing, (std::vector<std::string>{".hidden", "dangling", "gone/a", "gone/b"}));
    EXPECT_EQ(mismatch.unsealed, std::vector<std::string>{"sub/unsealed"});
}
