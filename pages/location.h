// The last wizard page: the destination, the options, and the start of the installation.
#pragma once

#include <wx/wizard.h>

#include <string>
#include <vector>

class wxTextCtrl;
class wxCheckBox;

class FerruleLocation : public wxWizardPageSimple
{
public:
    /// The page of the medium whose root is the folder `mediumRoot` (a native byte path): what it
    /// installs.
    FerruleLocation(wxWizard* parent, const std::string& mediumRoot);

    /// True only when the "Launch after installed?" option is offered and checked.
    bool IsLaunchChecked() const;

    /// False only when this page ran an installation that reported problems (it has shown them).
    bool IsInstallationComplete() const;

    /// After a complete installation: what it says of the files found in the way and moved aside
    /// (DescribeKeptFiles), for the completion message; empty when there were none.
    wxString KeptFilesNote() const;

    /// After a complete installation that installed no uninstaller: the sentence that says so
    /// (DescribeMissingUninstaller), for the completion message; empty otherwise.
    wxString UninstallerNote() const;

    /// The initial destination: the install base, "/", then DefaultProgramPath in native form
    /// (on Windows with '\\' between the names, as the field shows it). Empty when no install
    /// base is known.
    wxString DefaultDestination();

    void OnBrowse(wxCommandEvent& event);
    void OnPageChanging(wxWizardEvent& event);

private:
    wxTextCtrl* m_destination;
    wxCheckBox* m_desktopShortcut;
    wxCheckBox* m_launch;
    wxWizard* m_wizard;
    std::string m_mediumRoot;
    /// The levels of the destination this page made, for the uninstaller's record.
    std::vector<std::string> m_createdDestination;
    bool m_installationComplete;
    wxString m_keptFiles;
    wxString m_uninstallerNote;

    /// Set once the installation has run; a process installs at most once.
    static bool s_installDone;

    wxDECLARE_EVENT_TABLE();
};
