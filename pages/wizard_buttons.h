// The wizard's Next and Back buttons, which the pages steer themselves: the library only sets Back
// when it shows a page, and the agreement on the licence page lives in the state of Next.
#pragma once

class wxWizard;

/// Enables or disables the wizard's Next button: the window with the id wxID_FORWARD, searched for
/// among all top-level windows (wxWindow::FindWindowById with no parent). Does nothing when there
/// is no such window. With more than one wizard alive it finds the first one searched, so an
/// earlier wizard must be deleted before a new one is steered.
void EnableWizardNext(bool enable);

/// Enables or disables the wizard's Back button (wxID_BACKWARD), found the same way.
void EnableWizardBack(bool enable);

/// Makes the Alt+letter keys of `wizard`'s own buttons (Back, Next, Finish, Cancel) press them while
/// the focus is inside a page, unless a control of the page shown has that letter: on Windows, wx
/// hands such a key to the page's dialog handling, which drops a letter that none of its own
/// controls has. Elsewhere it sets nothing, since the toolkit finds the letter in the whole window.
void RouteWizardMnemonics(wxWizard* wizard);
