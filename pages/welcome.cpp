// The first wizard page.
#include "pages/welcome.h"

#include <wx/sizer.h>
#include <wx/stattext.h>

#include "config/xml_config.h"

FerruleWelcome::FerruleWelcome(wxWizard* parent)
    : wxWizardPageSimple(parent, nullptr, nullptr, wxNullBitmap), m_wizard(parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, xmlConfig::Get("WelcomeText")), 0, wxALL, 5);
    SetSizer(sizer);
    sizer->Fit(this);
}

bool FerruleWelcome::TransferDataFromWindow() { return true; }
