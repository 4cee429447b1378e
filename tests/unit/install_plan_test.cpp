// The decision on a destination before anything is copied: unsafe names, unusable and missing
// destinations, no room, ready; and the making of a missing destination with its levels recorded.
#include "engine/install_plan.h"
#include "engine/install_names.h"
#include "engine/menu_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"
#include "verdict_names.h"

using test_support::Exists;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
InstallPlan SamplePlan(const TempFolder& folder, const std::string& destination)
{
    InstallPlan plan;
    plan.source = folder / "medium";
    plan.destination = destination;
    plan.appName = "Demo";
    plan.exePath = "bin\\demo";
    plan.shortcutPath = "Vendor\\Demo";
    return plan;
}

} // namespace

TEST(LocationDecision, EachDestinationGetsItsVerdictInOrder)
{
    TempFolder folder;
    WriteFile(folder / "medium/bin/demo", "#!/bin/sh\n", 0755);
    WriteFile(folder / "medium/readme.txt", "Read me.\n");
    WriteFile(folder / "programs/file.txt", "a regular file\n");
    const std::string programs = folder / "programs";
    const struct
    {
        const char* name;
        std::string destination;
        const char* appName;
        const char* exePath;
        LocationVerdict verdict;
    } cases[] = {
        {"an existing folder", programs, "Demo", "bin\\demo", LocationVerdict::Ready},
        {"the file system's root", "/", "Demo", "bin\\demo", LocationVerdict::Ready},
        {"empty", "", "Demo", "bin\\demo", LocationVerdict::Unusable},
        {"relative", "Programs/Demo", "Demo", "bin\\demo", LocationVerdict::Unusable},
        {"dot-relative", "./Demo", "Demo", "bin\\demo", LocationVerdict::Unusable},
        {"a tilde", "~/Programs", "Demo", "bin\\demo", LocationVerdict::Unusable},
        {"a leading blank", " " + programs, "Demo", "bin\\demo", LocationVerdict::Unusable},
        {"missing", programs + "/new/levels", "Demo", "bin\\demo", LocationVerdict::Missing},
        {"a regular file", programs + "/file.txt", "Demo", "bin\\demo", LocationVerdict::Missing},
        {"below a regular file", programs + "/file.txt/Demo", "Demo", "bin\\demo", LocationVerdict::Missing},
        // No destination mends unsafe names, so they come before everything else.
        {"AppName climbing out", programs, "..", "bin\\demo", LocationVerdict::UnsafeNames},
        {"AppName with a separator", programs, "a/b", "bin\\demo", LocationVerdict::UnsafeNames},
        {"EXEPath climbing out", programs, "Demo", "..\\..\\bin\\sh", LocationVerdict::UnsafeNames},
        {"unsafe names and an empty destination", "", "..", "bin\\demo", LocationVerdict::UnsafeNames},
        // Names that make no working installation of the medium's listing come next, before any
        // destination is looked at, so a missing one is never made for them.
        {"an empty AppName", programs, "", "bin\\demo", LocationVerdict::UnsafeNames},
        {"an empty EXEPath, into a missing folder", programs + "/new/levels", "Demo", "",
         LocationVerdict::UnsafeNames},
        {"a program that is not on the medium", programs + "/new/levels", "Demo", "bin\\nothere",
         LocationVerdict::UnsafeNames},
        {"the program in another case", programs, "Demo", "Bin\\Demo", LocationVerdict::UnsafeNames},
        {"a program that is not there and a relative destination", "Programs", "Demo", "/usr/bin/id",
         LocationVerdict::UnsafeNames},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstallPlan plan = SamplePlan(folder, c.destination);
        plan.appName = c.appName;
        plan.exePath = c.exePath;
        TreeListing listing;
        const LocationDecision decision = DecideLocation(plan, &listing);
        EXPECT_STREQ(VerdictName(decision.verdict), VerdictName(c.verdict));
        EXPECT_EQ(decision.unsafeNames.empty(), c.verdict != LocationVerdict::UnsafeNames)
            << decision.unsafeNames;
        // The medium is listed, for the names and for the copy, unless a name leads out.
        EXPECT_EQ(listing.files.size(), UnsafeInstallNames(c.appName, c.exePath, "").empty() ? 2u : 0u);
    }
    EXPECT_FALSE(Exists(programs + "/new")) << "deciding made something";
}

TEST(LocationDecision, ACopyLargerThanTheFreeSpaceHasNoRoomAndNamesBothSizes)
{
    TempFolder folder;
    WriteFile(folder / "medium/bin/demo", "#!/bin/sh\n", 0755);
    WriteFile(folder / "medium/readme.txt", "Read me.\n");
    // A sparse file counts whole, so an 8 TiB one needs more than this file system has.
    if (!test_support::WriteSparseFile(folder / "medium/huge.img", std::uint64_t{8} << 40))
        GTEST_SKIP() << "this file system does not take a sparse file of 8 TiB";
    WriteFile(folder / "programs/.keep", "");

    const InstallPlan plan = SamplePlan(folder, folder / "programs");
    TreeListing listing;
    const LocationDecision decision = DecideLocation(plan, &listing);
    EXPECT_STREQ(VerdictName(decision.verdict), "no room");
    EXPECT_GE(decision.space.needed, std::uint64_t{8} << 40);
    EXPECT_LT(decision.space.available, decision.space.needed);
    EXPECT_EQ(listing.files.size(), 3u);

    // Without a listing to fill, nothing is sized: the verdict is ready.
    EXPECT_STREQ(VerdictName(DecideLocation(plan, nullptr).verdict), "ready");
}

// A destination whose T holds the record of another product (the same AppName, another menu
// folder) is refused before the medium is listed; the product's own record, or one of another
// user (which the installation replaces), is no reason to refuse.
TEST(LocationDecision, AnotherProductsRecordInTheInstalledFolderIsRefused)
{
    TempFolder folder;
    WriteFile(folder / "medium/bin/demo", "#!/bin/sh\n", 0755);
    const InstallPlan plan = SamplePlan(folder, folder / "programs");
    const std::string record = folder / "programs/Demo/.ferrule-manifest";
    const struct
    {
        const char* what;
        std::string text;
        const char* verdict;
    } cases[] = {
        {"another product's", "ferrule-manifest 1\napp Demo\nmenu Other/Demo\nfile bin/demo\n",
         "another product"},
        {"the product's own", "ferrule-manifest 1\napp Demo\nmenu Vendor/Demo\nfile bin/demo\n", "ready"},
        {"damaged (it is replaced)", "ferrule-manifest 1\napp Demo\nmenu /x\n", "ready"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        WriteFile(record, c.text);
        TreeListing listing;
        const LocationDecision decision = DecideLocation(plan, &listing);
        EXPECT_STREQ(VerdictName(decision.verdict), c.verdict);
        const bool refused = decision.verdict == LocationVerdict::OtherProduct;
        if (refused)
            EXPECT_NE(
                decision.otherProduct.find("another product, \"Demo\" in the menu folder \"Other/Demo\""),
                std::string::npos)
                << decision.otherProduct;
        else
            EXPECT_EQ(decision.otherProduct, "");
        // The medium is listed before the destination is judged (the names are checked against it),
        // so a refusal still leaves the listing that a second decision on the plan reuses.
        EXPECT_FALSE(listing.files.empty());
    }
}

TEST(LocationDecision, MakingTheDestinationRecordsTheLevelsItMade)
{
    TempFolder folder;
    WriteFile(folder / "programs/file.txt", "a regular file\n");
    InstallPlan plan = SamplePlan(folder, folder / "programs/new/deeper");
    plan.createdDestination = {"/earlier"};
    EXPECT_FALSE(MakeDestination(plan));
    EXPECT_EQ(plan.createdDestination, (std::vector<std::string>{"/earlier", folder / "programs/new",
                                                                 folder / "programs/new/deeper"}));
    EXPECT_STREQ(VerdictName(DecideLocation(plan, nullptr).verdict), "ready");

    // Below a file nothing can be made; the error says why.
    InstallPlan blocked = SamplePlan(folder, folder / "programs/file.txt/Demo");
    EXPECT_EQ(MakeDestination(blocked), std::errc::not_a_directory);
    EXPECT_TRUE(blocked.createdDestination.empty());
}

// The entries and submenu files a dry run announces are those the installation writes, in the same
// order.
TEST(LocationDecision, PlannedEntriesAreTheEntriesTheInstallationWrites)
{
    for (const bool desktop : {false, true})
        for (const bool common : {false, true})
        {
            SCOPED_TRACE(std::string(desktop ? "desktop entry" : "no desktop entry") +
                         (common ? ", system menu" : ", no system menu"));
            TempFolder folder;
            WriteFile(folder / "medium/bin/demo", "#!/bin/sh\n", 0755);
            WriteFile(folder / "medium/uninstall", "#!/bin/sh\n", 0755);
            WriteFile(folder / "programs/.keep", "");
            InstallPlan plan = SamplePlan(folder, folder / "programs");
            plan.desktopShortcut = desktop;
            InstallFolders folders{
                folder / "menu",        std::nullopt, folder / "Desktop", folder / "menus-merged",
                folder / "directories", std::nullopt, std::nullopt};
            if (common)
            {
                folders.commonPrograms = folder / "common-menu";
                folders.commonMenuMerge = folder / "common-menus-merged";
                folders.commonMenuDirectories = folder / "common-directories";
            }
            const InstallReport report = InstallApplication(
                plan, folders,
                [](const std::string& source, const CopyTarget& target, const CopyOptions& options)
                { return CopyListedFilesInto(ListTree(source), source, target, nullptr, options); });
            ASSERT_TRUE(report.Complete()) << DescribeIncompleteInstall(report);
            EXPECT_EQ(PlannedEntries(plan, folders), report.shortcutsWritten);
            EXPECT_EQ(PlannedMenuFiles(plan, folders), report.menuFilesWritten);
            EXPECT_EQ(report.menuFilesWritten.size(), common ? 2u * 3u : 3u) << "two levels and a merge file";
        }
}
