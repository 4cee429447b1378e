// The last wizard page: it checks the destination, offers to create it, and runs the installation.
#include "pages/location.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/switch_rule.h"
#include "config/xml_config.h"
#include "app/ferrule_copier.h"
#include "engine/install_plan.h"
#include "engine/location_flow.h"
#include "pages/wrapping_label.h"
#include "app/accessibility.h"
#include "platform/path_rules.h"
#include "platform/shell_folders.h"

namespace
{
constexpr int kBrowseId = 100;
constexpr int kDestinationId = 101;
constexpr int kOptionId = 102;
// A destination of the usual length, that the field shows whole.
#ifdef _WIN32
const char* const kTypicalDestination = "C:\\Users\\username\\AppData\\Local\\Programs\\Example Vendor Program";
#else
const char* const kTypicalDestination = "/home/username/.local/share/Example Vendor Program";
#endif

// A path of the program (UTF-8, '/' between its names) as the field shows it: on Windows with
// the system's separator, which is what a person there reads and types.
wxString ShownPath(const std::string& path)
{
    return wxString::FromUTF8(platform::NativePathText(path));
}

// What the field holds, typed or chosen, as a path of the program: on Windows either separator
// is read, and '/' is kept.
std::string FieldPath(const wxString& text)
{
    std::string path = FerruleCopier::FileSystemPath(text);
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

void ShowError(const wxString& text)
{
    wxMessageBox(text, _("Error"), wxOK | wxICON_ERROR);
}

// The destination check in boxes: the question whether to make a missing destination, and an
// error box for a refusal, which the page's veto follows. The page shows nothing while the medium
// is listed (DecideLocation lists it, and no step is told of).
class PageLocationUi : public LocationUi
{
public:
    /// `shownDestination`: the destination as the field holds it, for the box of no room.
    explicit PageLocationUi(const wxString& shownDestination) : m_shownDestination(shownDestination) {}

    bool AskToCreate(const std::string&) override
    {
        return wxMessageBox(_("Directory does not exist. Would you like to create it?"), _("Ferrule"),
                            wxYES_NO | wxICON_QUESTION) == wxYES;
    }

    void Refuse(const std::string&, const LocationRefusal& refusal) override
    {
        switch (refusal.verdict)
        {
        case LocationVerdict::UnsafeNames:
        case LocationVerdict::OtherProduct:
            ShowError(_("The installation cannot start.") + "\n\n" + wxString::FromUTF8(refusal.reason));
            return;
        case LocationVerdict::Unusable:
        case LocationVerdict::Missing:
            ShowError(_("Please choose a valid destination."));
            return;
        case LocationVerdict::NoRoom:
            ShowError(wxString::Format(_("Not enough free space in %s: %s needed, %s free."),
                                       m_shownDestination, FormatSize(refusal.space.needed),
                                       FormatSize(refusal.space.available)));
            return;
        case LocationVerdict::Ready:
            return;
        }
    }

    void BeginStep(LocationStep) override {}
    void EndStep(LocationStep) override {}

private:
    wxString m_shownDestination;
};
} // namespace

bool FerruleLocation::s_installDone = false;

// clang-format off
wxBEGIN_EVENT_TABLE(FerruleLocation, wxWizardPageSimple)
    EVT_BUTTON(kBrowseId, FerruleLocation::OnBrowse)
    EVT_WIZARD_PAGE_CHANGING(wxID_ANY, FerruleLocation::OnPageChanging)
wxEND_EVENT_TABLE()
    // clang-format on

    FerruleLocation::FerruleLocation(wxWizard* parent, const std::string& mediumRoot)
    : wxWizardPageSimple(parent, nullptr, nullptr, wxNullBitmap), m_destination(nullptr),
      m_desktopShortcut(nullptr), m_launch(nullptr), m_wizard(parent), m_mediumRoot(mediumRoot),
      m_installationComplete(true)
{
    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    auto* text =
        new WrappingLabel(this, wxID_ANY, wxControl::EscapeMnemonics(xmlConfig::Get("LocationText")));
    pageSizer->Add(text, 0, wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    pageSizer->Add(row, 0, wxEXPAND | wxALL, 0);
    m_destination = new wxTextCtrl(this, kDestinationId, DefaultDestination());
    // Wide enough for a typical destination in the page's font, with a character's room for the
    // cursor after it; a longer one shows its end, the folder that the installation goes into.
    m_destination->SetMinSize(m_destination->GetSizeFromTextSize(
        m_destination->GetTextExtent(wxString(kTypicalDestination) + "W")));
    m_destination->SetInsertionPointEnd();
    row->Add(m_destination, 1, wxALL, 5);
    SetAccessibleName(m_destination, _("Destination folder"));
    SetAccessibleDescription(m_destination, xmlConfig::Get("LocationText"));
    SetAccessibleLabel(m_destination, text);
    row->Add(new wxButton(this, kBrowseId, _("Browse...")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    if (IsSwitchOn(xmlConfig::Get("AllowDesktopShortcut")))
    {
        m_desktopShortcut = new wxCheckBox(this, kOptionId, "Create desktop shortcut?", wxDefaultPosition,
                                           wxDefaultSize, wxALIGN_RIGHT);
        pageSizer->Add(m_desktopShortcut, 0, wxALL, 5);
        SetAccessibleName(m_desktopShortcut, m_desktopShortcut->GetLabel());
        m_desktopShortcut->SetValue(true);
    }
    if (IsSwitchOn(xmlConfig::Get("AllowLaunchOnInstalled")))
    {
        m_launch = new wxCheckBox(this, kOptionId, "Launch after installed?", wxDefaultPosition,
                                  wxDefaultSize, wxALIGN_RIGHT);
        pageSizer->Add(m_launch, 0, wxALL, 5);
        SetAccessibleName(m_launch, m_launch->GetLabel());
        m_launch->SetValue(true);
    }

    SetSizer(pageSizer);
    pageSizer->Fit(this);
    SetAccessibleName(this, _("Destination"));
}

bool FerruleLocation::IsLaunchChecked() const
{
    return m_launch != nullptr && m_launch->GetValue();
}

wxString FerruleLocation::KeptFilesNote() const
{
    return m_keptFiles;
}

wxString FerruleLocation::UninstallerNote() const
{
    return m_uninstallerNote;
}

wxString FerruleLocation::DefaultDestination()
{
    std::string refusal;
    const std::string destination = InitialDestination(
        platform::ProgramFilesDir(), std::string(xmlConfig::Get("DefaultProgramPath").utf8_str()), &refusal);
    if (!refusal.empty())
        std::fprintf(stderr, "ferrule: %s The install base is offered instead.\n", refusal.c_str());
    return ShownPath(destination);
}

void FerruleLocation::OnBrowse(wxCommandEvent&)
{
    wxDirDialog chooser(this, _("Choose a directory"), wxEmptyString, wxDD_DEFAULT_STYLE, wxDefaultPosition,
                        wxDefaultSize, "wxDirCtrl");
    if (chooser.ShowModal() == wxID_OK)
    {
        m_destination->SetValue(chooser.GetPath());
        m_destination->SetInsertionPointEnd();
    }
}

bool FerruleLocation::IsInstallationComplete() const
{
    return m_installationComplete;
}

// Runs the destination check (RunLocationFlow) with the page's boxes, with a veto whenever the user
// stays on the page; then, once a process, the installation.
void FerruleLocation::OnPageChanging(wxWizardEvent& event)
{
    if (!event.GetDirection())
        return;

    const wxString destination = m_destination->GetValue();
    InstallPlan plan = PlanFromConfiguration(xmlConfig::Config(), m_mediumRoot,
                                             FieldPath(destination),
                                             m_desktopShortcut != nullptr && m_desktopShortcut->GetValue(),
                                             m_launch != nullptr && m_launch->GetValue());
    plan.createdDestination = m_createdDestination;
    TreeListing listing;
    // A process installs at most once: after that, the destination is still checked and made, but
    // nothing is listed, sized or copied.
    TreeListing* const sizing = s_installDone ? nullptr : &listing;
    PageLocationUi ui(destination);
    const LocationOutcome outcome = RunLocationFlow(plan, sizing, LocationListing::InDecision, ui);
    m_createdDestination = plan.createdDestination;
    if (outcome != LocationOutcome::Ready)
    {
        event.Veto();
        return;
    }
    if (s_installDone)
        return;
    const InstallReport report = FerruleCopier::Install(plan, &listing);
    s_installDone = true;
    m_installationComplete = report.Complete();
    // Files of the user found in the way and moved aside are told of in the box of an incomplete
    // installation, or else in the completion message.
    const std::string kept = DescribeKeptFiles(report);
    if (!m_installationComplete)
        ShowError(wxString::FromUTF8(DescribeIncompleteInstall(report) + (kept.empty() ? "" : "\n" + kept)));
    else
    {
        m_keptFiles = wxString::FromUTF8(kept);
        m_uninstallerNote = wxString::FromUTF8(DescribeMissingUninstaller(report));
    }
}
