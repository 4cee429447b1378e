// Whether an icon file is the PNG or SVG image its name says.
#include "platform/icon_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <memory>

#ifdef _WIN32
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "platform/file_system.h"
#else
#include <glib.h>
#endif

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

#ifdef _WIN32
using ssize_t = long long;
using off_t = long long;

// Reads up to `length` bytes from offset `offset`; the count read, or -1 with errno set.
ssize_t ReadAt(int fd, unsigned char* buffer, std::size_t length, off_t offset)
{
    std::size_t got = 0;
    while (got < length)
    {
        std::size_t read = 0;
        if (const std::error_code error =
                platform::ReadAt(fd, buffer + got, length - got, static_cast<std::uint64_t>(offset) + got, &read))
        {
            errno = error.value();
            return -1;
        }
        if (read == 0)
            break;
        got += read;
    }
    return static_cast<ssize_t>(got);
}
#else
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
#endif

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

#ifndef _WIN32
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

#endif

#ifdef _WIN32
// The size of the file open as `fd`, or false with errno set.
bool FileSize(int fd, std::uint64_t* size)
{
    FileStatus status;
    if (const std::error_code error = StatusOf(fd, &status))
    {
        errno = error.value();
        return false;
    }
    *size = status.size;
    return true;
}

std::string Utf8(const XMLCh* text)
{
    if (text == nullptr)
        return std::string();
    const xercesc::TranscodeToStr utf8(text, "UTF-8");
    return reinterpret_cast<const char*>(utf8.str());
}

// Keeps the first element's name; a fatal error ends the parse with its text and place.
class RootHandler : public xercesc::DefaultHandler
{
public:
    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const xercesc::Attributes&) override
    {
        if (!seen)
        {
            seen = true;
            name = Utf8(qname);
        }
    }
    void fatalError(const xercesc::SAXParseException& problem) override
    {
        failed = true;
        reason = "line " + std::to_string(problem.getLineNumber()) + ", column " +
                 std::to_string(problem.getColumnNumber()) + ": " + Utf8(problem.getMessage());
        throw problem;
    }
    void error(const xercesc::SAXParseException&) override {}

    bool seen = false;
    bool failed = false;
    std::string name;
    std::string reason;
};

// Parses `text` as UTF-8 XML with Xerces-C: no document type loaded, no validation, no namespace
// processing (a prefixed root keeps its prefix, as GLib's parser gives it on Linux), entities
// expanded within Xerces' security limits. False with `*reason` when it is not well-formed.
bool ParseXml(const std::string& text, RootHandler* handler)
{
    xercesc::XMLPlatformUtils::Initialize();
    bool parsed = false;
    {
        std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
        xercesc::SecurityManager security;
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, false);
        reader->setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
        reader->setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
        reader->setFeature(xercesc::XMLUni::fgXercesSchema, false);
        reader->setProperty(xercesc::XMLUni::fgXercesSecurityManager, &security);
        reader->setContentHandler(handler);
        reader->setErrorHandler(handler);
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "icon.svg");
        static const XMLCh kUtf8[] = {'U', 'T', 'F', '-', '8', 0};
        source.setEncoding(kUtf8);
        try
        {
            reader->parse(source);
            parsed = !handler->failed;
        }
        catch (const xercesc::SAXParseException&)
        {
        }
        catch (const xercesc::XMLException& problem)
        {
            handler->reason = Utf8(problem.getMessage());
        }
        if (!parsed && handler->reason.empty())
            handler->reason = "it cannot be parsed";
    }
    xercesc::XMLPlatformUtils::Terminate();
    return parsed;
}

IconInspection InspectSvg(int fd)
{
    std::uint64_t size = 0;
    if (!FileSize(fd, &size))
        return Refused(std::string("cannot be looked at: ") + std::strerror(errno));
    if (size > kLargestSvgIcon)
        return Refused("it is larger than " + std::to_string(kLargestSvgIcon >> 20) +
                       " MiB, which no icon needs");
    std::string text(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ReadAt(fd, reinterpret_cast<unsigned char*>(text.data()), text.size(), 0);
    if (got < 0)
        return Refused(std::string("cannot be read: ") + std::strerror(errno));
    text.resize(static_cast<std::size_t>(got));

    RootHandler root;
    if (!ParseXml(text, &root))
        return Refused("it is not well-formed XML: " + root.reason);
#else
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
#endif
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
