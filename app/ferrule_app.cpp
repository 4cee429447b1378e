// The installer's application object and the course of one run.
#include "app/ferrule_app.h"

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/wizard.h>

#include "config/xml_config.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"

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
    return run;
}

void FinishFerruleRun(const FerruleWizard& run, bool finished)
{
    // An incomplete installation has already been reported in its own error box; the success
    // message must not follow it.
    if (finished && RunExitStatus() == 0)
    {
        // Files of the user that the installation moved aside are told of even when the program
        // starts in place of the message.
        const wxString kept = run.location->KeptFilesNote();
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
    wxInitAllImageHandlers();
    const FerruleWizard run = BuildFerruleWizard();
    const bool finished = run.wizard->RunWizard(run.welcome);
    FinishFerruleRun(run, finished);
    return true;
}

int FerruleApp::OnRun()
{
    const int status = wxApp::OnRun();
    return status != 0 ? status : RunExitStatus();
}
