// Whether the display that GTK opened can show windows and take a person's input.
#pragma once

#include <string>

namespace platform
{
/// Empty when GTK's default display can be used; otherwise why not, naming the display. A display
/// without a seat (a Wayland compositor that offers no keyboard and no pointer) cannot be used:
/// no one could answer a window there, and wx's modal dialogs crash in GTK on it, when they
/// release the pointer grab of the missing seat. Precondition: GTK has been initialised. On
/// Windows, where every desktop session has its display and input, it is always empty.
std::string UnusableDisplayReason();
} // namespace platform
