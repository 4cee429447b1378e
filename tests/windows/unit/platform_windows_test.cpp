// The platform files that differ on Windows, through the seam: an SVG icon read with Xerces-C, a
// PNG icon's header, what Run from CD may start below the medium, and standard error caught in a
// pipe.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/icon_file.h"
#include "platform/launch_file.h"
#include "platform/stderr_capture.h"

namespace
{
namespace fs = std::filesystem;

// Gives the path's UTF-8 text with backslashes turned into forward slashes, the form the seam's
// path calls are given.
std::string Forward(const fs::path& path)
{
    std::string text = path.u8string();
    for (char& c : text)
        c = c == '\\' ? '/' : c;
    return text;
}

// Makes the parent folders, then writes the bytes unchanged in binary mode.
void Write(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// A folder of its own below the system's temporary folder, removed at the end.
class TempFolder
{
public:
    // Anything left in the folder from before is removed first, so each test starts from an empty
    // folder.
    explicit TempFolder(const char* name) : m_path(fs::temp_directory_path() / name)
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempFolder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// Opens the file through the seam and inspects the open descriptor, so the icon is read from an
// open file rather than by path.
platform::IconInspection Inspect(const fs::path& path, platform::IconFormat format)
{
    std::error_code error;
    const platform::FileDescriptor fd = platform::OpenPath(Forward(path), platform::OpenAs::Reading, &error);
    EXPECT_TRUE(fd.Valid()) << Forward(path) << ": " << error.message();
    return platform::InspectIcon(fd.Get(), format);
}

const char* const kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"/>\n";
} // namespace

// The root's local name must be exactly svg, with or without a prefix. An undefined entity, bytes
// that are not UTF-8, an unclosed element and empty input are not well-formed. Text beyond
// kLargestSvgIcon bytes is refused for its size.
TEST(PlatformOnWindows, SvgIconsMustBeWellFormedWithAnSvgRoot)
{
    TempFolder folder("ferrule-svg-test");
    const struct
    {
        const char* what;
        std::string text;
        bool ok;
        std::string problemStart;
    } cases[] = {
        {"plain", kSvg, true, ""},
        {"with a declaration, a comment and a document type that is not loaded",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- drawn by hand -->\n"
         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" +
             std::string(kSvg),
         true, ""},
        {"a prefixed root", "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"/>", true, ""},
        {"another root", "<html><svg/></html>", false, "its root element is <html>, not <svg>"},
        {"a root that only begins like svg", "<svgx/>", false, "its root element is <svgx>, not <svg>"},
        {"not closed", "<svg><g></svg>", false, "it is not well-formed XML: "},
        {"an entity of its own", "<svg>&logo;</svg>", false, "it is not well-formed XML: "},
        {"empty", "", false, "it is not well-formed XML: "},
        {"bytes that are not UTF-8", "<svg>\xFF</svg>", false, "it is not well-formed XML: "},
        {"larger than any icon", "<svg>" + std::string(platform::kLargestSvgIcon, ' ') + "</svg>", false,
         "it is larger than 4 MiB, which no icon needs"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Write(folder.Path() / "icon.svg", c.text);
        const platform::IconInspection inspection = Inspect(folder.Path() / "icon.svg", platform::IconFormat::Svg);
        EXPECT_EQ(inspection.ok, c.ok) << inspection.problem;
        // The problem must begin with problemStart. For XML that is not well-formed only the fixed
        // lead is checked, because the parser's own message follows it; an empty prefix matches
        // anything, so the cases that pass also check for an empty problem.
        EXPECT_EQ(inspection.problem.rfind(c.problemStart, 0), 0u) << inspection.problem;
        if (c.ok)
        {
            EXPECT_EQ(inspection.problem, "");
        }
    }
}

TEST(PlatformOnWindows, APngIconsSizeIsReadFromItsHeader)
{
    TempFolder folder("ferrule-png-test");
    std::ifstream in(fs::u8path(std::string("Z:") + FERRULE_SOURCE_DIR + "/examples/medium/icon.png"), std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 33 bytes cover the 8-byte signature and the first chunk: a 4-byte length, a 4-byte type, 13
    // bytes of data and a 4-byte CRC.
    ASSERT_GT(png.size(), 33u);
    Write(folder.Path() / "icon.png", png);
    std::string damaged = png;
    damaged[18] ^= 0x01; // a byte of the width, which the header's checksum covers
    Write(folder.Path() / "damaged.png", damaged);

    const platform::IconInspection good = Inspect(folder.Path() / "icon.png", platform::IconFormat::Png);
    EXPECT_TRUE(good.ok) << good.problem;
    // Reads a big-endian 32-bit value at a byte offset. The width sits at 16 and the height at 20,
    // after the signature (8), the chunk length (4) and the chunk type (4).
    const auto big = [&png](std::size_t at)
    {
        return (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 3]));
    };
    EXPECT_EQ(good.width, big(16));
    EXPECT_EQ(good.height, big(20));
    const platform::IconInspection bad = Inspect(folder.Path() / "damaged.png", platform::IconFormat::Png);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.problem, "its PNG header is damaged (the checksum does not match)");
}

TEST(PlatformOnWindows, RunFromCdStartsOnlyWhatLiesBelowTheMedium)
{
    TempFolder folder("ferrule-launch-test");
    Write(folder.Path() / "bin" / "tool.exe", "program");
    const std::string medium = Forward(folder.Path());
    // Backslashes, forward slashes and '.' steps all lead to the same file below the medium. A
    // path that climbs out is LeadsOut, and a file that is missing is Unreachable.
    const struct
    {
        const char* configPath;
        platform::LaunchFile::Verdict verdict;
        std::string path; // when Startable, below the medium
    } cases[] = {
        {"bin\\tool.exe", platform::LaunchFile::Verdict::Startable, "/bin/tool.exe"},
        {"bin/./tool.exe", platform::LaunchFile::Verdict::Startable, "/bin/tool.exe"},
        {"..\\outside.exe", platform::LaunchFile::Verdict::LeadsOut, ""},
        {"bin\\missing.exe", platform::LaunchFile::Verdict::Unreachable, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.configPath);
        const platform::LaunchFile file = platform::FindLaunchFile(medium, c.configPath);
        // The verdicts are compared as int so that gtest can print them.
        EXPECT_EQ(static_cast<int>(file.verdict), static_cast<int>(c.verdict)) << file.reason;
        if (c.verdict == platform::LaunchFile::Verdict::Startable)
        {
            // The system's name of the medium's folder may differ in case or form (a short name):
            // the tail below it is the walk's own.
            ASSERT_GE(file.path.size(), c.path.size()) << file.path;
            EXPECT_EQ(file.path.substr(file.path.size() - c.path.size()), c.path);
            std::string resolved;
            // The path that was found must also resolve through the seam.
            ASSERT_FALSE(platform::ResolvePath(file.path, &resolved)) << file.path;
        }
    }
}

TEST(PlatformOnWindows, StandardErrorIsCaughtWhateverItsLength)
{
    // More than the pipe holds: its reader must empty it while the work writes.
    const std::string line(1000, 'e');
    // Preset to a non-empty text, so the check shows that the call replaces what was there.
    std::string written = "untouched";
    const bool caught = platform::CatchStandardError(
        [&line]
        {
            std::fputs("first\n", stderr);
            // 200 lines of 1000 'e' plus a newline, 1001 bytes each, after the 6 bytes of
            // 'first\n', make 200206 bytes in all.
            for (int i = 0; i < 200; ++i)
                std::fprintf(stderr, "%s\n", line.c_str());
        },
        &written);
    ASSERT_TRUE(caught);
    EXPECT_EQ(written.size(), 6 + 200 * 1001u);
    EXPECT_EQ(written.substr(0, 6), "first\n");
    // Standard error is given back: nothing more is caught.
    std::string after = "untouched";
    // Work that writes nothing leaves the text empty, and the 'untouched' put in before must be
    // cleared.
    ASSERT_TRUE(platform::CatchStandardError([] {}, &after));
    EXPECT_EQ(after, "");
}
