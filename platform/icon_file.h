// The program's icon as a medium brings it (icon.png or icon.svg at its root): which file the
// entries name, and whether a file is the image its name says, judged the same way by the installer
// and by the medium checker.
#pragma once

#include <cstdint>
#include <string>

namespace platform
{
/// The icon file names at the top of a medium (and so of an installed folder), the first preferred.
constexpr const char* kPngIconName = "icon.png";
constexpr const char* kSvgIconName = "icon.svg";
/// The themed icon of a program entry without an icon of its own (Icon Naming Specification).
constexpr const char* kProgramFallbackIcon = "application-x-executable";
/// The themed icon of the uninstall entry (Icon Naming Specification).
constexpr const char* kUninstallIcon = "edit-delete";
/// The size below which a PNG icon looks blurred in menus and launchers.
constexpr std::uint32_t kSmallestSharpIcon = 48;
/// SVG icons larger than this are not read.
constexpr std::size_t kLargestSvgIcon = 4u << 20;

enum class IconFormat
{
    Png,
    Svg
};

struct IconInspection
{
    bool ok = false;         ///< the file is an image of the format asked for
    std::uint32_t width = 0; ///< of a PNG: from its header
    std::uint32_t height = 0;
    std::string problem; ///< when !ok: why not, one line without the file's name
};

/// Looks at the regular file open for reading as `fd` (read with pread from offset 0; an SVG's
/// size is taken from fstat) as an icon of `format`. A PNG must begin with the PNG signature and a whole IHDR
/// chunk (length 13, a width and a height above 0 and below 2^31, its CRC right); the rest of it is not
/// decoded. An SVG must be at most kLargestSvgIcon bytes of well-formed XML in UTF-8 (read with GLib's markup
/// parser, which loads no document type and expands no entity but XML's own; on Windows, where GLib is
/// not, with Xerces-C's SAX parser, which loads no external document type, expands only the entities
/// that the document declares within its security limits, and reads no namespaces) whose root element
/// is svg. It cannot know whether a desktop's image loaders then draw it.
IconInspection InspectIcon(int fd, IconFormat format);
} // namespace platform
