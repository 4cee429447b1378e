// The first wizard page: the welcome text, and "Run from CD" when the medium offers it.
#pragma once

#include <wx/wizard.h>

class FerruleWelcome : public wxWizardPageSimple
{
public:
    explicit FerruleWelcome(wxWizard* parent);
    bool TransferDataFromWindow() override;

private:
    wxWizard* m_wizard;
};
