// The second wizard page: the licence, which the user must agree to before going on.
#pragma once

#include <wx/wizard.h>

class FerruleLicense : public wxWizardPageSimple
{
public:
    static constexpr wxWindowID kAgreeId = 100;
    static constexpr wxWindowID kDisagreeId = 101;

    explicit FerruleLicense(wxWizard* parent);
    ~FerruleLicense() override;

    /// Leaving the page, either way, enables the wizard's Back and Next buttons, so that the page
    /// shown next starts with Next enabled. Never blocks the change of page.
    bool TransferDataFromWindow() override;

    /// Enables the wizard's Next button: the agreement.
    void OnAgree(wxCommandEvent& event);

    /// Asks "Quit installation?"; Yes ends the wizard with wxID_CANCEL. Either way Next is
    /// disabled afterwards, which withdraws an earlier agreement.
    void OnDisagree(wxCommandEvent& event);

private:
    wxWizard* m_wizard;

    wxDECLARE_EVENT_TABLE();
};
