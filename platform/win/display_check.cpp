// The display check on Windows: a desktop session always has a display with a keyboard and a
// pointer, so there is nothing to find wrong before the first window.
#include "platform/display_check.h"

namespace platform
{
std::string UnusableDisplayReason()
{
    return {};
}
} // namespace platform
