// The uninstaller's course with scripted dialogs: the question answered Yes and No, the progress,
// the final message, the refusal of records that are missing or would lead out of the installed
// folder, files of the user that stay with their folders, and a second run.
#include "uninstall/uninstall_flow.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "uninstall/removal.h"
#include "uninstall_support.h"

using test_support::Exists;
using test_support::WriteFile;
using uninstall_test::Installation;
using uninstall_test::ScriptedUi;

TEST(UninstallFlow, YesRemovesExactlyWhatWasInstalledAndSaysSo)
{
    Installation installation;
    ScriptedUi ui(true);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallComplete);

    EXPECT_EQ(ui.calls, (std::vector<std::string>{"ask", "begin", "progress", "end", "message"}));
    EXPECT_EQ(ui.askedTitle, "Uninstall Tool");
    EXPECT_EQ(ui.question, "Remove Tool and its shortcuts?");
    EXPECT_EQ(ui.progressTitle, "Uninstall Tool");
    EXPECT_EQ(ui.progressText, "Removing Tool...");
    // 2 files (not the uninstaller itself), 3 shortcuts, 2 + 2 folders, and T.
    EXPECT_EQ(ui.steps, 10u);
    std::vector<std::size_t> expectedSteps(10);
    for (std::size_t i = 0; i < expectedSteps.size(); ++i)
        expectedSteps[i] = i;
    EXPECT_EQ(ui.progressSteps, expectedSteps);
    EXPECT_EQ(ui.progressItems.front(), installation.target + "/bin/tool");
    EXPECT_EQ(ui.progressItems.back(), installation.target);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, UninstallUi::Kind::Information);
    EXPECT_EQ(ui.messages[0].title, "Uninstall Tool");
    EXPECT_EQ(ui.messages[0].text, "Tool has been removed.");

    // The folders that were there before the installation are all that is left.
    EXPECT_EQ(installation.Listing(), installation.before);
}

// The quiet command of the list of installed programs: no question, and the message written out.
TEST(UninstallFlow, QuietRunRemovesWithoutAskingAndWritesTheMessage)
{
    Installation installation;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    QuietUninstallUi ui(out);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallComplete);
    EXPECT_EQ(installation.Listing(), installation.before);
    std::rewind(out);
    char text[256] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, got), "Uninstall Tool: Tool has been removed.\n");
}

TEST(UninstallFlow, NoRemovesNothingAndShowsNoMessage)
{
    Installation installation;
    const std::vector<std::string> installed = installation.Listing();
    ScriptedUi ui(false);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallRefused);
    EXPECT_EQ(ui.calls, std::vector<std::string>{"ask"});
    EXPECT_EQ(installation.Listing(), installed);
}

TEST(UninstallFlow, RefusesAMissingOrUnusableRecordBeforeAskingOrRemoving)
{
    const struct
    {
        const char* what;
        std::string record;
        std::string text; ///< with {T} for the installed folder and {R} for the record's path
    } cases[] = {
        {"no record", "",
         "Cannot uninstall: {T} holds no record of an installation.\n\ncannot open {R}: No such file or "
         "directory"},
        {"a file that climbs out", "ferrule-manifest 1\napp Tool\nfile ../../victim\n",
         "Cannot uninstall: the record of the installation cannot be used.\n\n{R}: line 3: file: a '..' "
         "component, "
         "which would climb out of the installed folder\n\nNothing was removed."},
        {"an absolute file", "ferrule-manifest 1\napp Tool\nfile bin/tool\nfile /victim\n",
         "Cannot uninstall: the record of the installation cannot be used.\n\n{R}: line 4: file: an absolute "
         "path, "
         "where one relative to the installed folder belongs\n\nNothing was removed."},
        {"a newer format", "ferrule-manifest 7\napp Tool\n",
         "Cannot uninstall: the record of the installation cannot be used.\n\n{R}: line 1: version 7 of the "
         "record, "
         "which this program cannot read (it reads version 1)\n\nNothing was removed."},
        {"a folder in its place", "/",
         "Cannot uninstall: the record of the installation cannot be used.\n\ncannot "
         "read {R}: Is a directory\n\nNothing was removed."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Installation installation;
        WriteFile(installation.root / "victim", "not the installation's\n");
        ASSERT_EQ(unlink(installation.record.c_str()), 0);
        if (c.record == "/")
            ASSERT_EQ(mkdir(installation.record.c_str(), 0755), 0);
        else if (!c.record.empty())
            WriteFile(installation.record, c.record);
        const std::vector<std::string> installed = installation.Listing();

        ScriptedUi ui(true);
        EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallRefused);
        EXPECT_EQ(ui.calls, std::vector<std::string>{"message"});
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].kind, UninstallUi::Kind::Error);
        EXPECT_EQ(ui.messages[0].title, "Uninstall");
        std::string text = c.text;
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"{T}", installation.target}, {"{R}", installation.record}})
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), value);
        EXPECT_EQ(ui.messages[0].text, text);
        EXPECT_EQ(installation.Listing(), installed);
    }
}

TEST(UninstallFlow, FilesOfTheUserStayWithTheirFoldersAndASecondRunIsRefused)
{
    Installation installation;
    WriteFile(installation.target + "/bin/notes.txt", "mine\n");
    // Another application's entry in a menu folder that this installation made.
    WriteFile(installation.menu + "/Vendor/Other.desktop", "[Desktop Entry]\n");
    ScriptedUi ui(true);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallIncomplete);

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, UninstallUi::Kind::Warning);
    EXPECT_EQ(ui.messages[0].text, "Tool has been removed, except for what is listed here.\n\n"
                                   "Still there, with files that the installation did not put there:\n" +
                                       installation.target + "/bin still holds notes.txt\n" +
                                       installation.menu + "/Vendor still holds Other.desktop");
    // Only the user's file, the other entry, and the folders that hold them are left of it.
    std::vector<std::string> expected = installation.before;
    for (const char* path : {"programs/Tool/", "programs/Tool/bin/", "programs/Tool/bin/notes.txt",
                             "share/applications/Vendor/", "share/applications/Vendor/Other.desktop"})
        expected.push_back(path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installation.Listing(), expected);

    // The record went with the uninstaller: the same program put back finds nothing to do.
    WriteFile(installation.self, "the uninstaller, copied back\n", 0755);
    ScriptedUi again(true);
    EXPECT_EQ(RunUninstall(installation.self, again, installation.refresh), kUninstallRefused);
    EXPECT_EQ(again.calls, std::vector<std::string>{"message"});
    EXPECT_EQ(
        again.messages[0].text.rfind("Cannot uninstall: " + installation.target + " holds no record", 0), 0u);
    EXPECT_TRUE(Exists(installation.target + "/bin/notes.txt"));
}

TEST(UninstallFlow, LinksOutOfTheFolderAreNotFollowedAndTheRecordKeepsWhatIsLeft)
{
    Installation installation;
    // bin/ is now a link to a folder outside T that holds a file of the same name, and the desktop
    // entry a link to a file elsewhere: neither target may be touched.
    const std::string outside = installation.root / "outside";
    WriteFile(outside + "/tool", "not the installation's\n");
    WriteFile(outside + "/entry.desktop", "not the installation's\n");
    ASSERT_EQ(system(("rm -r '" + installation.target + "/bin'").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (installation.target + "/bin").c_str()), 0);
    const std::string desktopEntry = installation.desktop + "/Tool.desktop";
    ASSERT_EQ(unlink(desktopEntry.c_str()), 0);
    ASSERT_EQ(symlink((outside + "/entry.desktop").c_str(), desktopEntry.c_str()), 0);

    ScriptedUi ui(true);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallIncomplete);
    EXPECT_EQ(test_support::ReadFile(outside + "/tool"), "not the installation's\n");
    EXPECT_EQ(test_support::ReadFile(outside + "/entry.desktop"), "not the installation's\n");
    ASSERT_EQ(ui.messages.size(), 1u);
    const std::string& text = ui.messages[0].text;
    EXPECT_NE(text.find("Not removed:\n" + installation.target +
                        "/bin/tool: not removed: " + installation.target +
                        "/bin is a symbolic link, which is not followed out of the installed folder\n" +
                        desktopEntry + ": not removed: it is no longer a regular file"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(installation.target + "/bin: not removed: it is no longer a folder"),
              std::string::npos)
        << text;

    // The record now names what is left, and the uninstaller stays for another run.
    const ManifestRead left = ReadManifest(installation.record);
    ASSERT_TRUE(left.ok) << left.error;
    EXPECT_EQ(left.manifest.files, (std::vector<std::string>{"bin/tool", "uninstall"}));
    EXPECT_EQ(left.manifest.shortcuts, std::vector<std::string>{desktopEntry});
    EXPECT_EQ(left.manifest.folders, std::vector<std::string>{"bin"});
    EXPECT_TRUE(left.manifest.targetCreated);
    EXPECT_TRUE(Exists(installation.self));
    EXPECT_FALSE(Exists(installation.target + "/doc"));

    // Once the links are gone, a second run finishes the work.
    ASSERT_EQ(unlink((installation.target + "/bin").c_str()), 0);
    ASSERT_EQ(unlink(desktopEntry.c_str()), 0);
    ScriptedUi again(true);
    EXPECT_EQ(RunUninstall(installation.self, again, installation.refresh), kUninstallComplete);
    EXPECT_EQ(again.messages.at(0).text, "Tool has been removed.");
    std::vector<std::string> expected = installation.before;
    for (const char* path : {"outside/", "outside/entry.desktop", "outside/tool"})
        expected.push_back(path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installation.Listing(), expected);
}

TEST(UninstallFlow, LevelsOfADestinationThatTheInstallationMadeGoAfterTheInstalledFolder)
{
    const struct
    {
        const char* what;
        std::string spelling; ///< the destination as the record names it, below the root
    } cases[] = {
        {"as the uninstaller finds it", "programs"},
        {"typed through a link", "via-link/programs"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Installation installation;
        // The wizard made programs/ after its question; the uninstaller knows T by its real path.
        ASSERT_EQ(symlink(installation.root.Path().c_str(), (installation.root / "via-link").c_str()), 0);
        installation.manifest.outerFolders.push_back(installation.root / c.spelling);
        installation.manifest = NormalizeManifest(installation.manifest);
        installation.WriteRecord();
        ScriptedUi ui(true);
        EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallComplete);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, "Tool has been removed.");
        EXPECT_EQ(ui.progressItems.back(), installation.root / c.spelling);
        std::vector<std::string> expected = installation.before;
        expected.erase(std::find(expected.begin(), expected.end(), "programs/"));
        expected.push_back("via-link");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(installation.Listing(), expected);
    }
}
