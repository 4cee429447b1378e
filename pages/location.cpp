// The last wizard page.
#include "pages/location.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/xml_config.h"

FerruleLocation::FerruleLocation(wxWizard* parent)
    : wxWizardPageSimple(parent, nullptr, nullptr, wxNullBitmap), m_destination(nullptr),
      m_desktopShortcut(nullptr), m_launch(nullptr), m_wizard(parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, xmlConfig::Get("LocationText")), 0, wxALL, 5);
    m_destination = new wxTextCtrl(this, 101, wxEmptyString);
    sizer->Add(m_destination, 0, wxEXPAND | wxALL, 5);
    SetSizer(sizer);
    sizer->Fit(this);
}

bool FerruleLocation::IsLaunchChecked() const { return m_launch != nullptr && m_launch->GetValue(); }
