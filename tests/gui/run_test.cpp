// The course of a run: the wizard's caption, the chain of pages, when the completion message is
// shown, and how a run with an incomplete installation ends.
#include "tests/gui/gui_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/textctrl.h>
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
constexpr int kDestinationId = 101;
const char* const kLaunchLabel = "Launch after installed?";

guitest::KeyValues RunKeys()
{
    return {{"Caption", kCaption},
            {"WelcomeText", "Welcome."},
            {"LicenseText", "Terms."},
            {"LocationText", "Where to?"},
            {"AppName", "Demo"}};
}
// Runs the wizard on `run` to the location page, types `destination` and presses Finish; true when
// the wizard finished.
bool InstallInto(const FerruleWizard& run, const std::string& destination)
{
    const auto script = [&]
    {
        ASSERT_TRUE(guitest::GoToLocationPage(run));
        auto* field = dynamic_cast<wxTextCtrl*>(run.location->FindWindow(kDestinationId));
        ASSERT_NE(field, nullptr);
        field->SetValue(wxString::FromUTF8(destination.c_str()));
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
    };
    return RunWizardScript(run.wizard, run.welcome, script);
}
} // namespace

TEST(WizardRunTest, TheWizardIsTitledWithTheCaption)
{
    TempMedium medium(RunKeys());
    const FerruleWizard run = guitest::BuildWizard(medium);
    EXPECT_EQ(std::string(run.wizard->GetTitle().utf8_str()), kCaption);
    EXPECT_EQ(run.wizard->GetParent(), nullptr);
    run.wizard->Destroy();
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

TEST(WizardRunTest, PagesAreChainedWelcomeLicenseLocation)
{
    TempMedium medium(RunKeys());
    const FerruleWizard run = guitest::BuildWizard(medium);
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
    const FerruleWizard run = guitest::BuildWizard(medium);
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

// On the location page the field names a folder that does not exist: Cancel sends no page
// change, so nothing is checked, made or installed.
TEST_P(CancelledRunTest, ShowsNoMessage)
{
    guitest::InstallSandbox sandbox;
    TempMedium medium(RunKeys());
    const FerruleWizard run = guitest::BuildWizard(medium);
    const wxWizardPage* const pages[] = {run.welcome, run.license, run.location};
    const int cancelOn = GetParam();
    const std::string missing = sandbox.ProgramFiles() + "/Vendor/Demo";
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
        if (run.wizard->GetCurrentPage() == run.location)
        {
            auto* field = dynamic_cast<wxTextCtrl*>(run.location->FindWindow(kDestinationId));
            ASSERT_NE(field, nullptr);
            field->SetValue(wxString::FromUTF8(missing.c_str()));
        }
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_CANCEL));
        EXPECT_FALSE(run.wizard->IsModal());
    };
    const bool finished = RunWizardScript(run.wizard, run.welcome, script);
    EXPECT_FALSE(finished);
    FinishFerruleRun(run, finished);
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
    EXPECT_EQ(RunExitStatus(), 0);
    EXPECT_TRUE(guitest::FolderEntries(sandbox.ProgramFiles()).empty()) << "something was made";
    EXPECT_FALSE(guitest::Exists(sandbox.UserMenu())) << "menu entries were written";
}

std::string PageName(const testing::TestParamInfo<int>& info)
{
    const char* const names[] = {"Welcome", "License", "Location"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(OnEveryPage, CancelledRunTest, testing::Values(0, 1, 2), PageName);

// After a real installation into an existing folder: the completion message appears only when the
// installed program is not being started, that is unless the launch option is offered and checked.
struct CompletionCase
{
    const char* name;
    const char* allowLaunch; // null: the key is absent
    bool uncheckLaunch;
    bool message;
};

void PrintTo(const CompletionCase& c, std::ostream* out)
{
    *out << c.name;
}

class CompletionMessageTest : public testing::TestWithParam<CompletionCase>
{
};

TEST_P(CompletionMessageTest, FollowsTheLaunchOption)
{
    const CompletionCase& c = GetParam();
    guitest::InstallSandbox sandbox;
    guitest::KeyValues keys = RunKeys();
    keys.emplace_back("EXEPath", "bin\\demo");
    if (c.allowLaunch != nullptr)
        keys.emplace_back("AllowLaunchOnInstalled", c.allowLaunch);
    TempMedium medium(keys);
    const std::string report = sandbox.PathOf("report.txt");
    medium.AddFile("bin/demo", guitest::ReportingProgram(report), 0755);
    medium.AddFile("uninstall", "#!/bin/sh\nexit 0\n", 0755);
    const FerruleWizard run = guitest::BuildWizard(medium);

    const auto script = [&]
    {
        ASSERT_TRUE(guitest::GoToLocationPage(run));
        auto* field = dynamic_cast<wxTextCtrl*>(run.location->FindWindow(kDestinationId));
        ASSERT_NE(field, nullptr);
        field->SetValue(wxString::FromUTF8(sandbox.ProgramFiles().c_str()));
        if (c.uncheckLaunch)
        {
            auto* launch = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByLabel(kLaunchLabel, run.location));
            ASSERT_NE(launch, nullptr);
            launch->SetValue(false);
        }
        ASSERT_TRUE(PressButtonOf(run.wizard, wxID_FORWARD));
    };
    const bool finished = RunWizardScript(run.wizard, run.welcome, script);
    ASSERT_TRUE(finished);
    EXPECT_EQ(run.location->IsLaunchChecked(), !c.message);
    EXPECT_EQ(RunExitStatus(), 0);

    if (c.message)
    {
        wxTEST_DIALOG(FinishFerruleRun(run, finished),
                      ExpectMessageBox("The installation has been successfully completed.",
                                       wxString::FromUTF8(kCaption), wxOK | wxICON_INFORMATION, wxOK));
    }
    else
    {
        FinishFerruleRun(run, finished); // an unexpected completion message fails the test
        EXPECT_TRUE(guitest::WaitFor([&] { return guitest::Exists(report); }))
            << "the program was not started";
    }
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(LaunchOption, CompletionMessageTest,
                         testing::Values(CompletionCase{"OfferedAndChecked", "1", false, false},
                                         CompletionCase{"OfferedAndUnchecked", "TRUE", true, true},
                                         CompletionCase{"NotOffered", nullptr, false, true},
                                         CompletionCase{"NotOfferedByYes", "yes", false, true}),
                         [](const testing::TestParamInfo<CompletionCase>& info)
                         { return std::string(info.param.name); });

// A file whose target name is taken by a folder that is not empty cannot be copied, whoever runs
// the installer. The page reports it in one box, the run's exit status becomes 1, and no
// completion message follows; every other step is still done.
TEST(WizardRunTest, AnIncompleteInstallationIsReportedAndNotCalledSuccessful)
{
    guitest::InstallSandbox sandbox;
    guitest::KeyValues keys = RunKeys();
    keys.emplace_back("EXEPath", "bin\\demo");
    keys.emplace_back("ShortcutPath", "Demo");
    TempMedium medium(keys);
    medium.AddFile("bin/demo", "#!/bin/sh\nexit 0\n", 0755);
    medium.AddFile("readme.txt", "Read me.\n");
    const std::string target = sandbox.ProgramFiles() + "/Demo";
    std::filesystem::create_directories(target + "/readme.txt/notes");
    const FerruleWizard run = guitest::BuildWizard(medium);

    wxString shown;
    const auto script = [&]
    {
        ASSERT_TRUE(guitest::GoToLocationPage(run));
        auto* field = dynamic_cast<wxTextCtrl*>(run.location->FindWindow(kDestinationId));
        ASSERT_NE(field, nullptr);
        field->SetValue(wxString::FromUTF8(sandbox.ProgramFiles().c_str()));
        wxTEST_DIALOG(PressButtonOf(run.wizard, wxID_FORWARD),
                      ExpectMessageBox::StartingWith("The installation is incomplete.", "Error",
                                                     wxOK | wxICON_ERROR, wxOK, &shown));
        EXPECT_FALSE(run.wizard->IsModal()) << "the wizard did not finish";
    };
    const bool finished = RunWizardScript(run.wizard, run.welcome, script);
    EXPECT_TRUE(finished);
    const std::string text(shown.utf8_str().data());
    EXPECT_NE(text.find("1 file was not copied."), std::string::npos) << text;
    EXPECT_NE(text.find(medium.PathOf("readme.txt") + ": "), std::string::npos) << text;
    EXPECT_FALSE(run.location->IsInstallationComplete());

    FinishFerruleRun(run, finished); // an unexpected completion message fails the test
    EXPECT_EQ(RunExitStatus(), 1);
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
    EXPECT_EQ(access((target + "/bin/demo").c_str(), X_OK), 0) << "the other files were not installed";
    EXPECT_TRUE(guitest::Exists(sandbox.UserMenu() + "/Demo/Demo.desktop"))
        << "the menu entry was not written";
}

// A file of the user found where the medium's file goes is moved aside, and the end of the run
// says so: in the completion message, or in a box of its own when the program is started instead.
// Each case in its own process: a process installs once.
class KeptFilesMessageTest : public testing::TestWithParam<bool>
{
};

TEST_P(KeptFilesMessageTest, FilesMovedAsideAreToldOfAtTheEnd)
{
    const bool launch = GetParam();
    {
        guitest::InstallSandbox sandbox;
        guitest::KeyValues keys = RunKeys();
        keys.emplace_back("EXEPath", "bin\\demo");
        keys.emplace_back("AllowLaunchOnInstalled", launch ? "1" : "0");
        TempMedium medium(keys);
        const std::string report = sandbox.PathOf("report.txt");
        medium.AddFile("bin/demo", guitest::ReportingProgram(report), 0755);
        medium.AddFile("uninstall", "#!/bin/sh\nexit 0\n", 0755);
        medium.AddFile("LICENSE.txt", "The licence.\n");
        const std::string target = sandbox.ProgramFiles() + "/Demo";
        std::filesystem::create_directories(target);
        {
            std::ofstream mine(target + "/LICENSE.txt");
            mine << "My own licence.\n";
        }
        const FerruleWizard run = guitest::BuildWizard(medium);
        const bool finished = InstallInto(run, sandbox.ProgramFiles());
        ASSERT_TRUE(finished);
        EXPECT_EQ(RunExitStatus(), 0);

        const std::string kept =
            "1 file that was already in " + target + " has been moved aside into " + target +
            "/.ferrule-kept, at the same place within it; the uninstaller puts it back.\n"
            "LICENSE.txt\n";
        const wxString expected =
            launch ? wxString::FromUTF8(kept)
                   : "The installation has been successfully completed.\n\n" + wxString::FromUTF8(kept);
        wxTEST_DIALOG(
            FinishFerruleRun(run, finished),
            ExpectMessageBox(expected, wxString::FromUTF8(kCaption), wxOK | wxICON_INFORMATION, wxOK));
        EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
        EXPECT_TRUE(guitest::Exists(target + "/.ferrule-kept/LICENSE.txt"));
        if (launch)
        {
            EXPECT_TRUE(guitest::WaitFor([&] { return guitest::Exists(report); }))
                << "the program was not started";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LaunchOption, KeptFilesMessageTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "Launched" : "NotLaunched"); });

// What the toolkit logs is shown in message boxes, one for each flush: a single message as it is,
// several in one box, the most recent first. (wx's own way of showing several, in a wx built
// without its log dialog, as the medium's is, reads a list it has emptied and crashes.)
TEST(WizardRunTest, WhatTheToolkitLogsIsShownInMessageBoxes)
{
    ShowLogInMessageBoxes();
    const wxString title = wxString::Format("%s Error", wxTheApp->GetAppDisplayName());
    wxLogError("can't open file 'installer.jpg' (error 2: No such file or directory)");
    wxTEST_DIALOG(wxLog::FlushActive(),
                  ExpectMessageBox("can't open file 'installer.jpg' (error 2: No such file or directory)",
                                   title, wxOK | wxICON_ERROR, wxOK));
    wxLogError("can't open file 'installer.jpg' (error 2: No such file or directory)");
    wxLogError("Failed to load image from file \"installer.jpg\".");
    wxTEST_DIALOG(wxLog::FlushActive(),
                  ExpectMessageBox("Failed to load image from file \"installer.jpg\".\n"
                                   "can't open file 'installer.jpg' (error 2: No such file or directory)",
                                   title, wxOK | wxICON_ERROR, wxOK));
}

// A medium without an uninstaller (or with its name cut to 8.3, "uninstal") installs without an
// Uninstall entry, and the completion message says that the installation has none.
TEST(WizardRunTest, AnInstallationWithoutAnUninstallerSaysSoAtTheEnd)
{
    guitest::InstallSandbox sandbox;
    guitest::KeyValues keys = RunKeys();
    keys.emplace_back("EXEPath", "bin\\demo");
    keys.emplace_back("ShortcutPath", "Vendor");
    TempMedium medium(keys);
    medium.AddFile("bin/demo", guitest::ReportingProgram(sandbox.PathOf("report.txt")), 0755);
    medium.AddFile("uninstal", "#!/bin/sh\nexit 0\n", 0755);
    const FerruleWizard run = guitest::BuildWizard(medium);
    const bool finished = InstallInto(run, sandbox.ProgramFiles());
    ASSERT_TRUE(finished);
    EXPECT_EQ(RunExitStatus(), 0);
    const std::string target = sandbox.ProgramFiles() + "/Demo";
    wxTEST_DIALOG(
        FinishFerruleRun(run, finished),
        ExpectMessageBox(wxString::FromUTF8("The installation has been successfully completed.\n\nThis "
                                            "installation has no uninstaller: the medium holds no "
                                            "program named \"uninstall\" at its top, so no Uninstall "
                                            "entry was written. To remove the program, delete " +
                                            target + " and its menu entries by hand.\n"),
                         wxString::FromUTF8(kCaption), wxOK | wxICON_INFORMATION, wxOK));
    EXPECT_EQ(guitest::FlushPendingDeletions(), 0u);
    EXPECT_TRUE(guitest::Exists(sandbox.UserMenu() + "/Vendor/Demo.desktop"));
    EXPECT_FALSE(guitest::Exists(sandbox.UserMenu() + "/Vendor/Uninstall.desktop"));
}

// A configuration that does not load is told in the installer's error box, and leaves no
// configuration in use, not even the one before; the load itself ends nothing (the installer's
// OnInit ends the process after it).
TEST(WizardRunTest, AConfigurationThatDoesNotLoadIsToldInTheErrorBoxAndLeavesNoneInUse)
{
    TempMedium sound(guitest::KeyValues{{"Caption", "Setup"}});
    ASSERT_TRUE(LoadRunConfiguration(sound.Path()));
    ASSERT_EQ(xmlConfig::Get("Caption"), "Setup");
    TempMedium broken(guitest::KeyValues{{"Caption", "Setup"}});
    broken.AddFile("config.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE config SYSTEM \"config.dtd\">\n"
                                 "<config><Caption>Setup</Captoin></config>\n");
    bool loaded = true;
    wxTEST_DIALOG(loaded = LoadRunConfiguration(broken.Path()),
                  ExpectMessageBox("Problem encountered loading config.xml\nApplication will now exit.",
                                   "Error", wxOK | wxCENTRE | wxICON_ERROR, wxOK));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(xmlConfig::Get("Caption"), "");
    EXPECT_FALSE(xmlConfig::Config().Loaded());
}
