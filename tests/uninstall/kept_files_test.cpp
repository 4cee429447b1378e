// Files of the user that an installation found in its way and kept aside in .ferrule-kept: the
// uninstaller puts them back where they were, never over something else, and tells which.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "uninstall/uninstall_flow.h"
#include "uninstall_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::WriteFile;
using uninstall_test::Installation;
using uninstall_test::ScriptedUi;

namespace
{
// An installation into a folder T that was there before and held the user's LICENSE.txt,
// doc/readme.txt and a file named like the uninstaller, each replaced by the installation's own.
struct InstallationOverFiles : Installation
{
    std::string kept = target + "/.ferrule-kept";

    InstallationOverFiles()
    {
        manifest.targetCreated = false;
        manifest.folders = {"bin"};
        manifest.files.push_back("LICENSE.txt");
        manifest.kept = {"LICENSE.txt", "doc/readme.txt", "uninstall"};
        WriteFile(target + "/LICENSE.txt", "the installation's licence\n");
        WriteFile(kept + "/LICENSE.txt", "my licence\n");
        WriteFile(kept + "/doc/readme.txt", "my readme\n");
        WriteFile(kept + "/uninstall", "my notes on uninstalling\n");
        manifest = NormalizeManifest(manifest);
        WriteRecord();
    }
};
} // namespace

TEST(KeptFiles, TheUsersFilesAreBackWhereTheInstallationFoundThem)
{
    InstallationOverFiles installation;
    ScriptedUi ui(true);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallComplete);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, UninstallUi::Kind::Information);
    const std::string& t = installation.target;
    EXPECT_EQ(ui.messages[0].text,
              "Tool has been removed.\n\n"
              "Your files that the installation had replaced are back in their places:\n" +
                  t + "/LICENSE.txt\n" + t + "/doc/readme.txt\n" + t + "/uninstall");
    // One step for each kept file.
    EXPECT_EQ(ui.steps, 12u);

    EXPECT_EQ(ReadFile(t + "/LICENSE.txt"), "my licence\n");
    EXPECT_EQ(ReadFile(t + "/doc/readme.txt"), "my readme\n");
    EXPECT_EQ(ReadFile(t + "/uninstall"), "my notes on uninstalling\n");
    // T was the user's folder: it stays with the user's files, and nothing else.
    std::vector<std::string> expected = installation.before;
    for (const char* path : {"programs/Tool/", "programs/Tool/LICENSE.txt", "programs/Tool/doc/",
                             "programs/Tool/doc/readme.txt", "programs/Tool/uninstall"})
        expected.push_back(path);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installation.Listing(), expected);
}

TEST(KeptFiles, AKeptFileIsNeverPutOverAnotherAndAMissingOneStopsNothing)
{
    InstallationOverFiles installation;
    const std::string& t = installation.target;
    // The user made a new busy.txt since; gone.txt was taken out of .ferrule-kept; and the kept
    // folder of linked/ is now a link to a folder outside T that holds a file of the same name.
    WriteFile(t + "/busy.txt", "made since\n");
    WriteFile(installation.kept + "/busy.txt", "kept\n");
    const std::string outside = installation.root / "outside";
    WriteFile(outside + "/x", "not the installation's\n");
    ASSERT_EQ(mkdir((t + "/linked").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), (installation.kept + "/linked").c_str()), 0);
    for (const char* kept : {"busy.txt", "gone.txt", "linked/x"})
        installation.manifest.kept.push_back(kept);
    installation.manifest = NormalizeManifest(installation.manifest);
    installation.WriteRecord();

    ScriptedUi ui(true);
    EXPECT_EQ(RunUninstall(installation.self, ui, installation.refresh), kUninstallIncomplete);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(
        ui.messages[0].text,
        "Tool has been removed, except for what is listed here.\n\nNot removed:\n" + t +
            "/busy.txt: not put back: something else is there now; it stays at " + t +
            "/.ferrule-kept/busy.txt\n" + t + "/linked/x: not put back: " + t +
            "/.ferrule-kept/linked is a symbolic link, which is not followed out of the installed folder\n\n"
            "Not put back, since they are no longer where the installation had kept them:\n" +
            t +
            "/gone.txt\n\n"
            "Your files that the installation had replaced are back in their places:\n" +
            t + "/LICENSE.txt\n" + t + "/doc/readme.txt");
    EXPECT_EQ(ReadFile(t + "/busy.txt"), "made since\n");
    EXPECT_EQ(ReadFile(installation.kept + "/busy.txt"), "kept\n");
    EXPECT_EQ(ReadFile(outside + "/x"), "not the installation's\n");
    EXPECT_FALSE(Exists(t + "/linked/x"));
    // The record names what is still to do, and the uninstaller stays for it (and so does the file
    // kept in its place).
    const ManifestRead left = ReadManifest(installation.record);
    ASSERT_TRUE(left.ok) << left.error;
    EXPECT_EQ(left.manifest.kept, (std::vector<std::string>{"busy.txt", "linked/x", "uninstall"}));
    EXPECT_EQ(left.manifest.files, std::vector<std::string>{"uninstall"});
    EXPECT_TRUE(Exists(installation.self));

    // Once the user has moved the new file away and the link is gone, a second run finishes.
    ASSERT_EQ(rename((t + "/busy.txt").c_str(), (installation.root / "busy-new.txt").c_str()), 0);
    ASSERT_EQ(unlink((installation.kept + "/linked").c_str()), 0);
    ScriptedUi again(true);
    EXPECT_EQ(RunUninstall(installation.self, again, installation.refresh), kUninstallIncomplete);
    ASSERT_EQ(again.messages.size(), 1u);
    EXPECT_EQ(again.messages[0].text,
              "Tool has been removed, except for what is listed here.\n\n"
              "Not put back, since they are no longer where the installation had kept them:\n" +
                  t +
                  "/linked/x\n\nYour files that the installation had replaced are back in their places:\n" +
                  t + "/busy.txt\n" + t + "/uninstall");
    EXPECT_EQ(ReadFile(t + "/busy.txt"), "kept\n");
    EXPECT_EQ(ReadFile(t + "/uninstall"), "my notes on uninstalling\n");
    EXPECT_FALSE(Exists(installation.kept));
    EXPECT_FALSE(Exists(installation.record));
}
