// The ISO 9660 volume label of a medium, from its AppName.
#include "check/volume_label.h"

namespace check
{
namespace
{
bool IsContinuationByte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that begins with `lead`, or 1 for a byte that begins none.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 1;
}
} // namespace

std::string IsoVolumeLabel(const std::string& appName)
{
    std::string label;
    bool separatorPending = false;
    for (std::size_t i = 0; i < appName.size() && label.size() < kIsoVolumeLabelLength;)
    {
        const auto byte = static_cast<unsigned char>(appName[i]);
        char kept = 0;
        if (byte >= 'a' && byte <= 'z')
            kept = static_cast<char>(byte - 'a' + 'A');
        else if ((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_')
            kept = static_cast<char>(byte);

        if (kept == '_' || kept == 0)
            separatorPending = true;
        else
        {
            if (separatorPending && !label.empty())
            {
                // A "_" is only worth its place when a character can still follow it.
                if (label.size() + 2 > kIsoVolumeLabelLength)
                    break;
                label += '_';
            }
            separatorPending = false;
            label += kept;
        }

        // A whole UTF-8 sequence is one character; a byte that begins none, or a cut sequence,
        // is one character of its own.
        std::size_t length = byte < 0x80 ? 1 : SequenceLength(byte);
        std::size_t taken = 1;
        while (taken < length && i + taken < appName.size() &&
               IsContinuationByte(static_cast<unsigned char>(appName[i + taken])))
            ++taken;
        i += taken;
    }
    return label.empty() ? std::string(kFallbackVolumeLabel) : label;
}
} // namespace check
