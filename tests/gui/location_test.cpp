// The location page: its layout, the default destination, the options and the flags they pass,
// the destination check with its question and errors, Back, Browse, and the one installation of
// a process.
#include "tests/gui/gui_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include <gtk/gtk.h>

#include "app/ferrule_app.h"
#include "pages/license.h"
#include "pages/location.h"
#include "pages/welcome.h"

using guitest::Exists;
using guitest::GoToLocationPage;
using guitest::InstallSandbox;
using guitest::PressButtonOf;
using guitest::RunWizardScript;
using guitest::TempMedium;

namespace
{
// The location page's ids: Browse 100, the field 101, and 102 shared by both check boxes, which
// therefore must be found by label instead.
constexpr int kBrowseId = 100;
constexpr int kDestinationId = 101;
constexpr int kOptionId = 102;

const char* const kDesktopLabel = "Create desktop shortcut?";
const char* const kLaunchLabel = "Launch after installed?";

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str().data());
}

wxString FromUtf8(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// Null when the page has no window with that id or the window is not a wxTextCtrl; FindWindow
// searches every descendant of the page.
wxTextCtrl* DestinationField(const FerruleLocation* page)
{
    return dynamic_cast<wxTextCtrl*>(page->FindWindow(kDestinationId));
}

// The option check boxes in the order they were made (both have the same id).
std::vector<wxCheckBox*> Options(const FerruleLocation* page)
{
    std::vector<wxCheckBox*> options;
    for (wxWindow* child : page->GetChildren())
    {
        if (auto* box = dynamic_cast<wxCheckBox*>(child))
            options.push_back(box);
    }
    return options;
}

// The first check box whose label is exactly `label`, or null when that option is not offered.
wxCheckBox* OptionLabelled(const FerruleLocation* page, const char* label)
{
    for (wxCheckBox* box : Options(page))
    {
        if (box->GetLabel() == label)
            return box;
    }
    return nullptr;
}

// Puts `text` into the destination field the way typing does (with the change event).
void TypeDestination(const FerruleWizard& run, const std::string& text)
{
    wxTextCtrl* field = DestinationField(run.location);
    ASSERT_NE(field, nullptr);
    // SetValue, unlike ChangeValue, sends the text-change event, as typing does. ASSERT_NE in a
    // void helper only returns from it, and the caller goes on.
    field->SetValue(FromUtf8(text));
}

ExpectMessageBox CreateQuestion(int answer)
{
    // The caption is "Ferrule", unlike the "Error" caption of the error box.
    return ExpectMessageBox("Directory does not exist. Would you like to create it?", "Ferrule",
                            wxYES_NO | wxICON_QUESTION, answer);
}

ExpectMessageBox InvalidDestination()
{
    return ExpectMessageBox("Please choose a valid destination.", "Error", wxOK | wxICON_ERROR, wxOK);
}

// A medium with a program that records where it was started from, an uninstaller and a document.
// Without `withProgram` the medium's program is no program (neither ELF nor "#!"): it is installed,
// but a start that is asked for then fails, and the installation reports it in a box that no test
// expects.
guitest::KeyValues InstallKeys(guitest::KeyValues extra)
{
    // EXEPath "bin\\demo" names the medium's bin/demo that AddMediumFiles writes, and ShortcutPath
    // "Vendor\\Demo" becomes the menu folder Vendor/Demo that ExpectInstalled reads.
    guitest::KeyValues keys = {
        {"Caption", "Demo Setup"},       {"WelcomeText", "Welcome."}, {"LicenseText", "Terms."},
        {"LocationText", "Where to?"},   {"AppName", "Demo"},         {"EXEPath", "bin\\demo"},
        {"ShortcutPath", "Vendor\\Demo"}};
    // The extra keys follow the base ones, so config.xml lists them last.
    keys.insert(keys.end(), extra.begin(), extra.end());
    return keys;
}

void AddMediumFiles(const TempMedium& medium, const InstallSandbox& sandbox, bool withProgram = true)
{
    // Mode 0755 makes both scripts executable on the medium; the report lands in the sandbox,
    // outside the medium and the install base.
    medium.AddFile("bin/demo",
                   withProgram ? guitest::ReportingProgram(sandbox.PathOf("report.txt")) : "not a program\n",
                   0755);
    medium.AddFile("uninstall", "#!/bin/sh\nexit 0\n", 0755);
    medium.AddFile("docs/readme.txt", "Read me.\n");
}

// A file that cannot be opened reads as an empty string, so a missing file fails the comparisons
// that use it.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info;
    // A regular file that this process may execute: a folder, or a copy that lost its execute bit,
    // fails.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The medium's files below `target`, and the program and uninstaller entries in the menu folders.
void ExpectInstalled(const std::string& target, const InstallSandbox& sandbox)
{
    EXPECT_TRUE(IsExecutableFile(target + "/bin/demo")) << target;
    EXPECT_TRUE(IsExecutableFile(target + "/uninstall")) << target;
    EXPECT_EQ(ReadWholeFile(target + "/docs/readme.txt"), "Read me.\n") << target;
    EXPECT_TRUE(Exists(target + "/config.xml")) << target;

    // Only root writes the system menu too, so that folder is checked only when the effective user
    // id is 0.
    std::vector<std::string> menus = {sandbox.UserMenu()};
    if (geteuid() == 0)
        menus.push_back(sandbox.SystemMenu());
    for (const std::string& menu : menus)
    {
        SCOPED_TRACE(menu);
        const std::string entry = ReadWholeFile(menu + "/Vendor/Demo/Demo.desktop");
        // The newlines on both sides make the TryExec line match whole, so a longer or shorter
        // path does not count.
        EXPECT_NE(entry.find("\nTryExec=" + target + "/bin/demo\n"), std::string::npos) << entry;
        EXPECT_TRUE(Exists(menu + "/Vendor/Demo/Uninstall.desktop"));
    }
}

// Nothing of an installation: no menu entries, and an empty install base.
void ExpectNothingInstalled(const InstallSandbox& sandbox)
{
    // The user menu folder is not made beforehand, so any menu entry would have created it.
    EXPECT_FALSE(Exists(sandbox.UserMenu())) << "menu entries were written";
    EXPECT_TRUE(guitest::FolderEntries(sandbox.ProgramFiles()).empty()) << "the install base is not empty";
}

template <typename Case> std::string CaseName(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}
} // namespace

TEST(LocationPageTest, ShowsTheTextTheFieldBrowseAndBothOptions)
{
    InstallSandbox sandbox;
    // A non-ASCII letter and a line break that must reach the label unchanged.
    const std::string text = "Choose where Démo Suite goes.\nIt needs 2 MB.";
    TempMedium medium(
        {{"LocationText", text}, {"AllowDesktopShortcut", "true"}, {"AllowLaunchOnInstalled", "true"}});
    const FerruleWizard run = guitest::BuildWizard(medium);
    FerruleLocation* page = run.location;

    auto* sizer = dynamic_cast<wxBoxSizer*>(page->GetSizer());
    ASSERT_NE(sizer, nullptr);
    EXPECT_EQ(sizer->GetOrientation(), wxVERTICAL);
    ASSERT_EQ(sizer->GetItemCount(), 4u);
    auto* row = dynamic_cast<wxBoxSizer*>(sizer->GetItem(size_t{1})->GetSizer());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->GetOrientation(), wxHORIZONTAL);
    ASSERT_EQ(row->GetItemCount(), 2u);

    // Expected layout values: only the destination field grows (proportion 1) to take the row's
    // spare width, and the row has no border since its items carry their own.
    const struct
    {
        const char* name;
        const wxSizerItem* item;
        int proportion;
        int flags;
        int border;
    } items[] = {
        {"text", sizer->GetItem(size_t{0}), 0, wxALL, 5},
        {"row", sizer->GetItem(size_t{1}), 0, wxEXPAND | wxALL, 0},
        {"desktop option", sizer->GetItem(size_t{2}), 0, wxALL, 5},
        {"launch option", sizer->GetItem(size_t{3}), 0, wxALL, 5},
        {"destination field", row->GetItem(size_t{0}), 1, wxALL, 5},
        {"Browse", row->GetItem(size_t{1}), 0, wxALL | wxALIGN_CENTER_VERTICAL, 5},
    };
    for (const auto& item : items)
    {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(item.item->GetProportion(), item.proportion);
        EXPECT_EQ(item.item->GetFlag(), item.flags);
        EXPECT_EQ(item.item->GetBorder(), item.border);
        EXPECT_EQ(item.item->GetUserData(), nullptr);
    }

    auto* label = dynamic_cast<wxStaticText*>(sizer->GetItem(size_t{0})->GetWindow());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Utf8(label->GetLabel()), text);
    EXPECT_LT(label->GetId(), 0) << "the text was given an id of its own";

    auto* field = dynamic_cast<wxTextCtrl*>(row->GetItem(size_t{0})->GetWindow());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetId(), kDestinationId);
    EXPECT_FALSE(field->IsMultiLine());
    EXPECT_TRUE(field->IsEditable());

    auto* browse = dynamic_cast<wxButton*>(row->GetItem(size_t{1})->GetWindow());
    ASSERT_NE(browse, nullptr);
    EXPECT_EQ(browse->GetId(), kBrowseId);
    EXPECT_EQ(browse->GetLabel(), "Browse...");

    const wxWindow* const options[] = {sizer->GetItem(size_t{2})->GetWindow(),
                                       sizer->GetItem(size_t{3})->GetWindow()};
    const char* const labels[] = {kDesktopLabel, kLaunchLabel};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(labels[i]);
        auto* box = dynamic_cast<const wxCheckBox*>(options[i]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetId(), kOptionId);
        EXPECT_EQ(box->GetLabel(), labels[i]);
        // wxALIGN_RIGHT on a check box puts its label on the left of the box.
        EXPECT_TRUE(box->HasFlag(wxALIGN_RIGHT)) << "the label does not stand left of the box";
        // Every offered option starts checked.
        EXPECT_TRUE(box->GetValue()) << "not checked at the start";
    }

    // The keyboard order follows creation: text, field, Browse, the options.
    const wxWindowList& children = page->GetChildren();
    // Five children: text, field, Browse and the two options; no other window is made.
    ASSERT_EQ(children.size(), 5u);
    EXPECT_EQ(children[0], label);
    EXPECT_EQ(children[1], field);
    EXPECT_EQ(children[2], browse);
    EXPECT_EQ(children[3], options[0]);
    EXPECT_EQ(children[4], options[1]);

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// The field starts as the install base, "/", and DefaultProgramPath with its backslashes turned
// into "/".
struct DefaultCase
{
    const char* name;
    const char* programPath; // null: DefaultProgramPath is absent
    bool installBaseSet;     // false: FERRULE_PROGRAM_FILES is empty, so the platform's own base is used
    // Appended to the base; empty means the field holds the base itself, with no trailing "/".
    std::string expectedBelowBase;
};

void PrintTo(const DefaultCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocationDefaultTest : public testing::TestWithParam<DefaultCase>
{
};

TEST_P(LocationDefaultTest, StartsWithTheInstallBaseAndTheProgramPath)
{
    const DefaultCase& c = GetParam();
    InstallSandbox sandbox;
    std::string base = sandbox.ProgramFiles();
    if (!c.installBaseSet)
    {
        // An empty FERRULE_PROGRAM_FILES counts as unset; the sandbox's destructor restores the
        // variable.
        setenv("FERRULE_PROGRAM_FILES", "", 1);
        // Root installs below /opt, an ordinary user into the data folder.
        base = geteuid() == 0 ? "/opt" : sandbox.PathOf("home/.local/share");
    }
    guitest::KeyValues keys = {{"LocationText", "Where to?"}};
    if (c.programPath != nullptr)
        keys.emplace_back("DefaultProgramPath", c.programPath);
    TempMedium medium(keys);
    const FerruleWizard run = guitest::BuildWizard(medium);

    ASSERT_NE(DestinationField(run.location), nullptr);
    EXPECT_EQ(Utf8(DestinationField(run.location)->GetValue()), base + c.expectedBelowBase);
    // The field's starting text and DefaultDestination must be the same string.
    EXPECT_EQ(Utf8(run.location->DefaultDestination()), base + c.expectedBelowBase);

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// With the base /sb/programs, "Demo" gives /sb/programs/Demo, an absent key gives /sb/programs/
// with the "/" left on, and any ".." gives /sb/programs alone.
INSTANTIATE_TEST_SUITE_P(Paths, LocationDefaultTest,
                         testing::Values(DefaultCase{"OneLevel", "Demo", true, "/Demo"},
                                         DefaultCase{"BackslashesBecomeSlashes", "Vendor\\Démo Suite\\2.0",
                                                     true, "/Vendor/Démo Suite/2.0"},
                                         DefaultCase{"Absent", nullptr, true, "/"},
                                         // A ".." would offer a folder out of the base, such as
                                         // ~/.local/share/../../.config for an AppName "autostart".
                                         DefaultCase{"ClimbingOutGivesTheBase", "..\\..\\.config", true, ""},
                                         DefaultCase{"ClimbingInTheMiddle", "Vendor/../../etc", true, ""},
                                         DefaultCase{"EmptyInstallBaseVariable", "Vendor\\Demo", false,
                                                     "/Vendor/Demo"}),
                         CaseName<DefaultCase>);

// Which texts offer an option: lower-cased, exactly "true" or "1", nothing trimmed. An offered
// option starts checked.
struct OfferCase
{
    const char* name;
    const char* desktop; // null: the key is absent
    const char* launch;
    bool desktopOffered;
    bool launchOffered;
};

void PrintTo(const OfferCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocationOptionsTest : public testing::TestWithParam<OfferCase>
{
};

TEST_P(LocationOptionsTest, OfferedByTheSwitchRuleAndChecked)
{
    const OfferCase& c = GetParam();
    InstallSandbox sandbox;
    guitest::KeyValues keys = {{"LocationText", "Where to?"}};
    if (c.desktop != nullptr)
        keys.emplace_back("AllowDesktopShortcut", c.desktop);
    if (c.launch != nullptr)
        keys.emplace_back("AllowLaunchOnInstalled", c.launch);
    TempMedium medium(keys);
    const FerruleWizard run = guitest::BuildWizard(medium);

    const std::vector<wxCheckBox*> options = Options(run.location);
    // One check box for each offered option, none for the others.
    EXPECT_EQ(options.size(), size_t{c.desktopOffered} + size_t{c.launchOffered});
    // The text and the row are always there; each offered option adds one sizer item.
    EXPECT_EQ(run.location->GetSizer()->GetItemCount(), 2u + options.size());
    const wxCheckBox* desktop = OptionLabelled(run.location, kDesktopLabel);
    const wxCheckBox* launch = OptionLabelled(run.location, kLaunchLabel);
    EXPECT_EQ(desktop != nullptr, c.desktopOffered) << "the desktop option";
    EXPECT_EQ(launch != nullptr, c.launchOffered) << "the launch option";
    for (const wxCheckBox* box : options)
    {
        SCOPED_TRACE(Utf8(box->GetLabel()));
        EXPECT_EQ(box->GetId(), kOptionId);
        EXPECT_TRUE(box->GetValue()) << "not checked at the start";
    }
    // The launch flag reads true exactly when the launch option is offered, since an offered
    // option starts checked.
    EXPECT_EQ(run.location->IsLaunchChecked(), c.launchOffered);

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// "TRUE" and "True" are lower-cased to "true" and offered; "yes", " true" with its blank, "0", an
// empty value and an absent key are not.
INSTANTIATE_TEST_SUITE_P(Values, LocationOptionsTest,
                         testing::Values(OfferCase{"TRUE_and_1", "TRUE", "1", true, true},
                                         OfferCase{"1_and_True", "1", "True", true, true},
                                         OfferCase{"yes_and_absent", "yes", nullptr, false, false},
                                         OfferCase{"absent_and_yes", nullptr, "yes", false, false},
                                         OfferCase{"blank_true_and_0", " true", "0", false, false},
                                         OfferCase{"TRUE_and_empty", "TRUE", "", true, false}),
                         CaseName<OfferCase>);

// The two flags that reach the installation, seen through their effects: the desktop entry in the
// user's desktop folder, and the installed program started in its own folder. Where no start is
// expected the medium's program cannot be started, so that a start would fail and show the box of
// an incomplete installation, which fails the test.
struct FlagsCase
{
    const char* name;
    const char* desktop; // null: the key is absent
    const char* launch;
    bool uncheckDesktop;
    bool uncheckLaunch;
    // Whether the desktop entry must exist afterwards, and whether the installed program must have
    // been started.
    bool desktopEntry;
    bool started;
};

void PrintTo(const FlagsCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocationFlagsTest : public testing::TestWithParam<FlagsCase>
{
};

TEST_P(LocationFlagsTest, PassesTheOptionsToTheInstallation)
{
    const FlagsCase& c = GetParam();
    InstallSandbox sandbox;
    guitest::KeyValues extra;
    if (c.desktop != nullptr)
        extra.emplace_back("AllowDesktopShortcut", c.desktop);
    if (c.launch != nullptr)
        extra.emplace_back("AllowLaunchOnInstalled", c.launch);
    TempMedium medium(InstallKeys(extra));
    // A real program only where a start is expected; elsewhere a start would fail and show a box
    // that fails the test.
    AddMediumFiles(medium, sandbox, c.started);
    const FerruleWizard run = guitest::BuildWizard(medium);

    const auto script = [&]
    {
        ASSERT_TRUE(GoToLocationPage(run));
        TypeDestination(run, sandbox.ProgramFiles()); // exists: no question
        if (c.uncheckDesktop)
        {
            ASSERT_NE(OptionLabelled(run.location, kDesktopLabel), nullptr);
            OptionLabelled(run.location, kDesktopLabel)->SetValue(false);
        }
        if (c.uncheckLaunch)
        {
            ASSERT_NE(OptionLabelled(run.location, kLaunchLabel), nullptr);
            OptionLabelled(run.location, kLaunchLabel)->SetValue(false);
        }
        // Next on the last page finishes the wizard and runs the installation.
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
        EXPECT_FALSE(run.wizard->IsModal()) << "the wizard did not finish";
    };
    // True because the wizard finished rather than being cancelled.
    EXPECT_TRUE(RunWizardScript(run.wizard, run.welcome, script));
    // The launch flag after the run matches whether a start was expected: false when unchecked or
    // not offered.
    EXPECT_EQ(run.location->IsLaunchChecked(), c.started);
    EXPECT_EQ(RunExitStatus(), 0);

    // The installation goes into the destination plus AppName, here "Demo".
    const std::string target = sandbox.ProgramFiles() + "/Demo";
    EXPECT_TRUE(IsExecutableFile(target + "/uninstall")) << "nothing was installed";
    const std::string desktopEntry = sandbox.Desktop() + "/Demo.desktop";
    EXPECT_EQ(Exists(desktopEntry), c.desktopEntry) << desktopEntry;
    if (c.desktopEntry)
    {
        EXPECT_NE(ReadWholeFile(desktopEntry).find("\nTryExec=" + target + "/bin/demo\n"), std::string::npos);
    }
    if (c.started)
    {
        const std::string report = sandbox.PathOf("report.txt");
        // The program runs on its own, so the test waits for its report; the report is renamed
        // into place, so its existence means it is complete.
        ASSERT_TRUE(guitest::WaitFor([&] { return Exists(report); })) << "the program was not started";
        auto fields = guitest::ReadReport(report);
        EXPECT_EQ(fields["argv0"], target + "/bin/demo");
        // The program was started with its own folder, bin, as working directory.
        EXPECT_EQ(fields["cwd"], target + "/bin");
    }

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// OnlyDesktopOffered has launch "yes", which is not offered, so nothing starts although nothing
// was unchecked.
INSTANTIATE_TEST_SUITE_P(
    Options, LocationFlagsTest,
    testing::Values(FlagsCase{"BothLeftChecked", "TRUE", "1", false, false, true, true},
                    FlagsCase{"BothUnchecked", "true", "True", true, true, false, false},
                    FlagsCase{"DesktopUnchecked", "1", "1", true, false, false, true},
                    FlagsCase{"LaunchUnchecked", "1", "1", false, true, true, false},
                    FlagsCase{"OnlyDesktopOffered", "TRUE", "yes", false, false, true, false},
                    FlagsCase{"OnlyLaunchOffered", nullptr, "1", false, false, false, true},
                    FlagsCase{"NeitherOffered", "yes", nullptr, false, false, false, false}),
    CaseName<FlagsCase>);

// Yes to the question makes every missing level, and the installation follows into the new folder.
TEST(LocationPageTest, AMissingDestinationAnsweredYesIsMadeThenInstalledInto)
{
    InstallSandbox sandbox;
    TempMedium medium(InstallKeys({}));
    AddMediumFiles(medium, sandbox);
    // Three missing levels, one of them with a blank and a non-ASCII letter, that Yes must all
    // create.
    const std::string destination = sandbox.ProgramFiles() + "/Vendor/Démo Suite/2.0";
    const FerruleWizard run = guitest::BuildWizard(medium);

    const auto script = [&]
    {
        ASSERT_TRUE(GoToLocationPage(run));
        TypeDestination(run, destination);
        wxTEST_DIALOG(PressButtonOf(run.wizard, wxID_FORWARD), CreateQuestion(wxYES));
        EXPECT_FALSE(run.wizard->IsModal()) << "the wizard did not finish";
    };
    EXPECT_TRUE(RunWizardScript(run.wizard, run.welcome, script));
    EXPECT_EQ(RunExitStatus(), 0);
    ExpectInstalled(destination + "/Demo", sandbox);
    // Only "Demo" below the destination: the files go into destination/AppName, not straight into
    // the destination.
    EXPECT_EQ(guitest::FolderEntries(destination), std::vector<std::string>{"Demo"});

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// No (or Escape) to the question keeps the user on the page with nothing made; a later Yes still
// installs, since a vetoed departure installs nothing.
struct DeclineCase
{
    const char* name;
    int answer;
};

void PrintTo(const DeclineCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocationDeclineTest : public testing::TestWithParam<DeclineCase>
{
};

TEST_P(LocationDeclineTest, VetoesAndMakesNothing)
{
    InstallSandbox sandbox;
    TempMedium medium(InstallKeys({}));
    AddMediumFiles(medium, sandbox);
    const std::string destination = sandbox.ProgramFiles() + "/Vendor/Demo";
    const FerruleWizard run = guitest::BuildWizard(medium);

    const auto script = [&]
    {
        ASSERT_TRUE(GoToLocationPage(run));
        TypeDestination(run, destination);
        // wxNO or wxCANCEL: both must keep the wizard on the page with the typed text and nothing
        // made.
        wxTEST_DIALOG(PressButtonOf(run.wizard, wxID_FORWARD), CreateQuestion(GetParam().answer));
        ASSERT_TRUE(run.wizard->IsModal()) << "the wizard ended";
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.location);
        EXPECT_EQ(Utf8(DestinationField(run.location)->GetValue()), destination) << "the field changed";
        ExpectNothingInstalled(sandbox);

        // The destination is still missing, so Next asks again; this time Yes creates it and
        // installs.
        wxTEST_DIALOG(PressButtonOf(run.wizard, wxID_FORWARD), CreateQuestion(wxYES));
        EXPECT_FALSE(run.wizard->IsModal()) << "the wizard did not finish";
    };
    EXPECT_TRUE(RunWizardScript(run.wizard, run.welcome, script));
    ExpectInstalled(destination + "/Demo", sandbox);

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, LocationDeclineTest,
                         testing::Values(DeclineCase{"No", wxNO}, DeclineCase{"Escape", wxCANCEL}),
                         CaseName<DeclineCase>);

// A destination that cannot be made: the error after the question, a veto, and no installation.
// Levels made before the failing one remain.
struct UncreatableCase
{
    const char* name;
    std::string belowBase;
    std::vector<std::string> baseAfterwards; // the entries of the install base afterwards
};

void PrintTo(const UncreatableCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocationUncreatableTest : public testing::TestWithParam<UncreatableCase>
{
};

TEST_P(LocationUncreatableTest, ShowsTheErrorAndVetoes)
{
    const UncreatableCase& c = GetParam();
    InstallSandbox sandbox;
    TempMedium medium(InstallKeys({}));
    AddMediumFiles(medium, sandbox);
    {
        // A regular file in the install base: the first case uses it as the destination and the
        // second as a parent folder.
        std::ofstream file(sandbox.ProgramFiles() + "/file.txt");
        file << "a regular file\n";
    }
    const std::string destination = sandbox.ProgramFiles() + c.belowBase;
    const FerruleWizard run = guitest::BuildWizard(medium);

    const auto script = [&]
    {
        ASSERT_TRUE(GoToLocationPage(run));
        TypeDestination(run, destination);
        // Two expectations in order: the question is answered Yes, then creating fails and the
        // error box follows.
        wxTEST_DIALOG(PressButtonOf(run.wizard, wxID_FORWARD), CreateQuestion(wxYES), InvalidDestination());
        ASSERT_TRUE(run.wizard->IsModal()) << "the wizard ended";
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.location);
    };
    // False: the wizard never finished and is cancelled after the script.
    EXPECT_FALSE(RunWizardScript(run.wizard, run.welcome, script));
    EXPECT_FALSE(Exists(sandbox.UserMenu())) << "the installation ran";
    // Exactly these entries remain in the base; for NameTooLong the "new" level made before the
    // failing one stays.
    EXPECT_EQ(guitest::FolderEntries(sandbox.ProgramFiles()), c.baseAfterwards);

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LocationUncreatableTest,
    testing::Values(UncreatableCase{"ARegularFile", "/file.txt", {"file.txt"}},
                    UncreatableCase{"BelowARegularFile", "/file.txt/Demo", {"file.txt"}},
                    UncreatableCase{"NameTooLong", "/new/" + std::string(300, 'x'), {"file.txt", "new"}}),
    CaseName<UncreatableCase>);

// An empty or relative destination would install at the root of the file system or below the
// medium: the error at once, no question, a veto, and nothing made anywhere.
struct UnusableCase
{
    const char* name;
    const char* text;
};

void PrintTo(const UnusableCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocationUnusableTest : public testing::TestWithParam<UnusableCase>
{
};

TEST_P(LocationUnusableTest, ShowsTheErrorWithoutTheQuestion)
{
    InstallSandbox sandbox;
    TempMedium medium(InstallKeys({}));
    AddMediumFiles(medium, sandbox);
    // Taken before the run, so the comparison afterwards shows anything made below the medium.
    const std::vector<std::string> mediumBefore = guitest::FolderEntries(medium.Path());
    // Recorded first, so a /Demo that was already there is not taken for an installation at the
    // root.
    const bool rootHadDemo = Exists("/Demo");
    const FerruleWizard run = guitest::BuildWizard(medium);

    const auto script = [&]
    {
        ASSERT_TRUE(GoToLocationPage(run));
        TypeDestination(run, GetParam().text);
        // Only the error box is expected, so the creation question appearing here would fail the
        // test as an unexpected dialog.
        wxTEST_DIALOG(PressButtonOf(run.wizard, wxID_FORWARD), InvalidDestination());
        ASSERT_TRUE(run.wizard->IsModal()) << "the wizard ended";
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.location);
        EXPECT_EQ(Utf8(DestinationField(run.location)->GetValue()), GetParam().text);
    };
    EXPECT_FALSE(RunWizardScript(run.wizard, run.welcome, script));
    EXPECT_EQ(guitest::FolderEntries(medium.Path()), mediumBefore) << "something was made below the medium";
    EXPECT_EQ(Exists("/Demo"), rootHadDemo) << "installed at the root of the file system";
    ExpectNothingInstalled(sandbox);

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// A leading blank is not trimmed, so " /tmp/..." is a relative path; "~" is not expanded either.
INSTANTIATE_TEST_SUITE_P(Texts, LocationUnusableTest,
                         testing::Values(UnusableCase{"Empty", ""}, UnusableCase{"Relative", "Programs/Demo"},
                                         UnusableCase{"DotRelative", "./Demo"},
                                         UnusableCase{"Tilde", "~/Programs"},
                                         UnusableCase{"LeadingBlank", " /tmp/ferrule-unused"}),
                         CaseName<UnusableCase>);

// Back leaves the page without any check, whatever the field holds.
struct BackCase
{
    const char* name;
    const char* text;
    bool belowInstallBase; // the text is appended to the install base
};

void PrintTo(const BackCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocationBackTest : public testing::TestWithParam<BackCase>
{
};

TEST_P(LocationBackTest, GoesBackWithoutACheck)
{
    InstallSandbox sandbox;
    TempMedium medium(InstallKeys({}));
    AddMediumFiles(medium, sandbox);
    const std::vector<std::string> mediumBefore = guitest::FolderEntries(medium.Path());
    const FerruleWizard run = guitest::BuildWizard(medium);

    const auto script = [&]
    {
        ASSERT_TRUE(GoToLocationPage(run));
        const BackCase& c = GetParam();
        // Only the "Missing" case goes below the install base, to a folder that does not exist;
        // the others are used as typed.
        TypeDestination(run, c.belowInstallBase ? sandbox.ProgramFiles() + c.text : std::string(c.text));
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_BACKWARD)); // an unexpected box fails the test
        ASSERT_TRUE(run.wizard->IsModal()) << "the wizard ended";
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.license);
    };
    EXPECT_FALSE(RunWizardScript(run.wizard, run.welcome, script));
    EXPECT_EQ(guitest::FolderEntries(medium.Path()), mediumBefore);
    ExpectNothingInstalled(sandbox);

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Texts, LocationBackTest,
                         testing::Values(BackCase{"Missing", "/Vendor/Demo", true},
                                         BackCase{"Empty", "", false},
                                         BackCase{"Relative", "Programs/Demo", false}),
                         CaseName<BackCase>);

// Browse: a folder picked in the chooser replaces the field's whole text, typed text included;
// a cancelled chooser leaves it as it was. The chooser never starts at the field's folder.
struct BrowseCase
{
    const char* name;
    bool choose;
};

void PrintTo(const BrowseCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocationBrowseTest : public testing::TestWithParam<BrowseCase>
{
};

TEST_P(LocationBrowseTest, PutsTheChosenFolderIntoTheField)
{
    InstallSandbox sandbox;
    TempMedium medium(InstallKeys({}));
    // A folder with a blank that is never created: the answered chooser only sets its path.
    const std::string chosen = sandbox.PathOf("chosen folder");
    const std::string typed = sandbox.ProgramFiles() + "/typed by hand";
    const FerruleWizard run = guitest::BuildWizard(medium);

    const auto script = [&]
    {
        ASSERT_TRUE(GoToLocationPage(run));
        TypeDestination(run, typed);
        // The chooser must have this message and the location page as parent; choosing replaces
        // the typed text, cancelling keeps it.
        wxTEST_DIALOG(PressButtonOf(run.location, kBrowseId),
                      ExpectDirDialog("Choose a directory", run.location,
                                      GetParam().choose ? FromUtf8(chosen) : wxString()));
        EXPECT_EQ(Utf8(DestinationField(run.location)->GetValue()), GetParam().choose ? chosen : typed);
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.location);
    };
    EXPECT_FALSE(RunWizardScript(run.wizard, run.welcome, script));

    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, LocationBrowseTest,
                         testing::Values(BrowseCase{"Chosen", true}, BrowseCase{"Cancelled", false}),
                         CaseName<BrowseCase>);

// The product runs one wizard per process, so only a second wizard in the same process can leave
// the page forward after an installation: it still checks and creates the destination, but
// installs nothing more and does not veto.
TEST(LocationPageTest, InstallsAtMostOncePerProcess)
{
    InstallSandbox sandbox;
    TempMedium medium(InstallKeys({}));
    AddMediumFiles(medium, sandbox);
    // Two different missing destinations, each answered Yes, one per wizard in the same process.
    const std::string first = sandbox.ProgramFiles() + "/first";
    const std::string second = sandbox.ProgramFiles() + "/second";

    for (const std::string& destination : {first, second})
    {
        SCOPED_TRACE(destination);
        const FerruleWizard run = guitest::BuildWizard(medium);
        const auto script = [&]
        {
            ASSERT_TRUE(GoToLocationPage(run));
            TypeDestination(run, destination);
            wxTEST_DIALOG(PressButtonOf(run.wizard, wxID_FORWARD), CreateQuestion(wxYES));
            EXPECT_FALSE(run.wizard->IsModal()) << "the wizard did not finish";
        };
        EXPECT_TRUE(RunWizardScript(run.wizard, run.welcome, script));
        // Not FinishFerruleRun: it releases the configuration, which the second wizard still needs.
        run.wizard->Destroy();
        ASSERT_EQ(guitest::FlushPendingDeletions(), 0u);
    }

    ExpectInstalled(first + "/Demo", sandbox);
    // The second wizard still creates its destination, but leaves it empty.
    EXPECT_TRUE(Exists(second)) << "the second destination was not made";
    EXPECT_TRUE(guitest::FolderEntries(second).empty()) << "the second departure installed again";
}

// The field shows the destination: a path of the usual length whole, in the field's own font, and
// of a longer one its end, the folder that the installation goes into.
TEST(LocationPageTest, TheFieldShowsATypicalDestinationWholeAndTheEndOfALongerOne)
{
    InstallSandbox sandbox;
    // A destination of about fifty characters that must fit the field whole at the field's font.
    const std::string typical = "/home/username/.local/share/Example Vendor Program";
    // With backslashes turned into "/" this default is far wider than the field, so the field must
    // show its end.
    const std::string longer = "Example Vendor\\A Program With A Rather Long Name\\Version 2026 Long-Term "
                               "Support Edition\\For Every Desktop\\Installed Here";
    TempMedium medium(InstallKeys({{"DefaultProgramPath", longer}}));
    AddMediumFiles(medium, sandbox);
    const FerruleWizard run = guitest::BuildWizard(medium);

    const auto script = [&]
    {
        ASSERT_TRUE(GoToLocationPage(run));
        wxTextCtrl* field = DestinationField(run.location);
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(GTK_IS_ENTRY(field->GetHandle()));
        GtkEntry* entry = GTK_ENTRY(field->GetHandle());
        // The room for text inside the entry, without its frame and padding, once it is drawn.
        GdkRectangle textArea{};
        // Yields and rereads the text area each time; the entry counts as drawn once it is mapped
        // and its text area is wider than 1 pixel.
        const auto drawn = [&]
        {
            wxYield();
            gtk_entry_get_text_area(entry, &textArea);
            return gtk_widget_get_mapped(GTK_WIDGET(entry)) && textArea.width > 1;
        };
        ASSERT_TRUE(guitest::WaitFor(drawn, 5000)) << "the field is not drawn";
        // GetTextExtent measures in the field's own font, so this compares the typical path's
        // width with the room for text.
        EXPECT_GE(textArea.width, field->GetTextExtent(typical).x)
            << "the field is " << field->GetSize().x << " pixels wide";

        // The entry has scrolled so that the end of the destination is in view.
        const int whole = field->GetTextExtent(field->GetValue()).x;
        // Fatal, since a value that fits would make the scroll check below prove nothing.
        ASSERT_GT(whole, textArea.width) << "the destination fits whole";
        int offset = 0;
        EXPECT_TRUE(guitest::WaitFor(
            [&]
            {
                drawn();
                g_object_get(entry, "scroll-offset", &offset, nullptr);
                // With a text 900 pixels wide and a text area of 400, the offset must reach at
                // least 500 for the last character to be in view.
                return offset > 0 && offset + textArea.width >= whole;
            },
            5000))
            << "the end of the destination is not in view: " << offset << " + " << textArea.width << " < "
            << whole;
        // The caret stands after the last character, which is what keeps the end in view.
        EXPECT_EQ(field->GetInsertionPoint(), field->GetLastPosition());
    };
    EXPECT_FALSE(RunWizardScript(run.wizard, run.welcome, script));
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// AppName and EXEPath that would make an installation that does not work are refused as the names
// that lead out are: one box naming the value, before the question about the missing destination,
// and the wizard stays; nothing is made or installed.
struct UnworkableCase
{
    const char* name;
    const char* appName;
    const char* exePath;
    std::string reason;
};

void PrintTo(const UnworkableCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocationUnworkableTest : public testing::TestWithParam<UnworkableCase>
{
};

TEST_P(LocationUnworkableTest, RefusesBeforeTheQuestion)
{
    const UnworkableCase& c = GetParam();
    InstallSandbox sandbox;
    guitest::KeyValues keys = InstallKeys({});
    // Replaces the values of AppName and EXEPath in place, keeping every other key and the order
    // of all of them.
    for (auto& [key, value] : keys)
        value = key == "AppName" ? c.appName : key == "EXEPath" ? c.exePath : value;
    TempMedium medium(keys);
    AddMediumFiles(medium, sandbox);
    // The destination does not exist, so the creation question would follow if the names passed;
    // only the error box is expected, so the refusal must come first.
    const std::string destination = sandbox.ProgramFiles() + "/Vendor";
    const FerruleWizard run = guitest::BuildWizard(medium);
    const auto script = [&]
    {
        ASSERT_TRUE(GoToLocationPage(run));
        TypeDestination(run, destination);
        wxTEST_DIALOG(PressButtonOf(run.wizard, wxID_FORWARD),
                      ExpectMessageBox(wxString::FromUTF8("The installation cannot start.\n\n" + c.reason),
                                       "Error", wxOK | wxICON_ERROR, wxOK));
        ASSERT_TRUE(run.wizard->IsModal()) << "the wizard ended";
        EXPECT_EQ(run.wizard->GetCurrentPage(), run.location);
    };
    EXPECT_FALSE(RunWizardScript(run.wizard, run.welcome, script));
    EXPECT_FALSE(Exists(destination)) << "the destination was made";
    ExpectNothingInstalled(sandbox);
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

// Each reason is the text after the fixed first line of the box; the case-sensitive one also names
// the medium's file that differs only in case.
INSTANTIATE_TEST_SUITE_P(
    Names, LocationUnworkableTest,
    testing::Values(
        UnworkableCase{"EmptyAppName", "", "bin\\demo",
                       "AppName is empty: the files are copied straight into the chosen folder, and the "
                       "menu entry has no name"},
        UnworkableCase{"EmptyExePath", "Demo", "",
                       "EXEPath is empty: the menu entries and \"Launch after installed?\" have no "
                       "program to start"},
        UnworkableCase{"ProgramNotThere", "Demo", "bin\\nothere",
                       "EXEPath 'bin\\nothere' is not on the medium: it holds no such file"},
        UnworkableCase{"AbsoluteProgram", "Demo", "/usr/bin/id",
                       "EXEPath '/usr/bin/id' is not on the medium: it holds no such file"},
        UnworkableCase{"ProgramInAnotherCase", "Demo", "Bin\\Demo",
                       "EXEPath 'Bin\\Demo' is not on the medium, which holds bin/demo: names are "
                       "case-sensitive here, so the letters' case must be the same"}),
    CaseName<UnworkableCase>);
