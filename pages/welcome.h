// The first wizard page: the welcome text, and "Run from CD" when the medium offers it.
#pragma once

#include <wx/wizard.h>

#include <string>

class FerruleWelcome : public wxWizardPageSimple
{
public:
    /// The id of the "Run from CD" button, which exists only when `RunFromCD` is on.
    static constexpr wxWindowID kRunFromCDId = 10001;

    /// The page of the medium whose root is the folder `mediumRoot` (a native byte path).
    FerruleWelcome(wxWizard* parent, const std::string& mediumRoot);
    ~FerruleWelcome() override;

    /// Leaving the page disables the wizard's Next button, so that the licence page starts without
    /// an agreement. Never blocks the change of page.
    bool TransferDataFromWindow() override;

    /// Opens `LaunchScript`, or `EXEPath` when that is empty, below the medium's root, as
    /// platform::FindLaunchFile finds it, with the medium's root as its working directory. When that starts,
    /// the wizard ends with wxID_CANCEL and nothing is installed. A value that leads out of the medium (a
    /// ".." level, a symbolic link out) is refused, and one that cannot be found or started fails: an error
    /// box names it and the reason, nothing is started, and the wizard stays open.
    void OnRunFromCD(wxCommandEvent& event);

private:
    wxWizard* m_wizard;
    std::string m_mediumRoot;

    wxDECLARE_ABSTRACT_CLASS(FerruleWelcome);
    wxDECLARE_EVENT_TABLE();
};
