// The licence page: its layout, the state of the wizard's Next button through every situation of
// the page, and the quit question.
#include "tests/gui/gui_support.h"

#include <vector>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "app/ferrule_app.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"

using guitest::IsButtonEnabled;
using guitest::PressButtonOf;
using guitest::RunWizardScript;
using guitest::TempMedium;

namespace
{
// The box that Disagree opens; each test chooses the answer, Yes to end the wizard or No and
// Cancel to stay.
ExpectMessageBox QuitQuestion(int answer)
{
    return ExpectMessageBox("Quit installation?", "Quit", wxYES_NO | wxICON_QUESTION, answer);
}
} // namespace

TEST(LicensePageTest, ShowsTheLicenceAboveDisagreeAndAgree)
{
    // Non-ASCII letters, line breaks and the XML characters &, < and > check that the text reaches
    // the box unchanged through the escaped config.xml and UTF-8.
    const std::string licence = "Démo Suite licence\n\n1. Use it.\n2. Enjoy it & share it <freely>.";
    TempMedium medium({{"LicenseText", licence}});
    const FerruleWizard run = guitest::BuildWizard(medium);
    FerruleLicense* page = run.license;

    // No class information of its own: the page answers with its base's.
    EXPECT_EQ(page->GetClassInfo(), wxCLASSINFO(wxWizardPageSimple));

    // Two items from top to bottom: the licence box, then a horizontal row that holds Disagree and
    // Agree.
    auto* sizer = dynamic_cast<wxBoxSizer*>(page->GetSizer());
    ASSERT_NE(sizer, nullptr);
    EXPECT_EQ(sizer->GetOrientation(), wxVERTICAL);
    ASSERT_EQ(sizer->GetItemCount(), 2u);

    auto* box = dynamic_cast<wxTextCtrl*>(sizer->GetItem(size_t{0})->GetWindow());
    ASSERT_NE(box, nullptr);
    // Compared as UTF-8 bytes, so a wrong decoding of "é" shows here.
    EXPECT_EQ(std::string(box->GetValue().utf8_str()), licence);
    EXPECT_EQ(box->GetWindowStyleFlag() & (wxTE_RICH | wxTE_MULTILINE | wxTE_READONLY),
              wxTE_RICH | wxTE_MULTILINE | wxTE_READONLY);
    EXPECT_FALSE(box->IsEditable());
    // A negative id is what wx gives a window created with wxID_ANY, so the box has no fixed id of
    // its own.
    EXPECT_LT(box->GetId(), 0) << "the licence box was given an id of its own";

    auto* row = dynamic_cast<wxBoxSizer*>(sizer->GetItem(size_t{1})->GetSizer());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetOrientation(), wxHORIZONTAL);
    ASSERT_EQ(row->GetItemCount(), 2u);

    // Expected proportion, flags and border of each sizer item: the licence box takes all spare
    // height and width, and the row itself has no border because its buttons carry their own.
    const struct
    {
        const char* name;
        const wxSizerItem* item;
        int proportion;
        int flags;
        int border;
    } items[] = {
        {"licence box", sizer->GetItem(size_t{0}), 1, wxEXPAND | wxALL, 5},
        {"button row", sizer->GetItem(size_t{1}), 0, wxALL, 0},
        {"Disagree", row->GetItem(size_t{0}), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5},
        {"Agree", row->GetItem(size_t{1}), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5},
    };
    for (const auto& item : items)
    {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(item.item->GetProportion(), item.proportion);
        EXPECT_EQ(item.item->GetFlag(), item.flags);
        EXPECT_EQ(item.item->GetBorder(), item.border);
        EXPECT_EQ(item.item->GetUserData(), nullptr);
    }

    auto* disagree = dynamic_cast<wxButton*>(row->GetItem(size_t{0})->GetWindow());
    auto* agree = dynamic_cast<wxButton*>(row->GetItem(size_t{1})->GetWindow());
    ASSERT_NE(disagree, nullptr);
    ASSERT_NE(agree, nullptr);
    // The ids are fixed numbers, so the buttons keep the same ids however the page is built.
    EXPECT_EQ(disagree->GetId(), 101);
    EXPECT_EQ(disagree->GetLabel(), "&Disagree");
    EXPECT_EQ(agree->GetId(), 100);
    EXPECT_EQ(agree->GetLabel(), "&Agree");

    // The keyboard order follows creation: licence box, Disagree, Agree.
    const wxWindowList& children = page->GetChildren();
    // Exactly three children, so no hidden control stands in the keyboard order.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0], box);
    EXPECT_EQ(children[1], disagree);
    EXPECT_EQ(children[2], agree);

    // The wizard was never run, so it is destroyed directly, and no top-level window may remain.
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// The agreement lives only in the state of the wizard's Next button. Every case starts a new
// wizard on the welcome page; after each step the current page and the state of Next and Back are
// checked. Back is the wizard's own: enabled on every page but the first.
TEST(LicensePageTest, NextButtonFollowsTheAgreement)
{
    // DisagreeDismissed answers the quit question with wxCANCEL, the answer that Escape gives.
    enum class Action
    {
        Next,
        Back,
        Agree,
        DisagreeAnsweredNo,
        DisagreeDismissed
    };
    // The values' order matches the `pages` array below, which is indexed by them.
    enum class Page
    {
        Welcome,
        License,
        Location
    };
    // After `action`, the wizard must show `page`, and Next must be enabled exactly when
    // `nextEnabled` is true.
    struct Step
    {
        Action action;
        Page page;
        bool nextEnabled;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"arriving from the welcome page finds Next disabled", {{Action::Next, Page::License, false}}},
        {"Agree enables Next", {{Action::Next, Page::License, false}, {Action::Agree, Page::License, true}}},
        {"Agree twice keeps Next enabled",
         {{Action::Next, Page::License, false},
          {Action::Agree, Page::License, true},
          {Action::Agree, Page::License, true}}},
        {"Agree, then Disagree answered No, disables Next",
         {{Action::Next, Page::License, false},
          {Action::Agree, Page::License, true},
          {Action::DisagreeAnsweredNo, Page::License, false}}},
        {"Disagree answered No without Agree keeps Next disabled",
         {{Action::Next, Page::License, false}, {Action::DisagreeAnsweredNo, Page::License, false}}},
        {"Disagree dismissed with Escape counts as No",
         {{Action::Next, Page::License, false},
          {Action::Agree, Page::License, true},
          {Action::DisagreeDismissed, Page::License, false}}},
        {"Agree, then Next, shows the location page with Next enabled",
         {{Action::Next, Page::License, false},
          {Action::Agree, Page::License, true},
          {Action::Next, Page::Location, true}}},
        {"Back from the location page keeps the agreement",
         {{Action::Next, Page::License, false},
          {Action::Agree, Page::License, true},
          {Action::Next, Page::Location, true},
          {Action::Back, Page::License, true},
          {Action::Next, Page::Location, true}}},
        {"Back without agreeing finds Next enabled, and Next asks for Agree again",
         {{Action::Next, Page::License, false},
          {Action::Back, Page::Welcome, true},
          {Action::Next, Page::License, false}}},
        {"Back after agreeing, then Next, asks for Agree again",
         {{Action::Next, Page::License, false},
          {Action::Agree, Page::License, true},
          {Action::Back, Page::Welcome, true},
          {Action::Next, Page::License, false},
          {Action::Agree, Page::License, true}}},
    };

    // One medium for all cases; the licence text is absent, which changes nothing.
    TempMedium medium({{"WelcomeText", "Welcome."}, {"LocationText", "Where to?"}});
    // Each case gets a fresh wizard from the same medium, so no agreement carries over from an
    // earlier case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const FerruleWizard run = guitest::BuildWizard(medium);
        // The Agree button is a direct child of the licence page, which is why the presses below
        // look it up on the page and not on the wizard.
        EXPECT_EQ(run.license->FindWindow(FerruleLicense::kAgreeId)->GetParent(), run.license);
        const wxWizardPage* const pages[] = {run.welcome, run.license, run.location};

        const auto script = [&]
        {
            int number = 0;
            for (const Step& step : c.steps)
            {
                // Steps count from 1, so a failure names the step after which the state was wrong.
                SCOPED_TRACE("after step " + std::to_string(++number));
                switch (step.action)
                {
                case Action::Next:
                    ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
                    break;
                case Action::Back:
                    ASSERT_TRUE(PressButtonOf(run.wizard, wxID_BACKWARD));
                    break;
                case Action::Agree:
                    ASSERT_TRUE(PressButtonOf(run.license, FerruleLicense::kAgreeId));
                    break;
                case Action::DisagreeAnsweredNo:
                    wxTEST_DIALOG(PressButtonOf(run.license, FerruleLicense::kDisagreeId),
                                  QuitQuestion(wxNO));
                    break;
                case Action::DisagreeDismissed:
                    wxTEST_DIALOG(PressButtonOf(run.license, FerruleLicense::kDisagreeId),
                                  QuitQuestion(wxCANCEL));
                    break;
                }
                // An ASSERT inside the lambda ends only the script; RunWizardScript then cancels
                // the wizard that is still running.
                ASSERT_TRUE(run.wizard->IsModal()) << "the wizard ended";
                EXPECT_EQ(run.wizard->GetCurrentPage(), pages[static_cast<int>(step.page)]);
                EXPECT_EQ(IsButtonEnabled(run.wizard, wxID_FORWARD), step.nextEnabled) << "state of Next";
                // Back is the wizard's own button: enabled on the licence and location pages,
                // disabled on the welcome page.
                EXPECT_EQ(IsButtonEnabled(run.wizard, wxID_BACKWARD), step.page != Page::Welcome)
                    << "state of Back";
            }
        };
        // False because no case finishes the wizard: it is cancelled after the script.
        EXPECT_FALSE(RunWizardScript(run.wizard, run.welcome, script));
        run.wizard->Destroy();
        // Fatal here, so that a leftover window cannot let the next case's search by id find a
        // stale button.
        ASSERT_EQ(guitest::FlushPendingDeletions(), 0u);
    }
}

// Yes to the quit question ends the wizard: no completion message, nothing installed, and Next is
// disabled all the same.
TEST(LicensePageTest, DisagreeAnsweredYesEndsTheWizard)
{
    TempMedium medium({{"Caption", "Setup"}, {"LicenseText", "Terms."}});
    const FerruleWizard run = guitest::BuildWizard(medium);
    const auto script = [&]
    {
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
        ASSERT_TRUE(PressButtonOf(run.license, FerruleLicense::kAgreeId));
        // Yes ends the wizard's modal loop from inside the press, so the wizard is no longer modal
        // when the press returns.
        wxTEST_DIALOG(PressButtonOf(run.license, FerruleLicense::kDisagreeId), QuitQuestion(wxYES));
        EXPECT_FALSE(run.wizard->IsModal()) << "the wizard is still open";
    };
    // The wizard did not finish, so RunWizardScript reports false, and the return code is that of
    // a cancel.
    const bool finished = RunWizardScript(run.wizard, run.welcome, script);
    EXPECT_FALSE(finished);
    EXPECT_EQ(run.wizard->GetReturnCode(), wxID_CANCEL);
    // The wizard ends on the licence page: Yes closes it without moving to another page.
    EXPECT_EQ(run.wizard->GetCurrentPage(), run.license);
    EXPECT_FALSE(IsButtonEnabled(run.wizard, wxID_FORWARD)) << "Next was not disabled after the question";
    FinishFerruleRun(run, finished); // an unexpected completion message fails the test
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}
