// The windowless layers on Windows paths: the example medium's configuration loads with its
// document type read from the medium, the default destination is formed below a drive's folder,
// and a seal written over the file-system seam names each file with its digest.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "config/xml_config.h"
#include "engine/install_plan.h"
#include "engine/seal.h"
#include "engine/sha256.h"

namespace
{
namespace fs = std::filesystem;

// The source tree as Wine shows it: the Linux root is drive Z:.
std::string SourceFolder()
{
    return std::string("Z:") + FERRULE_SOURCE_DIR;
}

// Gives the path's UTF-8 text with every backslash turned into a forward slash, the form the seal
// calls below take; every other byte is left as it is.
std::string Forward(const fs::path& path)
{
    std::string text = path.u8string();
    for (char& c : text)
        c = c == '\\' ? '/' : c;
    return text;
}

// Makes every missing parent folder first, then writes in binary mode so no newline is translated;
// a file already there is truncated.
void Write(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}
} // namespace

TEST(CoreOnWindows, TheExampleMediumsConfigurationLoads)
{
    // The medium's folder is named with a drive letter followed by forward slashes, so the loader
    // is given that mixed form of a Windows path.
    const MediumConfig config = LoadMediumConfig(SourceFolder() + "/examples/medium");
    // When loading fails, the first diagnostic is shown if there is one, so a broken example names
    // its own problem in the test output.
    ASSERT_TRUE(config.Loaded()) << (config.diagnostics.empty() ? std::string("no diagnostic")
                                                                 : std::string(config.diagnostics[0].message.utf8_str()));
    EXPECT_EQ(config.appName.text, "Hello");
    EXPECT_EQ(config.exePath.text, "bin\\hello");
    EXPECT_EQ(config.defaultProgramPath.text, "Ferrule Examples");
}

TEST(CoreOnWindows, TheDefaultDestinationLiesBelowTheBase)
{
    // The refusal starts out non-empty, so the next check shows that a successful call clears it
    // rather than leaving it as it was.
    std::string refusal = "left over";
    // The backslash in the relative part comes out as a forward slash, giving two levels below the
    // base: the examples folder, then the program's.
    EXPECT_EQ(InitialDestination("C:/Users/me/AppData/Local/Programs", "Ferrule Examples\\Hello", &refusal),
              "C:/Users/me/AppData/Local/Programs/Ferrule Examples/Hello");
    EXPECT_EQ(refusal, "");
    // A relative part that climbs out with '..' is refused: the base itself comes back, and a
    // reason is left in the refusal.
    EXPECT_EQ(InitialDestination("C:/Program Files", "..\\Windows", &refusal), "C:/Program Files");
    EXPECT_NE(refusal, "");
}

TEST(CoreOnWindows, ASealNamesEveryFileWithItsDigest)
{
    // A fixed name in the temporary folder, removed first so that files left behind by an earlier
    // run do not change the count.
    const fs::path medium = fs::temp_directory_path() / "ferrule-seal-test";
    fs::remove_all(medium);
    const struct
    {
        const char* name;
        std::string contents;
    } files[] = {
        {"config.xml", "<config><AppName>Sealed</AppName></config>"},
        {"bin/tool.exe", std::string(200000, 'x')},
        {"caf\xc3\xa9/notes.txt", "caf\xc3\xa9\n"},
    };
    // fs::u8path reads each name as UTF-8, so a name beyond ASCII becomes the right wide Windows
    // path and is not read in the local code page.
    for (const auto& file : files)
        Write(medium / fs::u8path(file.name), file.contents);

    const SealWriting writing = WriteSeal(Forward(medium));
    ASSERT_TRUE(writing.written) << (writing.failures.empty() ? "" : writing.failures[0]);
    // The count covers every file on the medium, config.xml among them, so the configuration is
    // sealed too.
    EXPECT_EQ(writing.fileCount, std::size(files));
    const SealRead read = ReadSeal(Forward(medium));
    ASSERT_EQ(read.state, SealState::Usable) << read.error;
    EXPECT_EQ(read.seal.Size(), std::size(files));
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        // Each expected digest is computed afresh from the contents held in memory, not from the
        // bytes on disk.
        Sha256 hash;
        hash.Update(file.contents.data(), file.contents.size());
        // Entries are looked up by the same forward-slash names, relative to the medium, under
        // which the files were written.
        const Sha256Digest* digest = read.seal.Find(file.name);
        ASSERT_NE(digest, nullptr);
        EXPECT_EQ(HexDigest(*digest), HexDigest(hash.Finish()));
    }
    fs::remove_all(medium);
}
