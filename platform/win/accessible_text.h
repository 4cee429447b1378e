// Windows only: the accessible name and description of a window, given to it through the
// accessibility runtime's annotations (IAccPropServices), which MSAA and UI Automation clients read.
#pragma once

#include <string>

#include <windows.h>

namespace platform::win
{
/// Gives `window` (its client object) the accessible name `name` (UTF-8), in place of the one the
/// system would make from its text or from the label before it. False when the runtime refused
/// it or offers no annotations (Wine's does not), or `name` is not valid UTF-8: the window keeps
/// its default name then. Precondition: COM is initialised on the calling thread.
bool SetAccessibleName(HWND window, const std::string& name);

/// The same for the accessible description, which a screen reader reads after the name.
bool SetAccessibleDescription(HWND window, const std::string& description);

/// Removes what the two functions above gave `window`; called before the window is destroyed,
/// since the runtime keeps the annotations until then.
void ClearAccessibleText(HWND window);
} // namespace platform::win
