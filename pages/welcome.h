// The first wizard page: the welcome text, and "Run from CD" when the medium offers it.
#pragma once

#include <wx/wizard.h>

class FerruleWelcome : public wxWizardPageSimple
{
public:
    /// The id of the "Run from CD" button, which exists only when `RunFromCD` is on.
    static constexpr wxWindowID kRunFromCDId = 10001;

    explicit FerruleWelcome(wxWizard* parent);
    ~FerruleWelcome() override;

    /// Leaving the page disables the wizard's Next button, so that the licence page starts without
    /// an agreement. Never blocks the change of page.
    bool TransferDataFromWindow() override;

    /// Opens `LaunchScript`, or `EXEPath` when that is empty, from the working directory. When that
    /// starts, the wizard ends with wxID_CANCEL and nothing is installed; when it fails, an error
    /// box names the file and the reason and the wizard stays open.
    void OnRunFromCD(wxCommandEvent& event);

private:
    wxWizard* m_wizard;

    wxDECLARE_ABSTRACT_CLASS(FerruleWelcome);
    wxDECLARE_EVENT_TABLE();
};
