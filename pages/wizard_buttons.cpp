// The wizard's Next and Back buttons, found by their ids.
#include "pages/wizard_buttons.h"

#include <wx/defs.h>
#include <wx/window.h>

#ifdef _WIN32
#include <wx/button.h>
#include <wx/wizard.h>
#endif

namespace
{
// Both EnableWizardNext and EnableWizardBack come here: the first window found with the id is
// changed, and an id that no window has is ignored.
void EnableWindowWithId(wxWindowID id, bool enable)
{
    if (wxWindow* button = wxWindow::FindWindowById(id))
        button->Enable(enable);
}

#ifdef _WIN32
// The letter after the '&' of `label`, in upper case; 0 when it has none.
int MnemonicOf(const wxString& label)
{
    // A doubled "&&" stands for a literal ampersand and is stepped over whole, and a '&' in the
    // last place has no letter after it: "Save && &quit" gives 'Q', "A&&B" gives 0.
    for (std::size_t at = 0; at + 1 < label.length(); ++at)
    {
        if (label[at] != '&')
            continue;
        if (label[at + 1] != '&')
            return static_cast<int>(wxToupper(label[at + 1]));
        ++at;
    }
    return 0;
}

// Whether a shown control at or below `window` has `letter` as its mnemonic.
bool HasMnemonic(wxWindow* window, int letter)
{
    // A hidden child is skipped along with all its descendants, because IsShown is tested before
    // the recursion.
    for (wxWindow* child : window->GetChildren())
    {
        if (child->IsShown() && (MnemonicOf(child->GetLabel()) == letter || HasMnemonic(child, letter)))
            return true;
    }
    return false;
}
#endif
} // namespace

void EnableWizardNext(bool enable)
{
    EnableWindowWithId(wxID_FORWARD, enable);
}

void EnableWizardBack(bool enable)
{
    EnableWindowWithId(wxID_BACKWARD, enable);
}

void RouteWizardMnemonics(wxWizard* wizard)
{
#ifdef _WIN32
    wizard->Bind(wxEVT_CHAR_HOOK,
                 [wizard](wxKeyEvent& event)
                 {
                     // The key goes on to its usual handling by default; only a press of a button
                     // below takes it back with Skip(false).
                     event.Skip();
                     const int letter = event.GetKeyCode();
                     // The modifiers must be exactly Alt, so Alt+Shift or Ctrl+Alt pass through,
                     // and only letters count, which the hook reports in upper case.
                     if (event.GetModifiers() != wxMOD_ALT || letter < 'A' || letter > 'Z')
                         return;
                     wxWizardPage* page = wizard->GetCurrentPage();
                     // A control of the page with the same letter wins, and the key is left to the
                     // page.
                     if (page != nullptr && HasMnemonic(page, letter))
                         return;
                     // Only the wizard's direct children that are shown, enabled wxButtons are
                     // tried, and the first one with the letter is pressed.
                     for (wxWindow* child : wizard->GetChildren())
                     {
                         auto* button = dynamic_cast<wxButton*>(child);
                         if (button == nullptr || !button->IsShown() || !button->IsEnabled() ||
                             MnemonicOf(button->GetLabel()) != letter)
                             continue;
                         event.Skip(false);
                         // The click is raised through the button's own handler with the button as
                         // its object, so it travels as a real click would.
                         wxCommandEvent click(wxEVT_BUTTON, button->GetId());
                         click.SetEventObject(button);
                         button->GetEventHandler()->ProcessEvent(click);
                         return;
                     }
                 });
#else
    (void)wizard;
#endif
}
