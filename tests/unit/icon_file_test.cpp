// The icon of a medium: PNG and SVG files judged as the installer and the checker judge them.
#include "platform/icon_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

using platform::IconFormat;
using test_support::ReadFile;
using test_support::RunAndCapture;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
platform::IconInspection Inspect(const std::string& path, IconFormat format)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const platform::IconInspection inspection = platform::InspectIcon(fd, format);
    ::close(fd);
    return inspection;
}

const char* const kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">"
                         "<rect width=\"48\" height=\"48\" fill=\"#36c\"/></svg>\n";
} // namespace

// The PNG cases expect the signature to be checked before the header's length: the empty file,
// only 0 bytes long, still gets the signature message, not the one about a cut header.
TEST(IconFile, PngIconsAreKnownByTheirHeader)
{
    TempFolder folder;
    // Real images, drawn by ImageMagick.
    for (const char* size : {"48x48", "16x32"})
    {
        // ImageMagick draws real files, so a valid header is never hand-built here; the 16x32
        // image shows that width and height are reported in their own order.
        const auto made =
            RunAndCapture({"convert", "-size", size, "xc:#3366cc", folder / (std::string(size) + ".png")});
        ASSERT_EQ(made.exitStatus, 0) << made.output;
    }
    const std::string png = *ReadFile(folder / "48x48.png");
    std::string damaged = png;
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type
    // (bytes 12 to 15), then the width at bytes 16 to 19, so byte 18 changes the width but not its
    // stored checksum.
    damaged[18] ^= 0x01; // a byte of the width, which the header's checksum covers
    std::string wrongChunk = png;
    // Bytes 12 to 15 hold the first chunk's type; IDAT there keeps the signature and length valid,
    // so only the chunk type is at fault.
    wrongChunk.replace(12, 4, "IDAT");
    WriteFile(folder / "damaged.png", damaged);
    WriteFile(folder / "wrong-chunk.png", wrongChunk);
    // 20 bytes keep the signature, the length, the type and half of the width, but end well before
    // the height and checksum.
    WriteFile(folder / "cut.png", png.substr(0, 20));
    // A JPEG under a .png name shows that the format is judged by the file's bytes, not by its
    // name.
    WriteFile(folder / "jpeg.png",
              *ReadFile(std::string(FERRULE_SOURCE_DIR) + "/examples/medium/installer.jpg"));
    WriteFile(folder / "empty.png", "");
    WriteFile(folder / "svg.png", kSvg);

    const struct
    {
        const char* file;
        bool ok;
        std::uint32_t width, height;
        std::string problem;
    } cases[] = {
        {"48x48.png", true, 48, 48, ""},
        {"16x32.png", true, 16, 32, ""},
        {"damaged.png", false, 0, 0, "its PNG header is damaged (the checksum does not match)"},
        {"wrong-chunk.png", false, 0, 0, "its first chunk is not a PNG header (IHDR)"},
        {"cut.png", false, 0, 0, "it ends before the PNG header is complete"},
        {"jpeg.png", false, 0, 0, "it does not begin with the PNG signature"},
        {"empty.png", false, 0, 0, "it does not begin with the PNG signature"},
        {"svg.png", false, 0, 0, "it does not begin with the PNG signature"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const platform::IconInspection inspection = Inspect(folder / c.file, IconFormat::Png);
        EXPECT_EQ(inspection.ok, c.ok);
        EXPECT_EQ(inspection.problem, c.problem);
        // Width and height are compared only for accepted files; the shown code sets no rule for
        // them when a file is refused.
        if (c.ok)
        {
            EXPECT_EQ(inspection.width, c.width);
            EXPECT_EQ(inspection.height, c.height);
        }
    }
}

// Each case overwrites the same icon.svg, so a case never sees the text of the one before it.
TEST(IconFile, SvgIconsMustBeWellFormedWithAnSvgRoot)
{
    TempFolder folder;
    const struct
    {
        const char* what;
        std::string text;
        bool ok;
        std::string problemStart;
    } cases[] = {
        {"plain", kSvg, true, ""},
        {"with a declaration, a comment and a document type",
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
        {"a PNG", *ReadFile(std::string(FERRULE_SOURCE_DIR) + "/examples/medium/icon.png"), false,
         "it is not well-formed XML: "},
        {"larger than any icon", "<svg>" + std::string(platform::kLargestSvgIcon, ' ') + "</svg>", false,
         "it is larger than 4 MiB, which no icon needs"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFile(folder / "icon.svg", c.text);
        const platform::IconInspection inspection = Inspect(folder / "icon.svg", IconFormat::Svg);
        EXPECT_EQ(inspection.ok, c.ok);
        // rfind with position 0 tests for a prefix: the parser's own wording after "it is not
        // well-formed XML: " varies, so only that start is fixed, and an empty problemStart
        // matches any text.
        EXPECT_EQ(inspection.problem.rfind(c.problemStart, 0), 0u) << inspection.problem;
        if (c.ok)
        {
            // For accepted files the prefix test alone would pass any problem, so an empty one is
            // demanded here.
            EXPECT_EQ(inspection.problem, "");
        }
    }
}
