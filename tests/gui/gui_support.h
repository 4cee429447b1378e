// Helpers for the in-process GUI tests: a temporary medium, pressing buttons as a person would,
// scripts inside the wizard's modal loop, checked message boxes and test translations. Each test
// runs in a process of its own (gui_main.cpp): the configuration document is process-wide.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include "test_support.h"
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>
#include <wx/string.h>

class FerruleTestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS FerruleTestModalHook
#include <wx/testing.h>

class wxWindow;
class wxWizard;
class wxWizardPage;
struct FerruleWizard;

/// The application object of the GUI tests. Its OnInit only registers the image handlers, as the
/// installer does first: the base one would parse the command line and reject --gtest_* options.
class GuiTestApp : public wxApp
{
public:
    bool OnInit() override;
    /// Deletes the windows handed to deferred destruction (wxWindow::Destroy) now.
    void DeletePendingNow() { DeletePendingObjects(); }
};
wxDECLARE_APP(GuiTestApp);

/// The hook behind wxTEST_DIALOG: a failed expectation fails the test where the wxTEST_DIALOG
/// stands, and a dialog that no expectation answers is cancelled instead of shown, so that a
/// headless run cannot hang on it.
class FerruleTestModalHook : public wxTestingModalHook
{
public:
    FerruleTestModalHook(const char* file, int line, const char* function)
        : wxTestingModalHook(file, line, function), m_file(file), m_line(line)
    {
    }

protected:
    int Enter(wxDialog* dialog) override;
    void ReportFailure(const wxString& message) override;

private:
    const char* m_file;
    int m_line;
};

/// Expects a wxMessageDialog (wxMessageBox) with exactly this message, caption and style, and
/// answers it with `answer` (wxYES, wxNO, wxOK, wxCANCEL or a wxID_ value).
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox>
{
public:
    ExpectMessageBox(const wxString& message, const wxString& caption, long style, int answer);

    /// The same, for a message of which only the beginning is known: it must start with `prefix`.
    /// The whole message is stored in `*shown` when `shown` is not null, for further checks.
    static ExpectMessageBox StartingWith(const wxString& prefix, const wxString& caption, long style,
                                         int answer, wxString* shown = nullptr);

protected:
    int OnInvoked(wxMessageDialog* dialog) const override;
    wxString GetDefaultDescription() const override;

private:
    wxString m_message;
    wxString m_caption;
    long m_style;
    int m_answer;
    bool m_prefixOnly = false;
    wxString* m_shown = nullptr;
};

/// Expects a wxDirDialog that `parent` opens (the dialog's parent is then the top-level window of
/// `parent`, which must be shown) with this message and the default style. With a `chosen` folder
/// it answers OK with that folder as the dialog's path; without one (empty) it answers Cancel.
/// It cannot see the starting folder: GTK's chooser reports none before it has been shown.
class ExpectDirDialog : public wxExpectModalBase<wxDirDialog, ExpectDirDialog>
{
public:
    ExpectDirDialog(const wxString& message, const wxWindow* parent, const wxString& chosen);

protected:
    int OnInvoked(wxDirDialog* dialog) const override;
    wxString GetDefaultDescription() const override;

private:
    wxString m_message;
    const wxWindow* m_parent;
    wxString m_chosen;
};

namespace guitest
{
using KeyValues = std::vector<std::pair<std::string, std::string>>;

/// A medium in a temporary folder: config.xml with one element per key (in the given order, values
/// escaped), the DTD it names, config.dtd, and a small side image, installer.jpg. The destructor removes
/// the folder. A key left out is absent. The working directory is not changed: the wizard is given
/// the medium (BuildWizard).
class TempMedium
{
public:
    explicit TempMedium(const KeyValues& keys);
    ~TempMedium();
    TempMedium(const TempMedium&) = delete;
    TempMedium& operator=(const TempMedium&) = delete;

    /// The folder, resolved (no symbolic links), without a trailing separator.
    const std::string& Path() const { return m_path; }
    /// Path() + "/" + relative.
    std::string PathOf(const std::string& relative) const;
    /// Writes a file below the medium, creating its folders, with the given permissions.
    void AddFile(const std::string& relative, const std::string& content, unsigned mode = 0644) const;

private:
    std::string m_path;
};

/// The installer's wizard for `medium`, as its OnInit builds it: the medium's configuration loaded
/// and put in use (LoadRunConfiguration; a failed load fails the test), then BuildFerruleWizard
/// with the medium's folder as its root.
FerruleWizard BuildWizard(const TempMedium& medium);

/// Folders for an installation, in a temporary folder of their own outside the medium: the install
/// base, a home with a desktop folder, the user's data and configuration folders and the system's
/// data folder. For the life of the object FERRULE_PROGRAM_FILES, HOME, XDG_DATA_HOME,
/// XDG_CONFIG_HOME and XDG_DATA_DIRS (whose first entry is the sandbox's, followed by the system's
/// own for the toolkit) point at them, so that nothing is installed outside; the destructor
/// restores the variables and removes the folder.
class InstallSandbox
{
public:
    InstallSandbox();
    ~InstallSandbox();
    InstallSandbox(const InstallSandbox&) = delete;
    InstallSandbox& operator=(const InstallSandbox&) = delete;

    /// The folder, resolved, without a trailing separator.
    const std::string& Path() const { return m_path; }
    /// Path() + "/" + relative.
    std::string PathOf(const std::string& relative) const;
    /// The install base (FERRULE_PROGRAM_FILES); it exists.
    std::string ProgramFiles() const { return PathOf("programs"); }
    /// The user's desktop folder (HOME/Desktop); it exists.
    std::string Desktop() const { return PathOf("home/Desktop"); }
    /// The user's application-menu folder; not made beforehand.
    std::string UserMenu() const { return PathOf("home/.local/share/applications"); }
    /// The system's application-menu folder, used by root only; not made beforehand.
    std::string SystemMenu() const { return PathOf("system/share/applications"); }

private:
    std::string m_path;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedVariables;
};

/// A shell script that records its $0 and its resolved working directory in `reportPath` as the
/// lines "argv0=..." and "cwd=...". It writes under a temporary name and renames, so that a
/// report that exists is complete.
std::string ReportingProgram(const std::string& reportPath);

// The file helpers that the unit tests use too.
using test_support::Exists;
using test_support::ReadReport;
using test_support::WaitFor;

/// The names in `folder` (without "." and ".."), sorted; empty when it cannot be listed.
std::vector<std::string> FolderEntries(const std::string& folder);

/// Sends wxEVT_BUTTON for `button` the way a click does, with the button as event object, after
/// checking that it exists, is shown and is enabled: a synthetic event would otherwise reach a
/// button that no person could press. Returns false (and fails the test) when it cannot be pressed.
bool PressButton(wxWindow* button);

/// Presses the child of `wizard` with the id `id` (wxID_FORWARD, wxID_BACKWARD, wxID_CANCEL, or a
/// page's own button).
bool PressButtonOf(wxWindow* parent, int id);

/// True when `wizard` has an enabled child window with this id. Reads the button's own state, so
/// an application-modal dialog on top does not change the answer.
bool IsButtonEnabled(wxWindow* parent, int id);

/// Runs `wizard` modally from `firstPage` and, inside its modal loop, `script`. When the script
/// returns with the wizard still running, the wizard is cancelled, so that a failing script
/// cannot hang the test. Returns what RunWizard returned. Do not wrap this in wxTEST_DIALOG: the
/// wizard is a modal dialog too; put wxTEST_DIALOG inside the script.
bool RunWizardScript(wxWizard* wizard, wxWizardPage* firstPage, const std::function<void()>& script);

/// Inside a wizard script: Next on the welcome page, Agree and Next on the licence page, and checks
/// that the location page is shown. Returns false (having failed the test) when a step fails.
bool GoToLocationPage(const FerruleWizard& run);

/// Deletes the windows waiting for deferred destruction and handles pending events, so that a
/// wizard destroyed by one step is gone before the next is made (a global search by id would
/// otherwise find its buttons). Returns the number of top-level windows left.
size_t FlushPendingDeletions();

/// Installs a message catalogue for the process, made in memory from (original, translation)
/// pairs, so that wxGetTranslation answers with the translations. Shows which texts pass through
/// the translation lookup.
void UseTestTranslations(const std::vector<std::pair<std::string, std::string>>& messages);
} // namespace guitest
