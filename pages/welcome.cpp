// The first wizard page.
#include "pages/welcome.h"

#include <string>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "config/switch_rule.h"
#include "config/xml_config.h"
#include "pages/wizard_buttons.h"
#include "pages/wrapping_label.h"
#include "app/accessibility.h"
#include "platform/launch_file.h"
#include "platform/process.h"

wxIMPLEMENT_ABSTRACT_CLASS(FerruleWelcome, wxWizardPageSimple);

namespace
{
// Paths cross to the platform layer in the file-name encoding; a name that cannot be converted
// falls back to UTF-8, which is what the medium's file system gives on Linux anyway.
std::string ToNativePath(const wxString& path)
{
#ifdef _WIN32
    // The platform layer's names on Windows are UTF-8, which holds every one.
    return path.utf8_string();
#else
    const wxCharBuffer native = path.fn_str();
    if (native.data() != nullptr && (native.length() > 0 || path.empty()))
        return std::string(native.data(), native.length());
    return std::string(path.utf8_str());
#endif
}

wxString FromNativeText(const std::string& text)
{
#ifdef _WIN32
    wxString converted = wxString::FromUTF8(text.c_str());
#else
    wxString converted(text.c_str(), *wxConvFileName);
#endif
    if (converted.empty() && !text.empty())
        converted = wxString::FromUTF8(text.c_str());
    if (converted.empty() && !text.empty())
        converted = wxString::From8BitData(text.c_str());
    return converted;
}
} // namespace

FerruleWelcome::FerruleWelcome(wxWizard* parent, const std::string& mediumRoot)
    : wxWizardPageSimple(parent, nullptr, nullptr, wxNullBitmap), m_wizard(parent), m_mediumRoot(mediumRoot)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new WrappingLabel(this, wxID_ANY, wxControl::EscapeMnemonics(xmlConfig::Get("WelcomeText")),
                                 wxDefaultPosition, wxDefaultSize, 0),
               0, wxALL, 5);
    if (IsSwitchOn(xmlConfig::Get("RunFromCD")))
    {
        sizer->Add(new wxButton(this, kRunFromCDId, _("Run from CD"), wxDefaultPosition, wxDefaultSize, 0), 0,
                   wxALL, 5);
    }
    SetSizer(sizer);
    sizer->Fit(this);
    SetAccessibleName(this, _("Welcome"));
}

FerruleWelcome::~FerruleWelcome() = default;

bool FerruleWelcome::TransferDataFromWindow()
{
    EnableWizardNext(false);
    return true;
}

void FerruleWelcome::OnRunFromCD(wxCommandEvent& WXUNUSED(event))
{
    // The configured names are relative to the medium and written with Windows separators; the
    // medium's root is already native and is left as it is.
    wxString relative = xmlConfig::Get("LaunchScript");
    if (relative.empty())
        relative = xmlConfig::Get("EXEPath");
    const std::string& medium = m_mediumRoot;
    const platform::LaunchFile file = platform::FindLaunchFile(medium, ToNativePath(relative));

    // Ending the wizard on a refusal or a failure would leave the user with neither the program
    // nor the installer.
    if (file.verdict == platform::LaunchFile::Verdict::LeadsOut)
    {
        wxMessageBox(
            wxString::Format(_("Run from CD cannot start '%s': %s."), relative, FromNativeText(file.reason)),
            _("Error"), wxOK | wxICON_ERROR);
        return;
    }
    if (file.verdict == platform::LaunchFile::Verdict::Unreachable)
    {
        wxMessageBox(FromNativeText(file.reason), _("Error"), wxOK | wxICON_ERROR);
        return;
    }
    // The path found, without links, rather than the configured one walked again.
    const platform::StartResult result = platform::OpenDocument(file.path, medium);
    if (!result.started)
    {
        wxMessageBox(FromNativeText(result.error), _("Error"), wxOK | wxICON_ERROR);
        return;
    }
    m_wizard->EndModal(wxID_CANCEL);
}

// clang-format would fold the event table into one line.
// clang-format off
wxBEGIN_EVENT_TABLE(FerruleWelcome, wxWizardPageSimple)
    EVT_BUTTON(FerruleWelcome::kRunFromCDId, FerruleWelcome::OnRunFromCD)
wxEND_EVENT_TABLE()
