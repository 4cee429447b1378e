// The installer's application object and the course of one run.
#include "app/ferrule_app.h"

#include <cstdio>

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/intl.h>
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
}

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
    wxBitmap sideImage("installer.jpg", wxBITMAP_TYPE_JPEG);
    run.wizard = new wxWizard(nullptr, wxID_ANY, xmlConfig::Get("Caption"), sideImage, wxDefaultPosition,
                              wxDEFAULT_DIALOG_STYLE);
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
    // message must not follow it.
    if (finished && RunExitStatus() == 0 && !run.location->IsLaunchChecked())
    {
        wxMessageBox(wxGetTranslation("The installation has been successfully completed."),
                     xmlConfig::Get("Caption"), wxOK | wxICON_INFORMATION);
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
