// The installer's application object and the course of one run.
#include "app/ferrule_app.h"

#include <unistd.h>

#include <cstdio>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/wizard.h>

#include "config/xml_config.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"
#include "platform/display_check.h"

namespace
{
int s_runExitStatus = 0;

// The installer's reaction to a failed load of config.xml: a box for each message, then the end of
// the process with the loader's status.
class MessageBoxFailureHandler : public ConfigFailureHandler
{
public:
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        wxMessageBox(text, caption, wxOK | wxCENTRE | wxICON_ERROR);
    }
    void EndRun(int status) override
    {
        if (wxTheApp != nullptr)
            wxExit();
        std::fflush(stderr);
        _exit(status);
    }
};

MessageBoxFailureHandler s_messageBoxes;
} // namespace

int RunExitStatus()
{
    return s_runExitStatus;
}
void SetRunExitStatus(int status)
{
    s_runExitStatus = status;
}

FerruleWizard BuildFerruleWizard()
{
    FerruleWizard run;
    // The toolkit's report of a side image that fails to load is held back until the
    // configuration has loaded: when it does not load, its box must be the run's only window.
    wxLog::Suspend();
    wxBitmap sideImage("installer.jpg", wxBITMAP_TYPE_JPEG);
    const wxString caption = xmlConfig::Get("Caption");
    wxLog::Resume();
    run.wizard =
        new wxWizard(nullptr, wxID_ANY, caption, sideImage, wxDefaultPosition, wxDEFAULT_DIALOG_STYLE);
    run.welcome = new FerruleWelcome(run.wizard);
    run.license = new FerruleLicense(run.wizard);
    run.location = new FerruleLocation(run.wizard);
    wxWizardPageSimple::Chain(run.welcome, run.license);
    wxWizardPageSimple::Chain(run.license, run.location);
    // The page area is at least as large as every page asks, wrapped texts included: left alone,
    // the wizard sizes it for the side image and a fixed minimum, and cuts off what is larger.
    run.wizard->FitToPage(run.welcome);
    return run;
}

void FinishFerruleRun(const FerruleWizard& run, bool finished)
{
    // An incomplete installation has already been reported in its own error box; the success
    // message must not follow it, and the run ends with status 1.
    if (!run.location->IsInstallationComplete())
        SetRunExitStatus(1);
    if (finished && RunExitStatus() == 0)
    {
        // Files of the user that the installation moved aside, and a missing uninstaller, are told
        // of even when the program starts in place of the message.
        wxString kept = run.location->KeptFilesNote();
        const wxString noUninstaller = run.location->UninstallerNote();
        if (!noUninstaller.empty())
            kept += (kept.empty() ? wxString() : "\n") + noUninstaller;
        if (!run.location->IsLaunchChecked())
            wxMessageBox(wxGetTranslation("The installation has been successfully completed.") +
                             (kept.empty() ? wxString() : "\n\n" + kept),
                         xmlConfig::Get("Caption"), wxOK | wxICON_INFORMATION);
        else if (!kept.empty())
            wxMessageBox(kept, xmlConfig::Get("Caption"), wxOK | wxICON_INFORMATION);
    }
    run.wizard->Destroy();
    xmlConfig::Release();
}

FerruleApp::~FerruleApp() = default;

bool FerruleApp::OnInit()
{
    const std::string unusable = platform::UnusableDisplayReason();
    if (!unusable.empty())
    {
        std::fprintf(stderr, "ferrule: %s; nothing was shown or installed\n", unusable.c_str());
        m_displayRefused = true;
        SetRunExitStatus(kUnusableDisplayStatus);
        return true;
    }
    wxInitAllImageHandlers();
    xmlConfig::SetFailureHandler(&s_messageBoxes);
    const FerruleWizard run = BuildFerruleWizard();
    const bool finished = run.wizard->RunWizard(run.welcome);
    FinishFerruleRun(run, finished);
    return true;
}

int FerruleApp::OnRun()
{
    // No window was made, so the main loop would never end.
    if (m_displayRefused)
        return RunExitStatus();
    const int status = wxApp::OnRun();
    return status != 0 ? status : RunExitStatus();
}
