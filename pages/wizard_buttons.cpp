// The wizard's Next and Back buttons, found by their ids.
#include "pages/wizard_buttons.h"

#include <wx/defs.h>
#include <wx/window.h>

namespace
{
void EnableWindowWithId(wxWindowID id, bool enable)
{
    if (wxWindow* button = wxWindow::FindWindowById(id))
        button->Enable(enable);
}
} // namespace

void EnableWizardNext(bool enable)
{
    EnableWindowWithId(wxID_FORWARD, enable);
}

void EnableWizardBack(bool enable)
{
    EnableWindowWithId(wxID_BACKWARD, enable);
}
