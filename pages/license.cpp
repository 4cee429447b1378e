// The second wizard page.
#include "pages/license.h"

#include <wx/sizer.h>
#include <wx/textctrl.h>

#include "config/xml_config.h"

FerruleLicense::FerruleLicense(wxWizard* parent)
    : wxWizardPageSimple(parent, nullptr, nullptr, wxNullBitmap), m_wizard(parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_RICH | wxTE_MULTILINE | wxTE_READONLY);
    sizer->Add(text, 1, wxEXPAND | wxALL, 5);
    text->SetValue(xmlConfig::Get("LicenseText"));
    SetSizer(sizer);
    sizer->Fit(this);
    Fit();
}

bool FerruleLicense::TransferDataFromWindow() { return true; }
