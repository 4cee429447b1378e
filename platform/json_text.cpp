// JSON text for the tools' machine-readable output.
#include "platform/json_text.h"

#include <cstdio>

namespace platform
{
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const unsigned char byte = static_cast<unsigned char>(c);
        // U+0080..U+009F, encoded as C2 80..C2 9F: the C1 controls, which a terminal may obey.
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += c;
        }
        else if (byte < 0x20 || byte == 0x7F || c1)
        {
            const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : byte;
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
            out += escaped;
        }
        else
        {
            out += c;
        }
    }
    return out + "\"";
}
} // namespace platform
