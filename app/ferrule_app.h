// The installer's application object: its OnInit is the whole run of the wizard.
#pragma once

#include <wx/app.h>

#include <string>

#include "platform/exit_status.h"

class wxWizard;

class FerruleWelcome;
class FerruleLicense;
class FerruleLocation;

/// The wizard and its three pages, chained welcome -> licence -> location.
struct FerruleWizard
{
    wxWizard* wizard = nullptr;
    FerruleWelcome* welcome = nullptr;
    FerruleLicense* license = nullptr;
    FerruleLocation* location = nullptr;
};

/// Makes the active log target one that shows what is logged in message boxes: one box for each
/// flush, several messages in it, the most recent first. The installer's OnInit calls it first.
void ShowLogInMessageBoxes();

/// Loads the configuration of the medium whose root is the folder `mediumRoot` (LoadMediumConfig)
/// and makes it the one that xmlConfig answers from (xmlConfig::Use). When it does not load, tells
/// of it as the installer always has (ReportLoadFailure): a box for each exception's text, the
/// first error on standard error as "config.xml:LINE:COLUMN: message", then the box "Problem
/// encountered loading config.xml\nApplication will now exit."; then returns false, with no
/// configuration in use. Ends nothing: the installer's OnInit ends the process with
/// xmlConfig::kLoadFailedStatus.
bool LoadRunConfiguration(const std::string& mediumRoot);

/// Loads the side image from the medium's root `mediumRoot`, creates the wizard titled with
/// `Caption`, and creates and chains the pages, which find the medium's files below `mediumRoot`.
/// The configuration must be in use (LoadRunConfiguration). The side image is drawn at the
/// window's scale factor, rescaled smoothly above 1. When it does not load, the toolkit's last
/// message about it is shown in an error box once the wizard runs, and the wizard has no image.
/// The image handlers must be registered first.
FerruleWizard BuildFerruleWizard(const std::string& mediumRoot);

/// After the wizard has run: shows the completion message when the wizard was finished, nothing
/// went wrong, and the installed program is not being started, with what the location page says
/// of files moved aside (alone, when the program is being started); then hands the wizard to
/// deferred destruction and releases the configuration.
void FinishFerruleRun(const FerruleWizard& run, bool finished);

/// The process exit status of the run: 0 installed or cancelled (kWizardFinishedStatus), 1
/// installed incompletely (kWizardIncompleteStatus), 3 a display that cannot be used
/// (kUnusableDisplayStatus). FinishFerruleRun raises it to 1 when the location page's installation
/// reported problems.
int RunExitStatus();
void SetRunExitStatus(int status);

class FerruleApp : public wxApp
{
public:
    ~FerruleApp() override;
    /// Refuses a display that cannot be used (platform::UnusableDisplayReason) with a line on standard error
    /// and exit status kUnusableDisplayStatus, before any window; otherwise runs the wizard on the
    /// medium whose root is the working directory at start, found once here and passed down. A
    /// configuration that does not load ends the process with xmlConfig::kLoadFailedStatus.
    bool OnInit() override;
    int OnRun() override;

private:
    bool m_displayRefused = false;
};
