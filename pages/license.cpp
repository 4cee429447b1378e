// The second wizard page.
#include "pages/license.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "config/xml_config.h"
#include "pages/wizard_buttons.h"
#include "app/accessibility.h"

// Builds the page: a read-only rich multiline text that fills the page above a row holding the
// Disagree and Agree buttons, with the page fitted to its sizer.
FerruleLicense::FerruleLicense(wxWizard* parent)
    : wxWizardPageSimple(parent, nullptr, nullptr, wxNullBitmap), m_wizard(parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_RICH | wxTE_MULTILINE | wxTE_READONLY);
    sizer->Add(text, 1, wxEXPAND | wxALL, 5);
    SetAccessibleName(text, _("Licence"));

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    sizer->Add(buttons, 0, wxALL, 0);
    buttons->Add(new wxButton(this, kDisagreeId, _("&Disagree"), wxDefaultPosition, wxDefaultSize, 0), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(new wxButton(this, kAgreeId, _("&Agree"), wxDefaultPosition, wxDefaultSize, 0), 0,
                 wxALIGN_CENTER_VERTICAL | wxALL, 5);

    // The text shows the configuration's LicenseText, read once when the page is built.
    text->SetValue(xmlConfig::Get("LicenseText"));

    SetSizer(sizer);
    sizer->Fit(this);
    Fit();
    SetAccessibleName(this, _("Licence agreement"));
}

FerruleLicense::~FerruleLicense() = default;

// Leaving the page turns Back and Next on again, and always lets the page be left.
bool FerruleLicense::TransferDataFromWindow()
{
    EnableWizardBack(true);
    EnableWizardNext(true);
    return true;
}

void FerruleLicense::OnAgree(wxCommandEvent& WXUNUSED(event))
{
    // Agree only turns Next on, so the user moves on with the wizard's own button.
    EnableWizardNext(true);
}

void FerruleLicense::OnDisagree(wxCommandEvent& WXUNUSED(event))
{
    // A yes ends the wizard as cancelled; either way Next is then turned off until Agree is
    // pressed.
    if (wxMessageBox(_("Quit installation?"), _("Quit"), wxYES_NO | wxICON_QUESTION) == wxYES)
        m_wizard->EndModal(wxID_CANCEL);
    EnableWizardNext(false);
}

// clang-format would fold the event table into one line.
// clang-format off
wxBEGIN_EVENT_TABLE(FerruleLicense, wxWizardPageSimple)
    EVT_BUTTON(FerruleLicense::kAgreeId, FerruleLicense::OnAgree)
    EVT_BUTTON(FerruleLicense::kDisagreeId, FerruleLicense::OnDisagree)
wxEND_EVENT_TABLE()
