// Accessible names and descriptions of wx controls on Windows, set on their native windows through
// the accessibility runtime's annotations.
#include "app/accessibility.h"

#include <wx/string.h>
#include <wx/window.h>

#include "platform/win/accessible_text.h"

namespace
{
// The annotations are dropped with the window, or the runtime would keep them for a handle that
// a later window may get.
void ClearOnDestroy(wxWindow* control)
{
    control->Bind(wxEVT_DESTROY,
                  [control](wxWindowDestroyEvent& event)
                  {
                      event.Skip();
                      if (event.GetEventObject() == control)
                          platform::win::ClearAccessibleText(control->GetHWND());
                  });
}
} // namespace

void SetAccessibleName(wxWindow* control, const wxString& name)
{
    // A check box, a text field and a gauge are each one native window on Windows, which takes
    // the focus itself: the name goes on that window.
    if (control != nullptr && platform::win::SetAccessibleName(control->GetHWND(), name.utf8_string()))
        ClearOnDestroy(control);
}

void SetAccessibleDescription(wxWindow* control, const wxString& description)
{
    if (control != nullptr &&
        platform::win::SetAccessibleDescription(control->GetHWND(), description.utf8_string()))
        ClearOnDestroy(control);
}

void SetAccessibleLabel(wxWindow*, wxWindow*)
{
    // MSAA has no relation between two windows: a client names a control after the label that
    // comes before it among its siblings, which is where the pages create their labels, and the
    // name and description given above say the rest.
}
