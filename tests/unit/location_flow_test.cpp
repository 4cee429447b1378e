// The destination flow with a scripted front end: what it asks, what it refuses and in which
// order, what it makes, and what it lists, in the page's order (DecideLocation lists) and in
// ferrule-install's (the destination is judged first, and a missing one sized before it is made).
#include "engine/location_flow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"
#include "verdict_names.h"

using test_support::Exists;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
const char* OutcomeName(LocationOutcome outcome)
{
    switch (outcome)
    {
    case LocationOutcome::Ready:
        return "ready";
    case LocationOutcome::NotMade:
        return "not made";
    case LocationOutcome::Refused:
        return "refused";
    }
    return "?";
}

// Answers the question as scripted and records every call as one line.
class ScriptedLocationUi : public LocationUi
{
public:
    ScriptedLocationUi(std::string destination, bool makeIt)
        : m_destination(std::move(destination)), m_makeIt(makeIt)
    {
    }

    bool AskToCreate(const std::string& destination) override
    {
        EXPECT_EQ(destination, m_destination);
        calls.push_back("ask");
        return m_makeIt;
    }
    void Refuse(const std::string& destination, const LocationRefusal& refusal) override
    {
        EXPECT_EQ(destination, m_destination);
        std::string line = std::string("refuse ") + VerdictName(refusal.verdict);
        if (!refusal.reason.empty())
            line += ", why";
        if (refusal.space.needed > 0)
            line += ", sizes";
        if (refusal.makeFailure)
            line += ", " + refusal.makeFailure.message();
        calls.push_back(line);
        last = refusal;
    }
    void BeginStep(LocationStep step) override { calls.push_back(std::string("begin ") + StepName(step)); }
    void EndStep(LocationStep step) override { calls.push_back(std::string("end ") + StepName(step)); }

    std::vector<std::string> calls;
    LocationRefusal last;

private:
    static const char* StepName(LocationStep step)
    {
        return step == LocationStep::Listing ? "listing" : "estimate";
    }

    std::string m_destination;
    bool m_makeIt;
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : "; ") + line;
    return text;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

const char* const kOtherProductsRecord = "ferrule-manifest 1\napp Demo\nmenu Other/Demo\nfile bin/demo\n";
const std::string kSized = "begin listing; end listing; begin estimate; end estimate";
const std::string kListed = "begin listing; end listing";
} // namespace

TEST(LocationFlow, EachDestinationIsAskedRefusedOrMadeOnce)
{
    const LocationListing page = LocationListing::InDecision;
    const LocationListing command = LocationListing::AfterDecision;
    const struct
    {
        const char* name;
        const char* destination; // from '/': below the case's folder; else as it stands
        const char* exePath;
        const char* appName;
        LocationListing when;
        bool withListing;
        bool makeIt;
        std::string calls;
        const char* outcome;
        bool folderAfter; // the destination is a folder afterwards
        std::size_t levelsMade;
    } cases[] = {
        {"an existing folder, page", "/programs", "bin\\demo", "Demo", page, true, true, "", "ready", true,
         0},
        {"an existing folder, command", "/programs", "bin\\demo", "Demo", command, true, true, kSized,
         "ready", true, 0},
        // Whether the folder can be written to is no part of the decision: the copy reports it.
        {"an existing folder no one may write to", "/read-only", "bin\\demo", "Demo", command, true, true,
         kSized, "ready", true, 0},
        {"missing and made, page", "/programs/new/levels", "bin\\demo", "Demo", page, true, true, "ask",
         "ready", true, 2},
        {"missing and made, command", "/programs/new/levels", "bin\\demo", "Demo", command, true, true,
         kSized + "; ask", "ready", true, 2},
        {"missing and not to be made, page", "/programs/new", "bin\\demo", "Demo", page, true, false, "ask",
         "not made", false, 0},
        {"missing and not to be made, command", "/programs/new", "bin\\demo", "Demo", command, true, false,
         kSized + "; ask", "not made", false, 0},
        {"below a regular file, page", "/programs/file.txt/Demo", "bin\\demo", "Demo", page, true, true,
         "ask; refuse missing, Not a directory", "refused", false, 0},
        {"below a regular file, command", "/programs/file.txt/Demo", "bin\\demo", "Demo", command, true, true,
         kSized + "; ask; refuse missing, Not a directory", "refused", false, 0},
        {"a regular file", "/programs/file.txt", "bin\\demo", "Demo", page, true, true,
         "ask; refuse missing, Not a directory", "refused", false, 0},
        {"relative, page", "Programs", "bin\\demo", "Demo", page, true, true, "refuse unusable", "refused",
         false, 0},
        {"relative, command", "Programs", "bin\\demo", "Demo", command, true, true, "refuse unusable",
         "refused", false, 0},
        {"empty", "", "bin\\demo", "Demo", command, true, true, "refuse unusable", "refused", false, 0},
        // No destination mends names that lead out of their folders: nothing is listed or asked.
        {"AppName climbing out, page", "/programs/new", "bin\\demo", "..", page, true, true,
         "refuse unsafe names, why", "refused", false, 0},
        {"AppName climbing out, command", "/programs/new", "bin\\demo", "..", command, true, true,
         "refuse unsafe names, why", "refused", false, 0},
        // A program that is not on the medium is found in the listing, before anything is made.
        {"a program not on the medium, missing, page", "/programs/new", "bin\\nothere", "Demo", page, true,
         true, "refuse unsafe names, why", "refused", false, 0},
        {"a program not on the medium, missing, command", "/programs/new", "bin\\nothere", "Demo", command,
         true, true, kListed + "; refuse unsafe names, why", "refused", false, 0},
        // The page lists before it judges the destination; the command judges the destination first.
        {"a program not on the medium, relative, page", "Programs", "bin\\nothere", "Demo", page, true, true,
         "refuse unsafe names, why", "refused", false, 0},
        {"a program not on the medium, relative, command", "Programs", "bin\\nothere", "Demo", command, true,
         true, "refuse unusable", "refused", false, 0},
        {"another product's record, page", "/other", "bin\\demo", "Demo", page, true, true,
         "refuse another product, why", "refused", true, 0},
        {"another product's record, command", "/other", "bin\\demo", "Demo", command, true, true,
         "refuse another product, why", "refused", true, 0},
        // Without a listing (the page after its installation) nothing is listed or sized.
        {"no listing, a program not on the medium", "/programs", "bin\\nothere", "Demo", page, false, true,
         "", "ready", true, 0},
        {"no listing, missing and made", "/programs/new", "bin\\demo", "Demo", command, false, true, "ask",
         "ready", true, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFile(folder / "medium/bin/demo", "#!/bin/sh\n", 0755);
        WriteFile(folder / "medium/readme.txt", "Read me.\n");
        WriteFile(folder / "programs/file.txt", "a regular file\n");
        WriteFile(folder / "other/Demo/.ferrule-manifest", kOtherProductsRecord);
        WriteFile(folder / "read-only/.keep", "");
        ASSERT_EQ(::chmod((folder / "read-only").c_str(), 0555), 0);

        InstallPlan plan;
        plan.source = folder / "medium";
        const std::string given = c.destination;
        plan.destination = given.empty() || given[0] != '/' ? given : folder / given.substr(1);
        plan.appName = c.appName;
        plan.exePath = c.exePath;
        plan.shortcutPath = "Vendor\\Demo";
        plan.createdDestination = {"/earlier"};
        ScriptedLocationUi ui(plan.destination, c.makeIt);
        TreeListing listing;

        const LocationOutcome outcome = RunLocationFlow(plan, c.withListing ? &listing : nullptr, c.when, ui);
        EXPECT_STREQ(OutcomeName(outcome), c.outcome);
        EXPECT_EQ(Joined(ui.calls), c.calls);
        EXPECT_EQ(IsFolder(plan.destination), c.folderAfter);
        ASSERT_EQ(plan.createdDestination.size(), 1 + c.levelsMade);
        EXPECT_EQ(plan.createdDestination.front(), "/earlier");
        if (c.levelsMade > 0)
        {
            EXPECT_EQ(plan.createdDestination.back(), plan.destination);
        }
        // The listing the copy then uses is there whenever the flow lets the installation go on.
        if (outcome == LocationOutcome::Ready && c.withListing)
        {
            EXPECT_EQ(listing.files.size(), 2u);
        }
        if (!c.withListing)
        {
            EXPECT_TRUE(listing.files.empty());
        }
        ::chmod((folder / "read-only").c_str(), 0755);
    }
}

// A copy that cannot fit: the command sizes a missing destination where its levels would be made
// and refuses before the question, so that nothing is made; the page makes it, then sizes it.
TEST(LocationFlow, NoRoomIsRefusedWithBothSizes)
{
    const struct
    {
        const char* name;
        const char* destination;
        LocationListing when;
        std::string calls;
        bool folderAfter;
    } cases[] = {
        {"an existing folder, page", "programs", LocationListing::InDecision, "refuse no room, sizes", true},
        {"an existing folder, command", "programs", LocationListing::AfterDecision,
         kSized + "; refuse no room, sizes", true},
        {"missing, page", "programs/new", LocationListing::InDecision, "ask; refuse no room, sizes", true},
        {"missing, command", "programs/new", LocationListing::AfterDecision,
         kSized + "; refuse no room, sizes", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        WriteFile(folder / "medium/bin/demo", "#!/bin/sh\n", 0755);
        WriteFile(folder / "programs/.keep", "");
        // A sparse file counts whole: 8 TiB is more than this file system has.
        if (!test_support::WriteSparseFile(folder / "medium/huge.img", std::uint64_t{8} << 40))
            GTEST_SKIP() << "this file system does not take a sparse file of 8 TiB";

        InstallPlan plan;
        plan.source = folder / "medium";
        plan.destination = folder / c.destination;
        plan.appName = "Demo";
        plan.exePath = "bin\\demo";
        plan.shortcutPath = "Vendor\\Demo";
        ScriptedLocationUi ui(plan.destination, true);
        TreeListing listing;
        EXPECT_STREQ(OutcomeName(RunLocationFlow(plan, &listing, c.when, ui)), "refused");
        EXPECT_EQ(Joined(ui.calls), c.calls);
        EXPECT_GE(ui.last.space.needed, std::uint64_t{8} << 40);
        EXPECT_LT(ui.last.space.available, ui.last.space.needed);
        EXPECT_EQ(IsFolder(plan.destination), c.folderAfter);
    }
}

TEST(LocationFlow, TheNearestFolderIsTheDeepestLevelThatIsOne)
{
    TempFolder folder;
    WriteFile(folder / "programs/file.txt", "a regular file\n");
    const struct
    {
        std::string path;
        std::string nearest;
    } cases[] = {
        {folder / "programs", folder / "programs"},
        {folder / "programs/new/levels", folder / "programs"},
        {folder / "programs/file.txt/Demo", folder / "programs"},
        {"/no-such-folder-of-ferrule/new", "/"},
        {"/", "/"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(NearestFolder(c.path), c.nearest);
    }
}
