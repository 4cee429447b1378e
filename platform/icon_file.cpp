// Whether an icon file is the PNG or SVG image its name says.
#include "platform/icon_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <glib.h>

namespace platform
{
namespace
{
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// The CRC-32 of PNG chunks (ISO 3309, the one zlib computes).
std::uint32_t Crc32(const unsigned char* bytes, std::size_t length)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i)
    {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Reads up to `length` bytes from offset `offset`; the count read, or -1 with errno set.
ssize_t ReadAt(int fd, unsigned char* buffer, std::size_t length, off_t offset)
{
    std::size_t got = 0;
    while (got < length)
    {
        const ssize_t n = ::pread(fd, buffer + got, length - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

IconInspection Refused(std::string problem)
{
    IconInspection inspection;
    inspection.problem = std::move(problem);
    return inspection;
}

IconInspection InspectPng(int fd)
{
    // The signature, then the IHDR chunk: length, type, 13 bytes of data and the CRC.
    unsigned char head[33];
    const ssize_t got = ReadAt(fd, head, sizeof head, 0);
    if (got < 0)
        return Refused(std::string("cannot be read: ") + std::strerror(errno));
    if (got < 8 || std::memcmp(head, kPngSignature, sizeof kPngSignature) != 0)
        return Refused("it does not begin with the PNG signature");
    if (got < static_cast<ssize_t>(sizeof head))
        return Refused("it ends before the PNG header is complete");
    if (BigEndian32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return Refused("its first chunk is not a PNG header (IHDR)");
    if (Crc32(head + 12, 17) != BigEndian32(head + 29))
        return Refused("its PNG header is damaged (the checksum does not match)");
    IconInspection inspection;
    inspection.width = BigEndian32(head + 16);
    inspection.height = BigEndian32(head + 20);
    if (inspection.width == 0 || inspection.height == 0 || inspection.width > 0x7FFFFFFFu ||
        inspection.height > 0x7FFFFFFFu)
        return Refused("its PNG header gives a size of " + std::to_string(inspection.width) + "x" +
                       std::to_string(inspection.height) + " pixels, which no image has");
    inspection.ok = true;
    return inspection;
}

struct RootElement
{
    bool seen = false;
    std::string name;
};

void OnStartElement(GMarkupParseContext*, const gchar* name, const gchar**, const gchar**, gpointer data,
                    GError**)
{
    auto* root = static_cast<RootElement*>(data);
    if (!root->seen)
    {
        root->seen = true;
        root->name = name;
    }
}

IconInspection InspectSvg(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return Refused(std::string("cannot be looked at: ") + std::strerror(errno));
    if (static_cast<std::uint64_t>(info.st_size) > kLargestSvgIcon)
        return Refused("it is larger than " + std::to_string(kLargestSvgIcon >> 20) +
                       " MiB, which no icon needs");
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    const ssize_t got = ReadAt(fd, reinterpret_cast<unsigned char*>(text.data()), text.size(), 0);
    if (got < 0)
        return Refused(std::string("cannot be read: ") + std::strerror(errno));
    text.resize(static_cast<std::size_t>(got));

    GMarkupParser parser = {};
    parser.start_element = OnStartElement;
    RootElement root;
    GMarkupParseContext* context =
        g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION, &root, nullptr);
    GError* error = nullptr;
    const bool parsed =
        g_markup_parse_context_parse(context, text.data(), static_cast<gssize>(text.size()), &error) &&
        g_markup_parse_context_end_parse(context, &error);
    g_markup_parse_context_free(context);
    if (!parsed)
    {
        std::string reason = error != nullptr ? error->message : "it cannot be parsed";
        g_clear_error(&error);
        return Refused("it is not well-formed XML: " + reason);
    }
    const std::string& name = root.name;
    const std::size_t colon = name.rfind(':');
    if (!root.seen || name.substr(colon == std::string::npos ? 0 : colon + 1) != "svg")
        return Refused(root.seen ? "its root element is <" + name + ">, not <svg>" : "it holds no element");
    IconInspection inspection;
    inspection.ok = true;
    return inspection;
}
} // namespace

IconInspection InspectIcon(int fd, IconFormat format)
{
    return format == IconFormat::Png ? InspectPng(fd) : InspectSvg(fd);
}
} // namespace platform
