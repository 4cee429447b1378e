// The last wizard page: the destination, the options, and the start of the installation.
#pragma once

#include <wx/wizard.h>

class wxTextCtrl;
class wxCheckBox;

class FerruleLocation : public wxWizardPageSimple
{
public:
    explicit FerruleLocation(wxWizard* parent);

    /// True only when the "Launch after installed?" option is offered and checked.
    bool IsLaunchChecked() const;

private:
    wxTextCtrl* m_destination;
    wxCheckBox* m_desktopShortcut;
    wxCheckBox* m_launch;
    wxWizard* m_wizard;
};
