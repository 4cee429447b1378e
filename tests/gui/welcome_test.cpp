// The welcome page: its layout, when it offers "Run from CD", and what Run from CD does when the
// file starts and when it does not.
#include "tests/gui/gui_support.h"

#include <unistd.h>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/wizard.h>

#include "app/ferrule_app.h"
#include "pages/license.h"
#include "pages/welcome.h"

using guitest::PressButtonOf;
using guitest::RunWizardScript;
using guitest::TempMedium;

namespace
{
struct SizerItemShape
{
    int proportion;
    int flags;
    int border;
};

void ExpectShape(const wxSizerItem* item, const SizerItemShape& expected)
{
    // ASSERT_NE in this void helper returns from the helper only, so a null item skips the
    // remaining checks while the calling test carries on.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetProportion(), expected.proportion);
    EXPECT_EQ(item->GetFlag(), expected.flags);
    EXPECT_EQ(item->GetBorder(), expected.border);
    // Null user data means the item was added without a custom payload. The check is part of the
    // expected shape.
    EXPECT_EQ(item->GetUserData(), nullptr);
}
// Presses "Run from CD" and expects the error box `expected`, after which the wizard stays open on
// the welcome page.
void ExpectRunFromCDRefused(const FerruleWizard& run, const std::string& expected)
{
    // wxTEST_DIALOG fails if no box appears or if its text, caption, style or answer differs. Call
    // this only inside a wizard script, because the IsModal check below needs the wizard still
    // running.
    wxTEST_DIALOG(PressButtonOf(run.welcome, FerruleWelcome::kRunFromCDId),
                  ExpectMessageBox(wxString::FromUTF8(expected.c_str()), "Error", wxOK | wxICON_ERROR, wxOK));
    EXPECT_TRUE(run.wizard->IsModal()) << "the wizard was closed";
    EXPECT_EQ(run.wizard->GetCurrentPage(), run.welcome);
}
} // namespace

TEST(WelcomePageTest, ShowsTheWelcomeTextAndTheButtonInOneColumn)
{
    // The é and the newline test that the configured text reaches the label unchanged. The label
    // is compared as UTF-8 bytes.
    const std::string welcome = "Welcome to Démo Suite.\nIt runs from this disc.";
    TempMedium medium({{"WelcomeText", welcome}, {"RunFromCD", "true"}});
    const FerruleWizard run = guitest::BuildWizard(medium);
    FerruleWelcome* page = run.welcome;

    // GetClassName yields a wide string here, so the expected name is a wide literal.
    EXPECT_STREQ(page->GetClassInfo()->GetClassName(), L"FerruleWelcome");
    EXPECT_TRUE(page->IsKindOf(wxCLASSINFO(wxWizardPageSimple)));

    auto* sizer = dynamic_cast<wxBoxSizer*>(page->GetSizer());
    ASSERT_NE(sizer, nullptr);
    EXPECT_EQ(sizer->GetOrientation(), wxVERTICAL);
    ASSERT_EQ(sizer->GetItemCount(), 2u);

    auto* text = dynamic_cast<wxStaticText*>(sizer->GetItem(size_t{0})->GetWindow());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text->GetLabel().utf8_str()), welcome);
    // Controls created without an explicit id get an automatic negative one, so a negative id
    // shows that no fixed id was chosen.
    EXPECT_LT(text->GetId(), 0) << "the text was given an id of its own";
    ExpectShape(sizer->GetItem(size_t{0}), {0, wxALL, 5});

    auto* button = dynamic_cast<wxButton*>(sizer->GetItem(size_t{1})->GetWindow());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetId(), FerruleWelcome::kRunFromCDId);
    // Pins the numeric value as well as the named constant, so a change to the constant is caught.
    EXPECT_EQ(button->GetId(), 10001);
    EXPECT_EQ(button->GetLabel(), "Run from CD");
    EXPECT_EQ(button->GetParent(), page);
    ExpectShape(sizer->GetItem(size_t{1}), {0, wxALL, 5});

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// Which texts of RunFromCD offer the button: lower-cased, exactly "true" or "1", nothing trimmed.
struct SwitchCase
{
    const char* name;
    // Only null marks the key as absent. An empty string is a separate case, with the key present
    // and empty.
    const char* value; // null: the key is absent
    // Whether the button is expected to be on the page.
    bool offered;
};

void PrintTo(const SwitchCase& c, std::ostream* out)
{
    *out << c.name;
}

class RunFromCDSwitchTest : public testing::TestWithParam<SwitchCase>
{
};

TEST_P(RunFromCDSwitchTest, OffersTheButtonOnlyWhenTheSwitchIsOn)
{
    const SwitchCase& c = GetParam();
    guitest::KeyValues keys = {{"WelcomeText", "Welcome."}};
    if (c.value != nullptr)
        keys.emplace_back("RunFromCD", c.value);
    TempMedium medium(keys);
    const FerruleWizard run = guitest::BuildWizard(medium);

    // Checks both the window and the sizer count: 2 items with the button, 1 without. A hidden or
    // detached button would not pass both.
    EXPECT_EQ(run.welcome->FindWindow(FerruleWelcome::kRunFromCDId) != nullptr, c.offered);
    EXPECT_EQ(run.welcome->GetSizer()->GetItemCount(), c.offered ? 2u : 1u);

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// "TRUE" and "True" are accepted, which shows the value is lower-cased. "yes", "on" and "0" are
// refused. " true" and "true " are refused, which shows nothing is trimmed.
INSTANTIATE_TEST_SUITE_P(
    Values, RunFromCDSwitchTest,
    testing::Values(SwitchCase{"true", "true", true}, SwitchCase{"TRUE", "TRUE", true},
                    SwitchCase{"True", "True", true}, SwitchCase{"one", "1", true},
                    SwitchCase{"yes", "yes", false}, SwitchCase{"zero", "0", false},
                    SwitchCase{"on", "on", false}, SwitchCase{"leading_blank", " true", false},
                    SwitchCase{"trailing_blank", "true ", false}, SwitchCase{"empty", "", false},
                    SwitchCase{"absent", nullptr, false}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// Run from CD starts the configured file in the medium's folder and ends the wizard: no
// completion message follows.
struct StartCase
{
    const char* name;
    // An empty string keeps the key present but empty. The case that uses it expects the file to
    // fall back to EXEPath.
    const char* launchScript; // null: the key is absent
    const char* exePath;
    // The path in the medium that the report's argv0 must name.
    const char* startedFile; // relative to the medium
};

void PrintTo(const StartCase& c, std::ostream* out)
{
    *out << c.name;
}

class RunFromCDStartTest : public testing::TestWithParam<StartCase>
{
};

TEST_P(RunFromCDStartTest, StartsTheFileAndEndsTheWizard)
{
    const StartCase& c = GetParam();
    guitest::KeyValues keys = {{"Caption", "Setup"}, {"WelcomeText", "Welcome."}, {"RunFromCD", "1"}};
    if (c.launchScript != nullptr)
        keys.emplace_back("LaunchScript", c.launchScript);
    keys.emplace_back("EXEPath", c.exePath);
    TempMedium medium(keys);
    const std::string report = medium.PathOf("report.txt");
    // Both files write the same report, so its argv0 field alone tells which one ran.
    medium.AddFile("bin/hello", guitest::ReportingProgram(report), 0755);
    // Mode 0644 leaves start.sh without the execute bit. The LaunchScript case still expects it to
    // be the file started.
    medium.AddFile("autorun/start.sh", guitest::ReportingProgram(report), 0644);

    const FerruleWizard run = guitest::BuildWizard(medium);
    const bool finished =
        RunWizardScript(run.wizard, run.welcome,
                        [&]
                        {
                            ASSERT_TRUE(PressButtonOf(run.welcome, FerruleWelcome::kRunFromCDId));
                            EXPECT_FALSE(run.wizard->IsModal()) << "the wizard is still open";
                        });
    EXPECT_FALSE(finished);
    // Run from CD ends the wizard with wxID_CANCEL, so the run counts as not finished and
    // FinishFerruleRun must show nothing.
    EXPECT_EQ(run.wizard->GetReturnCode(), wxID_CANCEL);
    FinishFerruleRun(run, finished); // an unexpected completion message fails the test
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);

    // The program is started apart from the test, so the report is polled for rather than read at
    // once.
    ASSERT_TRUE(guitest::WaitFor([&] { return access(report.c_str(), F_OK) == 0; })) << "nothing was started";
    auto fields = guitest::ReadReport(report);
    // The configured backslashes become slashes. For example, "bin\\hello" must start
    // medium/bin/hello.
    EXPECT_EQ(fields["argv0"], medium.PathOf(c.startedFile));
    // The started program must run with the medium's folder as its working directory.
    EXPECT_EQ(fields["cwd"], medium.Path());
}

INSTANTIATE_TEST_SUITE_P(
    Files, RunFromCDStartTest,
    testing::Values(StartCase{"ExePathWithBackslashes", nullptr, "bin\\hello", "bin/hello"},
                    StartCase{"EmptyLaunchScriptFallsBackToExePath", "", "bin\\hello", "bin/hello"},
                    StartCase{"LaunchScriptWithoutExecuteBitWins", "autorun\\start.sh", "bin\\missing",
                              "autorun/start.sh"}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// When the file cannot be started the user learns which file and why, and can still install.
TEST(RunFromCDTest, AFailedStartShowsTheErrorAndKeepsTheWizardOpen)
{
    // Mixed-case "True" turns the switch on, and EXEPath names a file that is not on the medium.
    TempMedium medium({{"WelcomeText", "Welcome."}, {"RunFromCD", "True"}, {"EXEPath", "bin\\missing"}});
    const FerruleWizard run = guitest::BuildWizard(medium);
    const std::string expected =
        "Cannot open " + medium.PathOf("bin/missing") + ": No such file or directory";

    const bool finished = RunWizardScript(run.wizard, run.welcome,
                                          [&]
                                          {
                                              ExpectRunFromCDRefused(run, expected);
                                              // After the refusal, Forward still leads to the
                                              // licence page, so installing remains possible.
                                              ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
                                              EXPECT_EQ(run.wizard->GetCurrentPage(), run.license);
                                          });
    EXPECT_FALSE(finished);
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// A launch file that leads out of the medium is refused before anything is started: the box names
// the value and the reason, and the wizard stays open. (One case a process: the configuration is
// process-wide.)
enum class WayOut
{
    DotDotLevel,
    LinkOut
};

void PrintTo(WayOut way, std::ostream* out)
{
    *out << (way == WayOut::DotDotLevel ? "a \"..\" level" : "a link out");
}

class RunFromCDRefusalTest : public testing::TestWithParam<WayOut>
{
};

TEST_P(RunFromCDRefusalTest, AFileOutsideTheMediumIsRefusedAndNothingStarts)
{
    // The probe sits outside the medium. It writes report.txt only if something starts it.
    test_support::TempFolder outside;
    const std::string report = outside / "report.txt";
    test_support::WriteFile(outside / "probe", guitest::ReportingProgram(report), 0755);
    std::string launchScript = "bin\\tool";
    // The default case is a link: bin\tool names a symbolic link made below that points at the
    // probe.
    std::string reason = "the symbolic link 'bin/tool' leads out of the medium";
    if (GetParam() == WayOut::DotDotLevel)
    {
        // As many ".." as reach the root from any temporary folder, then the probe's own path.
        launchScript.clear();
        // A path such as "/tmp/abc" turns into 32 copies of "..\\", then "tmp\\abc\\probe". The
        // leading slash is dropped by substr(1), and each slash becomes a backslash.
        for (int level = 0; level < 32; ++level)
            launchScript += "..\\";
        for (char c : outside.Path().substr(1))
            launchScript += c == '/' ? '\\' : c;
        launchScript += "\\probe";
        reason = "it holds a \"..\" level";
    }
    TempMedium medium({{"Caption", "Setup"},
                       {"WelcomeText", "Welcome."},
                       {"RunFromCD", "1"},
                       {"LaunchScript", launchScript},
                       {"EXEPath", "bin\\hello"}});
    // If the refused value fell back to EXEPath, bin/hello would write hello.txt, so the check at
    // the end would catch that start too.
    medium.AddFile("bin/hello", guitest::ReportingProgram(medium.PathOf("hello.txt")), 0755);
    // The link is made in both cases, but only the link case names it in LaunchScript.
    ASSERT_EQ(symlink((outside / "probe").c_str(), medium.PathOf("bin/tool").c_str()), 0);
    // The box quotes the value exactly as configured, backslashes included, then gives the reason
    // and the rule.
    const std::string expected = "Run from CD cannot start '" + launchScript + "': " + reason +
                                 ", and Run from CD starts only what lies below the medium's folder.";

    const FerruleWizard run = guitest::BuildWizard(medium);
    const bool finished =
        RunWizardScript(run.wizard, run.welcome, [&] { ExpectRunFromCDRefused(run, expected); });
    EXPECT_FALSE(finished);
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
    // A program started would have written its report by now.
    EXPECT_FALSE(guitest::WaitFor(
        [&] {
            // Either report counts as a start: the probe's if it was reached, or hello's if
            // EXEPath was used instead.
            return access(report.c_str(), F_OK) == 0 || access(medium.PathOf("hello.txt").c_str(), F_OK) == 0;
        },
        2000))
        << "a program was started";
}

// The suite names are fixed strings, so each case gets a stable test name.
INSTANTIATE_TEST_SUITE_P(Ways, RunFromCDRefusalTest, testing::Values(WayOut::DotDotLevel, WayOut::LinkOut),
                         [](const testing::TestParamInfo<WayOut>& info)
                         { return info.param == WayOut::DotDotLevel ? "DotDotLevel" : "LinkOut"; });
