// A deep installation removed: the medium 10,000 folders deep installed by the real
// ferrule-install, and removed as its record names it, without recursion and with a bounded number
// of descriptors, however long the installed paths are.
#include "uninstall/removal.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deep_tree.h"
#include "record/manifest.h"
#include "test_support.h"
#include "uninstall/installed_folder.h"
#include "uninstall/uninstall_flow.h"

using deep_tree::DeepMedium;
using test_support::Exists;
using test_support::RunAndCapture;
using test_support::ScopedEnv;
using test_support::TempFolder;

TEST(DeepRemoval, TheInstalledDeepTreeIsRemovedWhole)
{
    TempFolder root;
    const ScopedEnv home{"HOME", root / "home"};
    const ScopedEnv dataHome{"XDG_DATA_HOME", root / "home/.local/share"};
    const ScopedEnv configHome{"XDG_CONFIG_HOME", root / "home/.config"};
    const ScopedEnv dataDirs{"XDG_DATA_DIRS", root / "system"};
    const ScopedEnv configDirs{"XDG_CONFIG_DIRS", root / "system-config"};
    test_support::WriteFile(root / "home/.keep", "");
    DeepMedium medium(root / "medium");
    medium.AddConfig();
    const std::string destination = root / "programs";
    std::vector<std::string> argv = deep_tree::ToolPrefix(root.Path());
    argv.insert(argv.end(), {std::string(FERRULE_BINARY_DIR) + "/ferrule-install", "--medium", medium.Path(),
                             "--destination", destination, "--accept-license", "--quiet"});
    const auto install = RunAndCapture(argv);
    // Incomplete: the paths longer than 4,095 bytes are named and not installed.
    ASSERT_EQ(install.exitStatus, 1) << install.output.substr(0, 2000);

    const std::string target = destination + "/Deep";
    const platform::Result<InstalledFolder> opened = OpenInstalledFolder(target);
    ASSERT_TRUE(opened) << opened.Error().Text();
    const InstalledFolder& installed = opened.Value();
    const ManifestRead record = ReadManifest(target + "/" + kManifestName);
    ASSERT_TRUE(record.ok) << record.error;
    // The folders that hold a file, and bin/.
    EXPECT_EQ(record.manifest.folders.size(), DeepMedium::kFoldersWithFiles + 1);
    // Removed with a few dozen descriptors to spare.
    deep_tree::OpenFileLimit limits;
    limits.LowerTo(64);
    const RemovalReport report =
        RemoveInstallation(installed, record.manifest, "uninstall", ShortcutPlaces());
    limits.Raise();
    EXPECT_TRUE(report.Complete()) << DescribeRemoval("Deep", report).substr(0, 2000);
    EXPECT_TRUE(report.recordRemoved);
    EXPECT_FALSE(Exists(target));
}
