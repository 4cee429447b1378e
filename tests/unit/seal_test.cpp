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
// Hashes the whole text in one Update, giving the digest each test expects for a file with that
// content.
Sha256Digest DigestOf(const std::string& text)
{
    Sha256 hash;
    hash.Update(text.data(), text.size());
    return hash.Finish();
}

// The digest that `seal` gives `name`; a failure of the test when it gives none.
Sha256Digest DigestIn(const Seal& seal, const std::string& name)
{
    // Find yields a null pointer for a name the seal does not hold.
    const Sha256Digest* digest = seal.Find(name);
    if (digest == nullptr)
    {
        ADD_FAILURE() << "the seal does not name " << name;
        // A non-fatal failure lets the caller's comparison go on with an empty digest instead of
        // dereferencing null.
        return {};
    }
    return *digest;
}

// The hex SHA-256 of the one-byte text "a". It is checked below, then reused wherever a seal line
// needs a valid 64-digit digest.
const std::string kDigestOfA = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";
} // namespace

TEST(Sha256, KnownDigestsAndZeros)
{
    EXPECT_EQ(HexDigest(DigestOf("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(HexDigest(DigestOf("a")), kDigestOfA);
    // UpdateZeros must hash as if that many NUL bytes had been passed to Update; 200000 bytes is
    // exactly 3125 blocks of 64 bytes.
    Sha256 zeros;
    zeros.UpdateZeros(200000);
    EXPECT_EQ(zeros.Finish(), DigestOf(std::string(200000, '\0')));
}

// Names that sha256sum escapes, and some it does not, written by SealLine into files that coreutils
// then checks, and read back by ParseSeal.
TEST(Seal, LinesAreWhatSha256sumChecksAndWhatParseSealReads)
{
    TempFolder medium;
    // The names mix ones that need escaping in a seal line with ones that do not. Among the latter
    // are a leading star, which must not be read as the binary mark, a subfolder path and a byte
    // that is not UTF-8.
    const std::vector<std::string> names = {"plain.txt",       "with space",       "new\nline",
                                            "back\\slash",     "car\rriage",       "*star",
                                            "sub/deeper/file", "\xe9t\xe9 latin-1"};
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        const std::string contents = "contents " + std::to_string(i);
        WriteFile(medium / names[i], contents);
        // SealLine gives a whole line, so the lines are simply concatenated into the SUMS text.
        text += SealLine(names[i], DigestOf(contents));
    }
    WriteFile(medium / "SUMS", text);

    // With --strict, sha256sum exits non-zero on any improperly formatted line as well as on a
    // mismatch, so status 0 means every line was read as it was written.
    const test_support::ProcessOutput checked =
        test_support::RunAndCapture({"sha256sum", "--strict", "-c", "SUMS"}, medium.Path());
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;

    Seal seal;
    std::string error;
    ASSERT_TRUE(ParseSeal(text, &seal, &error)) << error;
    // Equal sizes show that no name was split at its newline or merged with another.
    ASSERT_EQ(seal.Size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(DigestIn(seal, names[i]), DigestOf("contents " + std::to_string(i))) << names[i];

    // And what sha256sum itself writes reads the same.
    const test_support::ProcessOutput written = test_support::RunAndCapture(
        {"sha256sum", "--", "new\nline", "back\\slash", "car\rriage"}, medium.Path());
    ASSERT_EQ(written.exitStatus, 0) << written.output;
    Seal theirs;
    ASSERT_TRUE(ParseSeal(written.output, &theirs, &error)) << error;
    EXPECT_EQ(DigestIn(theirs, "new\nline"), DigestIn(seal, "new\nline"));
    EXPECT_EQ(DigestIn(theirs, "back\\slash"), DigestIn(seal, "back\\slash"));
    EXPECT_EQ(DigestIn(theirs, "car\rriage"), DigestIn(seal, "car\rriage"));
}

TEST(Seal, BinaryMarkUpperCaseDigestAndNoLastNewlineAreRead)
{
    Seal seal;
    std::string error;
    std::string upper = kDigestOfA;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first line puts one space and a star, sha256sum's binary mark, before "bin". The second
    // line is in upper case and ends without a newline.
    ASSERT_TRUE(ParseSeal(kDigestOfA + " *bin\n" + upper + "  last", &seal, &error)) << error;
    EXPECT_EQ(HexDigest(DigestIn(seal, "bin")), kDigestOfA);
    EXPECT_EQ(HexDigest(DigestIn(seal, "last")), kDigestOfA);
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
        // The seal holds a stale, finished entry before parsing, so Empty afterwards shows that a
        // failed parse clears the seal rather than keeping old or partial entries.
        Seal seal;
        seal.Add("stale", Sha256Digest{});
        ASSERT_TRUE(seal.Finish());
        std::string error;
        EXPECT_FALSE(ParseSeal(c.text, &seal, &error)) << c.text;
        // An rfind from position 0 can only match at the start, which makes this a prefix test.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
        EXPECT_TRUE(seal.Empty());
    }
}

// A seal is parsed as it is read, piece by piece: lines that span the pieces, and a repeat far
// down, are read as they would be in one piece.
TEST(Seal, ALargeSealIsReadWholeAndItsFaultsKeepTheirLines)
{
    // Every seventh name carries a newline and so is written escaped. 4998 is 7 × 714, so
    // "folder/file-4998\nx" is one of them, while 4999 is not.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += SealLine("folder/file-" + std::to_string(i) + (i % 7 == 0 ? "\nx" : ""),
                         DigestOf(std::to_string(i)));
    // The text must exceed 4 × 65536 = 262144 bytes, so that lines fall across piece boundaries.
    ASSERT_GT(text.size(), 4u * 65536);
    {
        TempFolder medium;
        WriteFile(medium / kSealPath, text);
        const SealRead read = ReadSeal(medium.Path());
        ASSERT_EQ(read.state, SealState::Usable) << read.error;
        EXPECT_EQ(read.seal.Size(), 5000u);
        EXPECT_EQ(DigestIn(read.seal, "folder/file-4999"), DigestOf("4999"));
        EXPECT_EQ(DigestIn(read.seal, "folder/file-4998\nx"), DigestOf("4998"));
    }
    const struct
    {
        std::string text;
        std::size_t line;
        const char* reason;
    } faults[] = {
        {text + SealLine("folder/file-1234", DigestOf("again")) +
             SealLine("folder/file-3", DigestOf("again")),
         5001, "names a file that an earlier line names"},
        {text + "not a line\n", 5001, "not of the form"},
        {text.substr(0, 200000) + std::string(1, '\0') + text.substr(200000), 0, "holds a NUL byte"},
    };
    for (const auto& fault : faults)
    {
        TempFolder medium;
        WriteFile(medium / kSealPath, fault.text);
        const SealRead read = ReadSeal(medium.Path());
        EXPECT_EQ(read.state, SealState::Unusable);
        EXPECT_EQ(read.line, fault.line) << read.error;
        EXPECT_NE(read.error.find(fault.reason), std::string::npos) << read.error;
        // Whatever was read before the fault is discarded.
        EXPECT_TRUE(read.seal.Empty());
    }
}

TEST(Seal, ReadSealTellsAbsentFromUnusableWithoutFollowingLinks)
{
    TempFolder outside;
    WriteFile(outside / "SHA256SUMS", kDigestOfA + "  a\n");

    {
        TempFolder medium;
        // A medium with no .ferrule, or with a .ferrule folder but no seal file, is Absent rather
        // than Unusable.
        EXPECT_EQ(ReadSeal(medium.Path()).state, SealState::Absent);
        ASSERT_EQ(::mkdir((medium / ".ferrule").c_str(), 0755), 0);
        EXPECT_EQ(ReadSeal(medium.Path()).state, SealState::Absent);
        WriteFile(medium / kSealPath, kDigestOfA + "  a\n");
        // A trailing slash on the medium still yields the single-slash path of the seal.
        const SealRead read = ReadSeal(medium.Path() + "/");
        ASSERT_EQ(read.state, SealState::Usable) << read.error;
        EXPECT_EQ(read.path, medium / kSealPath);
        EXPECT_EQ(read.seal.Size(), 1u);
    }
    struct Case
    {
        const char* what;
        std::function<void(const TempFolder&)> make;
        const char* reason;
    };
    // Each case builds its fault in a fresh medium. Links, a FIFO, a folder, a NUL, or a regular
    // file in place of the .ferrule folder all make the seal Unusable, not Absent.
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
        // Every such error names the .ferrule path, whether or not the seal file's name follows
        // it.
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
    // .hidden and the dangling link exist on disk, yet the comparison reports them as missing,
    // like the names under the absent folder gone.
    const TreeListing listing = ListTree(medium.Path());

    Seal seal;
    // The digests are left empty, since the result checked here concerns only names.
    for (const char* name : {"sealed", "gone/b", "dangling", ".hidden", "gone/a"})
        seal.Add(name, Sha256Digest{});
    ASSERT_TRUE(seal.Finish());
    const SealMismatch mismatch = CompareSealWithListing(seal, listing);
    // Missing names come out sorted, ".hidden" before "dangling" before "gone/a", although they
    // were added in another order.
    EXPECT_EQ(mismatch.missing, (std::vector<std::string>{".hidden", "dangling", "gone/a", "gone/b"}));
    EXPECT_EQ(mismatch.unsealed, std::vector<std::string>{"sub/unsealed"});
}

// The seal written of a medium: every file the listing copies, in listing order, checked by
// coreutils; the folder and the file readable by everyone whatever the umask; hidden files, the
// seal among them, and files that are never installed left out.
TEST(Seal, WriteSealWritesWhatSha256sumChecks)
{
    TempFolder medium;
    WriteFile(medium / "b", "bee");
    WriteFile(medium / "a/new\nline", "one");
    WriteFile(medium / "back\\slash", "two");
    WriteFile(medium / ".hidden", "not installed");
    ASSERT_EQ(::symlink("b", (medium / "link-to-b").c_str()), 0);
    ASSERT_EQ(::mkfifo((medium / "pipe").c_str(), 0644), 0);

    // A umask of 077 would strip every group and other bit, so the expected 0755 and 0644 show
    // that WriteSeal sets the modes itself. The previous umask is restored at once.
    const mode_t previous = ::umask(077);
    const SealWriting writing = WriteSeal(medium.Path());
    ::umask(previous);
    ASSERT_TRUE(writing.written) << (writing.failures.empty() ? "" : writing.failures[0]);
    // Four files are sealed: b, a/new\nline, back\slash and link-to-b, the link with b's content.
    // .hidden and the FIFO are left out.
    EXPECT_EQ(writing.fileCount, 4u);
    EXPECT_EQ(writing.path, medium / kSealPath);
    // In listing order, the top-level files b, back\slash and link-to-b come before the file
    // inside folder a.
    const std::string expected = SealLine("b", DigestOf("bee")) + SealLine("back\\slash", DigestOf("two")) +
                                 SealLine("link-to-b", DigestOf("bee")) +
                                 SealLine("a/new\nline", DigestOf("one"));
    EXPECT_EQ(test_support::ReadFile(medium / kSealPath), expected);
    struct stat st;
    ASSERT_EQ(::stat((medium / ".ferrule").c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((medium / kSealPath).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    ::unlink((medium / "pipe").c_str()); // sha256sum would wait on it
    const test_support::ProcessOutput checked =
        test_support::RunAndCapture({"sha256sum", "--strict", "-c", kSealPath}, medium.Path());
    EXPECT_EQ(checked.exitStatus, 0) << checked.output;

    // Written again over an earlier seal, which it replaces; another file of .ferrule stays.
    WriteFile(medium / kSealSignaturePath, "signature");
    // The changed content of b must show up in the rewritten seal, and the trailing slash on the
    // medium is accepted.
    WriteFile(medium / "b", "changed");
    ASSERT_TRUE(WriteSeal(medium.Path() + "/").written);
    EXPECT_NE(test_support::ReadFile(medium / kSealPath)->find(SealLine("b", DigestOf("changed"))),
              std::string::npos);
    // Only the seal file is replaced; the signature file beside it in .ferrule keeps its content.
    EXPECT_EQ(test_support::ReadFile(medium / kSealSignaturePath), "signature");
}

TEST(Seal, NothingIsWrittenWhenAFileCannotBeReadOrThroughALink)
{
    // A file that changed after the listing cannot be sealed: the failure names it.
    {
        TempFolder medium;
        WriteFile(medium / "kept", "1");
        WriteFile(medium / "sub/gone", "2");
        const TreeListing listing = ListTree(medium.Path());
        ASSERT_EQ(::unlink((medium / "sub/gone").c_str()), 0);
        // The text starts non-empty, so the test shows that SealText clears it on failure rather
        // than leaving a partial seal. The single failure names the vanished file.
        std::string text = "stale";
        std::vector<std::string> failures;
        EXPECT_FALSE(SealText(listing, medium.Path(), &text, &failures));
        EXPECT_EQ(text, "");
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].find(medium / "sub/gone"), std::string::npos) << failures[0];
    }
    // .ferrule a link to a folder outside: not followed, nothing written there.
    {
        TempFolder medium, outside;
        WriteFile(medium / "file", "1");
        ASSERT_EQ(::symlink(outside.Path().c_str(), (medium / ".ferrule").c_str()), 0);
        // A .ferrule link to a folder outside is refused with one exact message, and no seal
        // appears in the folder it points to.
        const SealWriting writing = WriteSeal(medium.Path());
        EXPECT_FALSE(writing.written);
        ASSERT_EQ(writing.failures.size(), 1u);
        EXPECT_EQ(writing.failures[0],
                  "cannot make the folder " + (medium / ".ferrule") + ": a symbolic link, not followed");
        EXPECT_FALSE(test_support::Exists(outside / "SHA256SUMS"));
    }
    // SHA256SUMS a link to a file outside: the link itself is replaced, the file behind it kept.
    {
        TempFolder medium, outside;
        WriteFile(medium / "file", "1");
        WriteFile(outside / "precious", "mine");
        ASSERT_EQ(::mkdir((medium / ".ferrule").c_str(), 0755), 0);
        ASSERT_EQ(::symlink((outside / "precious").c_str(), (medium / kSealPath).c_str()), 0);
        // Writing succeeds by replacing the link with a regular file; the file it pointed to keeps
        // its content.
        ASSERT_TRUE(WriteSeal(medium.Path()).written);
        EXPECT_EQ(test_support::ReadFile(outside / "precious"), "mine");
        EXPECT_EQ(test_support::ReadFile(medium / kSealPath), SealLine("file", DigestOf("1")));
    }
    // A medium with nothing to install, and one that is not there.
    {
        TempFolder medium;
        WriteFile(medium / ".only-hidden", "1");
        // A medium with only hidden files has nothing to seal, and no .ferrule folder is made.
        const SealWriting writing = WriteSeal(medium.Path());
        EXPECT_FALSE(writing.written);
        ASSERT_EQ(writing.failures.size(), 1u);
        EXPECT_NE(writing.failures[0].find("no file to install"), std::string::npos) << writing.failures[0];
        EXPECT_FALSE(test_support::Exists(medium / ".ferrule"));
        // A medium that does not exist yields one failure naming its path.
        const SealWriting nowhere = WriteSeal(medium / "nothing");
        EXPECT_FALSE(nowhere.written);
        ASSERT_EQ(nowhere.failures.size(), 1u);
        EXPECT_NE(nowhere.failures[0].find(medium / "nothing"), std::string::npos) << nowhere.failures[0];
    }
}
