// ferrule-install's run called in this process: its statuses and terminal lines on the destination
// flow's outcomes, with nothing made where nothing is to be made.
#include "install/install_run.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "install/install_options.h"
#include "platform/exit_status.h"
#include "test_support.h"

using test_support::Exists;
using test_support::TempFolder;
using test_support::WriteFile;

// Runs RunInstall in this process once for each case, with quiet set and standard error captured,
// and compares both the exit status and the exact text written to standard error.
TEST(InstallRun, EachDestinationGetsItsStatusAndLine)
{
    // The medium, the destinations and HOME all lie under this folder, so each case's paths are
    // built from it and the checks after each run look only inside it.
    TempFolder folder;
    // The run reads the menu and desktop folders of this user: they are the sandbox's.
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        ::unsetenv(variable);
    ::setenv("HOME", (folder / "home").c_str(), 1);
    // The DTD and the XML it governs make a medium whose config names the app Demo, the program
    // bin\demo and a shortcut path, written with backslashes as the config holds them.
    WriteFile(folder / "medium/config.dtd",
              "<!ELEMENT config ANY>\n<!ELEMENT AppName (#PCDATA)>\n"
              "<!ELEMENT EXEPath (#PCDATA)>\n<!ELEMENT ShortcutPath (#PCDATA)>\n");
    WriteFile(
        folder / "medium/config.xml",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE config SYSTEM \"config.dtd\">\n<config>\n"
        "<AppName>Demo</AppName>\n<EXEPath>bin\\demo</EXEPath>\n<ShortcutPath>Vendor\\Demo</ShortcutPath>\n"
        "</config>\n");
    // The program the config names exists with mode 0755, so the cases differ only in their
    // destination and dry-run flag.
    WriteFile(folder / "medium/bin/demo", "#!/bin/sh\n", 0755);
    // A regular file under programs: a destination below it cannot be made, and the expected
    // message ends with the system's text for that case, Not a directory.
    WriteFile(folder / "programs/file.txt", "a regular file\n");
    // One row per case: the destination as given, whether it is a dry run, the status expected and
    // the standard error text expected, byte for byte.
    const struct
    {
        const char* name;
        std::string destination;
        bool dryRun;
        int status;
        std::string said; // on standard error
    } cases[] = {
        {"a dry run into a missing destination", folder / "programs/new", true, kInstallCompleteStatus, ""},
        {"a relative destination", "programs", false, kInstallRefusedStatus,
         "ferrule-install: not a valid destination: 'programs' (an absolute folder path is needed)\n"},
        {"below a regular file", folder / "programs/file.txt/new", false, kInstallRefusedStatus,
         "ferrule-install: cannot make the destination " + folder / "programs/file.txt/new" +
             ": Not a directory\n"},
    };
    // Every case ends with the same two checks, so a dry run or a refused run that made the
    // destination or wrote menu entries under HOME fails whichever case caused it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstallOptions options;
        options.medium = folder / "medium";
        options.destination = c.destination;
        // Every option except destination and dryRun is the same in all cases, so each status and
        // line depends only on those two.
        options.destinationGiven = true;
        options.acceptLicense = true;
        options.dryRun = c.dryRun;
        options.quiet = true;
        // CaptureStderr redirects standard error until GetCapturedStderr returns it, so
        // RunInstall's messages are compared whole, final newline included.
        testing::internal::CaptureStderr();
        const int status = RunInstall(options);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(said, c.said);
        EXPECT_FALSE(Exists(folder / "programs/new")) << "a dry run made the destination";
        EXPECT_FALSE(Exists(folder / "home/.local")) << "menu entries were written";
    }
}
