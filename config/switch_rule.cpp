// How a configuration switch is read.
#include "config/switch_rule.h"

bool IsSwitchOn(wxString text)
{
    text.MakeLower();
    return text == "true" || text == "1";
}
