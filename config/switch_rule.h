// How a configuration switch is read.
#pragma once

#include <wx/string.h>

/// True when `text`, lower-cased, equals "true" or "1". Blanks are not trimmed, so " true" is off,
/// and an absent key (empty text) is off.
bool IsSwitchOn(wxString text);
