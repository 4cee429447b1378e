// The GUI test harness itself: what it turns into failures (unexpected dialogs, wrong message
// boxes, wx assertions, presses of buttons nobody could press) must really fail a test.
#include "tests/gui/gui_support.h"

#include <gtest/gtest-spi.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/msgdlg.h>

// An unanswered message box must fail the test with a message naming its caption and text, and the
// hook cancels it, so wxMessageBox returns wxCANCEL at once instead of waiting for a person in a
// headless run.
TEST(HarnessTest, AnUnexpectedMessageBoxFailsAndIsCancelled)
{
    // Starts at 0, which is none of the wx answer values, so the check below shows that the
    // assignment inside the macro ran and got the cancel.
    int answer = 0;
    EXPECT_NONFATAL_FAILURE(answer = wxMessageBox("Surprise", "Probe", wxYES_NO | wxICON_QUESTION),
                            "unexpected dialog \"Probe: Surprise\"");
    EXPECT_EQ(answer, wxCANCEL);
}

TEST(HarnessTest, AMessageBoxIsCheckedForMessageCaptionAndStyle)
{
    int answer = 0;
    // The expectation matches all three of message, caption and style, and its answer, wxNO, is
    // what wxMessageBox returns.
    wxTEST_DIALOG(answer = wxMessageBox("Go on?", "Probe", wxYES_NO | wxICON_QUESTION),
                  ExpectMessageBox("Go on?", "Probe", wxYES_NO | wxICON_QUESTION, wxNO));
    EXPECT_EQ(answer, wxNO);

    // Each row changes exactly one of message, caption and style from what the box shows, and
    // `reported` is a fragment that the failure text must contain, so a row proves that this field
    // alone is compared and named.
    const struct
    {
        const char* name;
        const char* message;
        const char* caption;
        long style;
        const char* reported;
    } mismatches[] = {
        {"message", "Go on!", "Probe", wxYES_NO | wxICON_QUESTION, "message of"},
        {"caption", "Go on?", "Other", wxYES_NO | wxICON_QUESTION, "caption of"},
        {"style", "Go on?", "Probe", wxOK | wxICON_QUESTION, "style of"},
    };
    for (const auto& m : mismatches)
    {
        SCOPED_TRACE(m.name);
        // The box shown is the same in every row; only the expectation differs, and it must fail
        // without being fatal so that the loop goes on.
        EXPECT_NONFATAL_FAILURE(wxTEST_DIALOG(wxMessageBox("Go on?", "Probe", wxYES_NO | wxICON_QUESTION),
                                              ExpectMessageBox(m.message, m.caption, m.style, wxYES)),
                                m.reported);
    }
}

TEST(HarnessTest, AnExpectedDialogThatIsNotShownFails)
{
    // (void)0 shows nothing, so the expectation is still unmet when the macro's scope closes, and
    // that must be reported.
    EXPECT_NONFATAL_FAILURE(wxTEST_DIALOG((void)0, ExpectMessageBox("Never", "Probe", wxOK, wxOK)),
                            "was not shown");
}

TEST(HarnessTest, ADialogBeyondTheExpectedOnesFailsAndIsCancelled)
{
    int second = 0;
    // Two boxes against one expectation: the first is answered with wxOK, and the second must be
    // reported by its message and cancelled.
    EXPECT_NONFATAL_FAILURE(wxTEST_DIALOG(
                                {
                                    wxMessageBox("First", "Probe", wxOK | wxICON_INFORMATION);
                                    second = wxMessageBox("Second", "Probe", wxYES_NO | wxICON_QUESTION);
                                },
                                ExpectMessageBox("First", "Probe", wxOK | wxICON_INFORMATION, wxOK)),
                            "A message box \"Second\" was shown unexpectedly");
    // wxCANCEL here shows that the box beyond the expected ones was cancelled by the hook and
    // never waited on.
    EXPECT_EQ(second, wxCANCEL);
}

TEST(HarnessTest, AWxAssertionFailsTheTest)
{
    // A wx assertion must surface as a gtest failure that carries the assertion's message, not
    // only as a log line.
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("probe assertion"), "probe assertion");
}

TEST(HarnessTest, OnlyAButtonAPersonCouldPressIsPressed)
{
    auto* dialog = new wxDialog(nullptr, wxID_ANY, "Probe");
    // The id 4242 is what PressButtonOf looks the button up by; 4343 below is an id that no child
    // has.
    auto* button = new wxButton(dialog, 4242, "Press");
    int clicks = 0;
    // The handler checks that the event object is the button itself, as a real click sets it, and
    // counts the presses that reach it.
    button->Bind(wxEVT_BUTTON,
                 [&](wxCommandEvent& event)
                 {
                     EXPECT_EQ(event.GetEventObject(), button);
                     ++clicks;
                 });

    EXPECT_TRUE(guitest::PressButtonOf(dialog, 4242));
    EXPECT_EQ(clicks, 1);

    // Once disabled, IsButtonEnabled reads false, and a press fails with a reason naming the state
    // and returns false.
    button->Disable();
    EXPECT_FALSE(guitest::IsButtonEnabled(dialog, 4242));
    bool pressed = true;
    EXPECT_NONFATAL_FAILURE(pressed = guitest::PressButtonOf(dialog, 4242), "cannot be pressed: disabled");
    EXPECT_FALSE(pressed);
    EXPECT_NONFATAL_FAILURE(pressed = guitest::PressButtonOf(dialog, 4343), "no window with id 4343");
    // Still one: neither refused press reached the handler.
    EXPECT_EQ(clicks, 1);

    // Destroy only queues the dialog for deletion; the flush deletes it and must leave no
    // top-level window for the next test.
    dialog->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

TEST(HarnessTest, AFolderChooserIsCheckedAndAnswered)
{
    // A modal dialog takes a parent that is shown, as the wizard is.
    auto* owner = new wxDialog(nullptr, wxID_ANY, "Probe");
    // ExpectDirDialog compares the chooser's parent with the top-level window of `owner`, which
    // must be shown for that.
    owner->Show();
    {
        wxDirDialog chooser(owner, "Pick one");
        int answer = 0;
        // A chosen folder answers OK and becomes the chooser's path; the folder need not exist for
        // this.
        wxTEST_DIALOG(answer = chooser.ShowModal(), ExpectDirDialog("Pick one", owner, "/srv/picked"));
        EXPECT_EQ(answer, wxID_OK);
        EXPECT_EQ(chooser.GetPath(), "/srv/picked");
    }
    {
        wxDirDialog chooser(owner, "Pick one");
        int answer = 0;
        // An empty wxString means Cancel, and the path is not checked.
        wxTEST_DIALOG(answer = chooser.ShowModal(), ExpectDirDialog("Pick one", owner, wxString()));
        EXPECT_EQ(answer, wxID_CANCEL);
    }

    // One row differs in message, the other adds wxDD_DIR_MUST_EXIST to the default style that
    // ExpectDirDialog requires.
    const struct
    {
        const char* name;
        const char* message;
        long style;
        const char* reported;
    } mismatches[] = {
        {"message", "Pick another", wxDD_DEFAULT_STYLE, "message of"},
        {"style", "Pick one", wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, "style of"},
    };
    for (const auto& m : mismatches)
    {
        SCOPED_TRACE(m.name);
        wxDirDialog chooser(owner, m.message, wxEmptyString, m.style);
        EXPECT_NONFATAL_FAILURE(
            wxTEST_DIALOG(chooser.ShowModal(), ExpectDirDialog("Pick one", owner, wxString())), m.reported);
    }

    {
        // A chooser with the same message and style but another shown parent must still fail, on
        // its parent.
        auto* stranger = new wxDialog(nullptr, wxID_ANY, "Stranger");
        stranger->Show();
        wxDirDialog chooser(stranger, "Pick one");
        EXPECT_NONFATAL_FAILURE(
            wxTEST_DIALOG(chooser.ShowModal(), ExpectDirDialog("Pick one", owner, wxString())), "parent of");
        stranger->Destroy();
    }

    owner->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}
