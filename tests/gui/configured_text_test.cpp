// Texts read from config.xml are shown on the pages exactly as configured: an '&' or '_' in them is
// a character, not a mnemonic marker, while the pages' own labels keep their mnemonics.
#include "tests/gui/gui_support.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wizard.h>

#include "app/ferrule_app.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"

namespace
{
struct TextCase
{
    const char* name;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << c.name;
}

wxStaticText* FirstText(wxWindow* page)
{
    return dynamic_cast<wxStaticText*>(page->GetSizer()->GetItem(size_t{0})->GetWindow());
}

class ConfiguredTextTest : public testing::TestWithParam<TextCase>
{
};
} // namespace

// One case a process: the configuration is loaded once per process.
TEST_P(ConfiguredTextTest, WelcomeAndLocationTextsShowEveryAmpersandAndUnderscore)
{
    const std::string text = GetParam().text;
    guitest::InstallSandbox sandbox;
    guitest::TempMedium medium({{"WelcomeText", text}, {"LocationText", text}});
    const FerruleWizard run = guitest::BuildWizard(medium);
    for (wxWindow* page : {static_cast<wxWindow*>(run.welcome), static_cast<wxWindow*>(run.location)})
    {
        SCOPED_TRACE(page == run.welcome ? "welcome page" : "location page");
        wxStaticText* label = FirstText(page);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(std::string(label->GetLabelText().utf8_str()), text);
    }
    // The pages' own labels keep their mnemonics.
    auto* agree = dynamic_cast<wxControl*>(run.license->FindWindow(FerruleLicense::kAgreeId));
    ASSERT_NE(agree, nullptr);
    EXPECT_EQ(agree->GetLabel(), "&Agree");
    EXPECT_EQ(agree->GetLabelText(), "Agree");
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Texts, ConfiguredTextTest,
                         testing::Values(TextCase{"ampersands", "Terms & Conditions, R&D dept."},
                                         TextCase{"doubled", "Two && in a row"},
                                         TextCase{"underscores", "An_underscore and __two"},
                                         TextCase{"trailing", "Ends with &"},
                                         TextCase{"leading", "&Looks like a mnemonic"},
                                         TextCase{"mixed", "Mixed &_ and _& and &&&"}),
                         [](const testing::TestParamInfo<TextCase>& info)
                         { return std::string(info.param.name); });
