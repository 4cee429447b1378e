// The installer's application object and the course of one run.
#include "app/ferrule_app.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/mstream.h>
#include <wx/wizard.h>

#include "config/xml_config.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"
#include "pages/wizard_buttons.h"
#include "platform/below_folder.h"
#include "platform/display_check.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/shell_folders.h"

namespace
{
int s_runExitStatus = kWizardFinishedStatus;

// The installer's report of a failed load of config.xml: a box for each message, and the first
// error on standard error.
class MessageBoxFailureHandler : public ConfigFailureHandler
{
public:
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        wxMessageBox(text, caption, wxOK | wxCENTRE | wxICON_ERROR);
    }
};

// The end of the process after a failed load, with the loader's status.
[[noreturn]] void EndFailedRun(int status)
{
    if (wxTheApp != nullptr)
        wxExit();
    std::fflush(stderr);
    platform::ExitNow(status);
}

// The medium's root: the working directory that the installer starts in (the medium's autorun.sh
// enters it), as an absolute path, found once. When it has no path that can be told (it was
// removed, or its path is too long), "." still reaches it.
std::string MediumRootAtStart()
{
    std::string root;
    if (platform::CurrentFolder(&root))
        return ".";
    return root;
}

// Shows what the toolkit logs in message boxes. Several messages flushed at once go into one box,
// the most recent first: wx's own way of showing several, where its log dialog is left out of the
// library (as in the medium's build of wx), reads the list it has just emptied and crashes.
class LogInMessageBoxes : public wxLogGui
{
protected:
    void DoShowMultipleLogMessages(const wxArrayString& messages, const wxArrayInt&, const wxArrayLong&,
                                   const wxString& title, int style) override
    {
        wxString text;
        for (std::size_t n = messages.size(); n > 0; --n)
            text << (text.empty() ? "" : "\n") << messages[n - 1];
        wxMessageBox(text, title, wxOK | style);
    }
};

// The side image at each scale factor of the window: its own pixels at 1, and at a larger factor
// the image rescaled smoothly to the window's physical pixels. A bundle of the bitmap alone would
// be enlarged by repeating pixels (nearest neighbour), which shows as blocks at GDK_SCALE=2.
class SmoothSideImage : public wxBitmapBundleImpl
{
public:
    explicit SmoothSideImage(const wxBitmap& bitmap) : m_bitmap(bitmap) {}

    wxSize GetDefaultSize() const override { return m_bitmap.GetSize(); }
    wxSize GetPreferredBitmapSizeAtScale(double scale) const override
    {
        const wxSize size = m_bitmap.GetSize();
        return {wxRound(size.x * scale), wxRound(size.y * scale)};
    }
    wxBitmap GetBitmap(const wxSize& size) override
    {
        if (size == m_bitmap.GetSize())
            return m_bitmap;
        if (!m_scaled.IsOk() || m_scaled.GetSize() != size)
            m_scaled = wxBitmap(m_bitmap.ConvertToImage().Scale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
        return m_scaled;
    }

private:
    wxBitmap m_bitmap;
    wxBitmap m_scaled;
};

// The box that reports a side image that did not load, as the toolkit's log box titles an error.
void ShowSideImageProblem(wxWindow* parent, const wxString& problem)
{
    wxMessageBox(problem, wxString::Format(wxGetTranslation("%s Error"), wxTheApp->GetAppDisplayName()),
                 wxOK | wxICON_ERROR, parent);
}
} // namespace

int RunExitStatus()
{
    return s_runExitStatus;
}
void SetRunExitStatus(int status)
{
    s_runExitStatus = status;
}

void ShowLogInMessageBoxes()
{
    delete wxLog::SetActiveTarget(new LogInMessageBoxes);
}

bool LoadRunConfiguration(const std::string& mediumRoot)
{
    MediumConfig config = LoadMediumConfig(mediumRoot);
    if (!config.Loaded())
    {
        MessageBoxFailureHandler boxes;
        ReportLoadFailure(config, boxes);
        xmlConfig::Release();
        return false;
    }
    xmlConfig::Use(std::move(config));
    return true;
}

FerruleWizard BuildFerruleWizard(const std::string& mediumRoot)
{
    FerruleWizard run;
    // The side image is read as the medium's other files are: below the medium's folder, never
    // through a link that leads out of it, and never from a FIFO, which would block the start. What
    // the toolkit would log of a failed decoding is not shown: a box of our own says it once the
    // wizard runs, and never when config.xml does not load, whose box must be the run's only window.
    std::string imageBytes;
    const std::string readProblem = platform::ReadFileBelowFolder(mediumRoot, platform::kSideImageName,
                                                                  platform::kMaxSideImageBytes, &imageBytes);
    wxBitmap sideImage;
    if (readProblem.empty())
    {
        const wxLogNull quiet;
        wxMemoryInputStream stream(imageBytes.data(), imageBytes.size());
        const wxImage image(stream, wxBITMAP_TYPE_JPEG);
        if (image.IsOk())
            sideImage = wxBitmap(image);
    }
    const wxString caption = xmlConfig::Get("Caption");
    run.wizard = new wxWizard(nullptr, wxID_ANY, caption,
                              sideImage.IsOk() ? wxBitmapBundle::FromImpl(new SmoothSideImage(sideImage))
                                               : wxBitmapBundle(),
                              wxDefaultPosition, wxDEFAULT_DIALOG_STYLE);
    if (!sideImage.IsOk())
    {
        // A file that is missing or no image gets the toolkit's own words; one that is not read
        // at all (a link out of the medium, a FIFO, one far too large) says why.
        const bool absent = readProblem.empty() || readProblem == platform::ErrnoText(ENOENT);
        const wxString problem =
            absent ? wxString::Format(wxGetTranslation("Failed to load image from file \"%s\"."),
                                      platform::kSideImageName)
                   : wxString::Format(wxGetTranslation("Failed to load image from file \"%s\": %s."),
                                      platform::kSideImageName, wxString::FromUTF8(readProblem.c_str()));
        wxWizard* const wizard = run.wizard;
        wizard->CallAfter([wizard, problem] { ShowSideImageProblem(wizard, problem); });
    }
    run.welcome = new FerruleWelcome(run.wizard, mediumRoot);
    run.license = new FerruleLicense(run.wizard);
    run.location = new FerruleLocation(run.wizard, mediumRoot);
    wxWizardPageSimple::Chain(run.welcome, run.license);
    wxWizardPageSimple::Chain(run.license, run.location);
    // The page area is at least as large as every page asks, wrapped texts included: left alone,
    // the wizard sizes it for the side image and a fixed minimum, and cuts off what is larger.
    run.wizard->FitToPage(run.welcome);
    RouteWizardMnemonics(run.wizard);
    return run;
}

void FinishFerruleRun(const FerruleWizard& run, bool finished)
{
    // An incomplete installation has already been reported in its own error box; the success
    // message must not follow it, and the run ends with status 1.
    if (!run.location->IsInstallationComplete())
        SetRunExitStatus(kWizardIncompleteStatus);
    if (finished && RunExitStatus() == kWizardFinishedStatus)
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
    ShowLogInMessageBoxes();
    const std::string medium = MediumRootAtStart();
    if (!LoadRunConfiguration(medium))
        EndFailedRun(xmlConfig::kLoadFailedStatus);
    const FerruleWizard run = BuildFerruleWizard(medium);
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
