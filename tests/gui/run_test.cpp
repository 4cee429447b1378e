// The course of a run: the wizard's caption, the chain of pages, and when the completion message
// is shown.
#include "tests/gui/gui_support.h"

#include <wx/wizard.h>

#include "app/ferrule_app.h"
#include "config/xml_config.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"

using guitest::PressButtonOf;
using guitest::RunWizardScript;
using guitest::TempMedium;

namespace
{
const char* const kCaption = "Démo Suite ™ Setup";

guitest::KeyValues RunKeys()
{
    return {{"Caption", kCaption},
            {"WelcomeText", "Welcome."},
            {"LicenseText", "Terms."},
            {"LocationText", "Where to?"},
            {"AppName", "Demo"}};
}
} // namespace

TEST(WizardRunTest, TheWizardIsTitledWithTheCaption)
{
    TempMedium medium(RunKeys());
    const FerruleWizard run = BuildFerruleWizard();
    EXPECT_EQ(std::string(run.wizard->GetTitle().utf8_str()), kCaption);
    EXPECT_EQ(run.wizard->GetParent(), nullptr);
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

TEST(WizardRunTest, PagesAreChainedWelcomeLicenseLocation)
{
    TempMedium medium(RunKeys());
    const FerruleWizard run = BuildFerruleWizard();
    EXPECT_EQ(run.welcome->GetPrev(), nullptr);
    EXPECT_EQ(run.welcome->GetNext(), run.license);
    EXPECT_EQ(run.license->GetPrev(), run.welcome);
    EXPECT_EQ(run.license->GetNext(), run.location);
    EXPECT_EQ(run.location->GetPrev(), run.license);
    EXPECT_EQ(run.location->GetNext(), nullptr);
    for (wxWizardPage* page :
         {static_cast<wxWizardPage*>(run.welcome), static_cast<wxWizardPage*>(run.license),
          static_cast<wxWizardPage*>(run.location)})
    {
        EXPECT_EQ(page->GetParent(), run.wizard);
        EXPECT_FALSE(page->GetBitmap().IsOk()) << "a page has a bitmap of its own";
    }

    // The same chain as the user walks it.
    const auto script = [&]
    {
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.welcome);
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.license);
        ASSERT_TRUE(PressButtonOf(run.license, FerruleLicense::kAgreeId));
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.location);
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_BACKWARD));
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.license);
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_BACKWARD));
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.welcome);
    };
    const bool finished = RunWizardScript(run.wizard, run.welcome, script);
    EXPECT_FALSE(finished);
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// A wizard that ends with wxID_OK was finished on its last page; the launch option is not offered
// here, so the completion message follows, captioned with the caption. Then the wizard is deleted
// and the configuration released.
TEST(WizardRunTest, AFinishedRunShowsTheCompletionMessage)
{
    TempMedium medium(RunKeys());
    const FerruleWizard run = BuildFerruleWizard();
    const bool finished = RunWizardScript(run.wizard, run.welcome, [&] { run.wizard->EndModal(wxID_OK); });
    ASSERT_TRUE(finished);
    ASSERT_FALSE(run.location->IsLaunchChecked());

    wxTEST_DIALOG(FinishFerruleRun(run, finished),
                  ExpectMessageBox("The installation has been successfully completed.",
                                   wxString::FromUTF8(kCaption), wxOK | wxICON_INFORMATION, wxOK));
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u) << "the wizard was not handed to deferred destruction";
    EXPECT_EQ(xmlConfig::Get("Caption"), "") << "the configuration was not released";
}

// Cancelling on any page ends the run without a message (an unexpected one fails the test).
class CancelledRunTest : public testing::TestWithParam<int>
{
};

TEST_P(CancelledRunTest, ShowsNoMessage)
{
    TempMedium medium(RunKeys());
    const FerruleWizard run = BuildFerruleWizard();
    const wxWizardPage* const pages[] = {run.welcome, run.license, run.location};
    const int cancelOn = GetParam();
    const auto script = [&]
    {
        for (int page = 0; page < cancelOn; ++page)
        {
            if (page == 1)
            {
                ASSERT_TRUE(PressButtonOf(run.license, FerruleLicense::kAgreeId));
            }
            ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
        }
        ASSERT_EQ(run.wizard->GetCurrentPage(), pages[cancelOn]);
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_CANCEL));
        EXPECT_FALSE(run.wizard->IsModal());
    };
    const bool finished = RunWizardScript(run.wizard, run.welcome, script);
    EXPECT_FALSE(finished);
    FinishFerruleRun(run, finished);
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

std::string PageName(const testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"Welcome", "License", "Location"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(OnEveryPage, CancelledRunTest, testing::Values(0, 1, 2), PageName);
