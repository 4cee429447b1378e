// The destination check before an installation, with its front end behind LocationUi.
#include "engine/location_flow.h"

#include <optional>

#include "engine/install_names.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"

namespace
{
// A folder at `path`, following links as stat does.
bool IsFolder(const std::string& path)
{
    platform::FileStatus status;
    return !platform::StatusOfPath(path, &status, true) && status.kind == platform::FileKind::Folder;
}

LocationOutcome Refuse(const InstallPlan& plan, LocationUi& ui, LocationRefusal refusal)
{
    ui.Refuse(plan.destination, refusal);
    return LocationOutcome::Refused;
}

// The refusal of a decision that is not Ready.
LocationRefusal RefusalOf(const LocationDecision& decision)
{
    LocationRefusal refusal;
    refusal.verdict = decision.verdict;
    refusal.reason =
        decision.verdict == LocationVerdict::OtherProduct ? decision.otherProduct : decision.unsafeNames;
    refusal.space = decision.space;
    return refusal;
}

// Lists the medium into `*listing` and sizes its copy on the file system of `measuredIn`; the
// refusal when the names make no working installation of the listing or the copy does not fit.
std::optional<LocationRefusal> ListAndSize(const InstallPlan& plan, TreeListing& listing,
                                           const std::string& measuredIn, LocationUi& ui)
{
    ui.BeginStep(LocationStep::Listing);
    listing = ListTree(plan.source);
    ui.EndStep(LocationStep::Listing);
    LocationRefusal refusal;
    refusal.reason = DescribeNameFaults(UnworkableInstallNames(plan.appName, plan.exePath, listing));
    if (!refusal.reason.empty())
    {
        refusal.verdict = LocationVerdict::UnsafeNames;
        return refusal;
    }
    ui.BeginStep(LocationStep::Estimate);
    const std::optional<SpaceEstimate> lacking = ShortOfRoom(plan, listing, measuredIn);
    ui.EndStep(LocationStep::Estimate);
    if (!lacking)
        return std::nullopt;
    refusal.verdict = LocationVerdict::NoRoom;
    refusal.space = *lacking;
    return refusal;
}
} // namespace

LocationOutcome RunLocationFlow(InstallPlan& plan, TreeListing* listing, LocationListing when, LocationUi& ui)
{
    TreeListing* const decisionListing = when == LocationListing::InDecision ? listing : nullptr;
    LocationDecision decision = DecideLocation(plan, decisionListing);
    const bool missing = decision.verdict == LocationVerdict::Missing;
    // Listed once, on the first verdict that lets the installation go on; a missing destination is
    // measured where its missing levels would be made, before any is made.
    if (when == LocationListing::AfterDecision && listing != nullptr &&
        (missing || decision.verdict == LocationVerdict::Ready))
        if (const std::optional<LocationRefusal> refusal =
                ListAndSize(plan, *listing, missing ? NearestFolder(plan.destination) : plan.destination, ui))
            return Refuse(plan, ui, *refusal);
    if (missing)
    {
        if (!ui.AskToCreate(plan.destination))
            return LocationOutcome::NotMade;
        LocationRefusal refusal;
        refusal.verdict = LocationVerdict::Missing;
        refusal.makeFailure = MakeDestination(plan);
        if (refusal.makeFailure)
            return Refuse(plan, ui, refusal);
        decision = DecideLocation(plan, decisionListing);
        if (decision.verdict == LocationVerdict::Missing)
            return Refuse(plan, ui, refusal);
    }
    if (decision.verdict != LocationVerdict::Ready)
        return Refuse(plan, ui, RefusalOf(decision));
    return LocationOutcome::Ready;
}

std::string NearestFolder(std::string path)
{
    while (!path.empty() && path != "/" && !IsFolder(path))
    {
        const std::string shorter = platform::CutAtLastSeparator(path);
        path = shorter == path ? std::string() : shorter;
    }
    return path.empty() ? std::string("/") : path;
}
