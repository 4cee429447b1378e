// The second wizard page: the licence, which the user must agree to before going on.
#pragma once

#include <wx/wizard.h>

class FerruleLicense : public wxWizardPageSimple
{
public:
    explicit FerruleLicense(wxWizard* parent);
    bool TransferDataFromWindow() override;

private:
    wxWizard* m_wizard;
};
