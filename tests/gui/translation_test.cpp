// Which texts of the welcome and licence pages pass through the translation lookup: their own
// literals do, the texts read from config.xml never do, even when they equal a translated literal.
#include "tests/gui/gui_support.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "app/ferrule_app.h"
#include "pages/license.h"
#include "pages/welcome.h"

using guitest::PressButtonOf;
using guitest::TempMedium;

TEST(TranslationTest, PageLiteralsAreTranslatedAndConfiguredTextsAreNot)
{
    guitest::UseTestTranslations({{"Run from CD", "Von CD starten"},
                                  {"&Disagree", "&Ablehnen"},
                                  {"&Agree", "&Zustimmen"},
                                  {"Quit installation?", "Installation beenden?"},
                                  {"Quit", "Beenden"},
                                  {"Error", "Fehler"}});
    ASSERT_EQ(wxGetTranslation("Quit"), "Beenden") << "the test catalogue is not in use";

    // Every configured text is one of the catalogue's originals.
    TempMedium medium({{"Caption", "Quit"},
                       {"WelcomeText", "Run from CD"},
                       {"RunFromCD", "true"},
                       {"EXEPath", "Error"},
                       {"LicenseText", "&Agree"}});
    const FerruleWizard run = guitest::BuildWizard(medium);
    EXPECT_EQ(run.wizard->GetTitle(), "Quit");

    auto* welcomeText = dynamic_cast<wxStaticText*>(run.welcome->GetSizer()->GetItem(size_t{0})->GetWindow());
    ASSERT_NE(welcomeText, nullptr);
    EXPECT_EQ(welcomeText->GetLabel(), "Run from CD");
    EXPECT_EQ(run.welcome->FindWindow(FerruleWelcome::kRunFromCDId)->GetLabel(), "Von CD starten");

    auto* licence = dynamic_cast<wxTextCtrl*>(run.license->GetSizer()->GetItem(size_t{0})->GetWindow());
    ASSERT_NE(licence, nullptr);
    EXPECT_EQ(licence->GetValue(), "&Agree");
    EXPECT_EQ(run.license->FindWindow(FerruleLicense::kDisagreeId)->GetLabel(), "&Ablehnen");
    EXPECT_EQ(run.license->FindWindow(FerruleLicense::kAgreeId)->GetLabel(), "&Zustimmen");

    // The boxes: the error of Run from CD (its text comes from the system, its caption is the
    // page's) and the quit question.
    const wxString startError =
        "Cannot open " + wxString::FromUTF8(medium.PathOf("Error").c_str()) + ": No such file or directory";
    const auto script = [&]
    {
        wxTEST_DIALOG(PressButtonOf(run.welcome, FerruleWelcome::kRunFromCDId),
                      ExpectMessageBox(startError, "Fehler", wxOK | wxICON_ERROR, wxOK));
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
        wxTEST_DIALOG(PressButtonOf(run.license, FerruleLicense::kDisagreeId),
                      ExpectMessageBox("Installation beenden?", "Beenden", wxYES_NO | wxICON_QUESTION, wxNO));
    };
    EXPECT_FALSE(guitest::RunWizardScript(run.wizard, run.welcome, script));
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}
