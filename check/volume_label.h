// The volume label of an ISO 9660 image of a medium, made from its AppName: what a desktop shows
// for the disc once it is inserted.
#pragma once

#include <string>

namespace check
{
/// The longest volume identifier that ISO 9660 holds, in characters (one byte each).
constexpr std::size_t kIsoVolumeLabelLength = 32;
/// The label of a medium whose AppName gives no character of a label.
constexpr const char* kFallbackVolumeLabel = "MEDIUM";

/// The label for an ISO 9660 image of the medium whose AppName is `appName` (UTF-8, or any
/// bytes): only the characters that the format allows in a volume identifier, A-Z, 0-9 and "_".
/// Letters are upper-cased; every run of other characters (blanks, punctuation, a letter outside
/// ASCII, counted as one character however many bytes it has, a byte that is not UTF-8) becomes
/// one "_", and none is left at either end. The result is cut to kIsoVolumeLabelLength characters;
/// when nothing is left it is kFallbackVolumeLabel.
std::string IsoVolumeLabel(const std::string& appName);
} // namespace check
