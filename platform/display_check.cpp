// The display check before the first window: GDK is asked for the display's seat.
#include "platform/display_check.h"

#include <gdk/gdk.h>

#include "platform/path_rules.h"

namespace platform
{
std::string UnusableDisplayReason()
{
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr)
        return "no display is open";
    const char* name = gdk_display_get_name(display);
    // The name comes from the environment (DISPLAY, WAYLAND_DISPLAY) and is printed on a terminal.
    const std::string named =
        "the display " + (name != nullptr ? DisplayName(name) : std::string("(unnamed)"));
    if (gdk_display_get_default_seat(display) == nullptr)
        return named + " offers no seat (no keyboard and no pointer), so no one could answer a window there";
    return {};
}
} // namespace platform
