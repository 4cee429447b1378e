// The last wizard page: it checks the destination, offers to create it, and runs the installation.
#include "pages/location.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dirdlg.h>
#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/ferrule_app.h"
#include "config/switch_rule.h"
#include "config/xml_config.h"
#include "engine/ferrule_copier.h"
#include "engine/install_names.h"
#include "engine/space_check.h"
#include "platform/file_ops.h"
#include "platform/path_rules.h"
#include "platform/shell_folders.h"

namespace
{
constexpr int kBrowseId = 100;
constexpr int kDestinationId = 101;
constexpr int kOptionId = 102;

// An empty or relative destination would install at the root of the file system or below the
// medium, so only an absolute path is accepted.
bool IsUsableDestination(const wxString& destination)
{
    return !destination.empty() && destination[0] == wxUniChar(platform::kSeparator);
}

void RefuseDestination()
{
    wxMessageBox(_("Please choose a valid destination."), _("Error"), wxOK | wxICON_ERROR);
}
// Refuses, with a box that names both sizes, a destination whose file system cannot hold the
// copy. When the file system cannot be measured the installation goes ahead unchecked.
bool HasRoomFor(const TreeListing& listing, const wxString& destination)
{
    const std::string base = FerruleCopier::FileSystemPath(destination);
    const std::string target = TargetFolder(base, std::string(xmlConfig::Get("AppName").utf8_str()));
    const std::optional<SpaceEstimate> space = EstimateSpace(listing, base, target);
    if (!space || space->needed <= space->available)
        return true;
    wxMessageBox(wxString::Format(_("Not enough free space in %s: %s needed, %s free."), destination,
                                  FormatSize(space->needed), FormatSize(space->available)),
                 _("Error"), wxOK | wxICON_ERROR);
    return false;
}
} // namespace

bool FerruleLocation::s_installDone = false;

// clang-format off
wxBEGIN_EVENT_TABLE(FerruleLocation, wxWizardPageSimple)
    EVT_BUTTON(kBrowseId, FerruleLocation::OnBrowse)
    EVT_WIZARD_PAGE_CHANGING(wxID_ANY, FerruleLocation::OnPageChanging)
wxEND_EVENT_TABLE()
    // clang-format on

    FerruleLocation::FerruleLocation(wxWizard* parent)
    : wxWizardPageSimple(parent, nullptr, nullptr, wxNullBitmap), m_destination(nullptr),
      m_desktopShortcut(nullptr), m_launch(nullptr), m_wizard(parent)
{
    auto* pageSizer = new wxBoxSizer(wxVERTICAL);
    pageSizer->Add(new wxStaticText(this, wxID_ANY, xmlConfig::Get("LocationText")), 0, wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    pageSizer->Add(row, 0, wxEXPAND | wxALL, 0);
    m_destination = new wxTextCtrl(this, kDestinationId, DefaultDestination());
    row->Add(m_destination, 1, wxALL, 5);
    row->Add(new wxButton(this, kBrowseId, _("Browse...")), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);

    if (IsSwitchOn(xmlConfig::Get("AllowDesktopShortcut")))
    {
        m_desktopShortcut = new wxCheckBox(this, kOptionId, "Create desktop shortcut?", wxDefaultPosition,
                                           wxDefaultSize, wxALIGN_RIGHT);
        pageSizer->Add(m_desktopShortcut, 0, wxALL, 5);
        m_desktopShortcut->SetValue(true);
    }
    if (IsSwitchOn(xmlConfig::Get("AllowLaunchOnInstalled")))
    {
        m_launch = new wxCheckBox(this, kOptionId, "Launch after installed?", wxDefaultPosition,
                                  wxDefaultSize, wxALIGN_RIGHT);
        pageSizer->Add(m_launch, 0, wxALL, 5);
        m_launch->SetValue(true);
    }

    SetSizer(pageSizer);
    pageSizer->Fit(this);
}

bool FerruleLocation::IsLaunchChecked() const
{
    return m_launch != nullptr && m_launch->GetValue();
}

wxString FerruleLocation::KeptFilesNote() const
{
    return m_keptFiles;
}

wxString FerruleLocation::DefaultDestination()
{
    const std::string base = platform::ProgramFilesDir();
    if (base.empty())
        return wxString();
    const std::string relative =
        platform::FromConfigPath(std::string(xmlConfig::Get("DefaultProgramPath").utf8_str()));
    return wxString::FromUTF8(base + platform::kSeparator + relative);
}

void FerruleLocation::OnBrowse(wxCommandEvent&)
{
    wxDirDialog chooser(this, _("Choose a directory"), wxEmptyString, wxDD_DEFAULT_STYLE, wxDefaultPosition,
                        wxDefaultSize, "wxDirCtrl");
    if (chooser.ShowModal() == wxID_OK)
        m_destination->SetValue(chooser.GetPath());
}

void FerruleLocation::OnPageChanging(wxWizardEvent& event)
{
    if (!event.GetDirection())
        return;

    // Names that would lead out of the destination or the menu folders: refused before the
    // destination is even made, since no choice on this page can mend them.
    const std::string unsafe = UnsafeInstallNames(std::string(xmlConfig::Get("AppName").utf8_str()),
                                                  std::string(xmlConfig::Get("EXEPath").utf8_str()),
                                                  std::string(xmlConfig::Get("ShortcutPath").utf8_str()));
    if (!unsafe.empty())
    {
        wxMessageBox(_("The installation cannot start.") + "\n\n" + wxString::FromUTF8(unsafe), _("Error"),
                     wxOK | wxICON_ERROR);
        event.Veto();
        return;
    }

    const wxString destination = m_destination->GetValue();
    if (!IsUsableDestination(destination))
    {
        RefuseDestination();
        event.Veto();
        return;
    }
    if (!wxDirExists(destination))
    {
        if (wxMessageBox(_("Directory does not exist. Would you like to create it?"), _("Ferrule"),
                         wxYES_NO | wxICON_QUESTION) != wxYES)
        {
            event.Veto();
            return;
        }
        // Every missing level, with mode 0777 less the umask; the levels made are kept, so that an
        // uninstallation can remove them again when they are empty.
        if (platform::MakeDirectories(FerruleCopier::FileSystemPath(destination), &m_createdDestination))
        {
            RefuseDestination();
            event.Veto();
            return;
        }
    }

    const wxString source = wxGetCwd();
    if (!s_installDone)
    {
        // The listing that sizes the copy is the one the copy uses.
        const TreeListing listing = ListTree(FerruleCopier::FileSystemPath(source));
        if (!HasRoomFor(listing, destination))
        {
            event.Veto();
            return;
        }
        const bool desktopShortcut = m_desktopShortcut != nullptr && m_desktopShortcut->GetValue();
        const bool launch = m_launch != nullptr && m_launch->GetValue();
        const InstallReport report = FerruleCopier::Install(source, destination, desktopShortcut, launch,
                                                            &listing, &m_createdDestination);
        s_installDone = true;
        const std::string kept = DescribeKeptFiles(report);
        if (!report.Complete())
        {
            wxMessageBox(
                wxString::FromUTF8(DescribeIncompleteInstall(report) + (kept.empty() ? "" : "\n" + kept)),
                _("Error"), wxOK | wxICON_ERROR);
            SetRunExitStatus(1);
        }
        else
            m_keptFiles = wxString::FromUTF8(kept);
    }
}
