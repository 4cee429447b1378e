// The course of the destination check before an installation, with its front end behind an
// interface, so that it runs without a window or a terminal in tests: decide on the destination,
// ask whether to make a missing one, make it, decide again, and refuse with the verdict.
#pragma once

#include <string>
#include <system_error>

#include "engine/install_plan.h"

/// Why the installation cannot go into the destination, for the front end to word.
struct LocationRefusal
{
    /// UnsafeNames, Unusable, Missing, OtherProduct or NoRoom; never Ready.
    LocationVerdict verdict = LocationVerdict::Unusable;
    /// UnsafeNames and OtherProduct: the sentence that says why (LocationDecision's unsafeNames or
    /// otherProduct).
    std::string reason;
    SpaceEstimate space{}; ///< NoRoom: what the copy needs and what is free
    /// Missing (refused only once the destination was to be made): why MakeDestination failed;
    /// empty when it was made and is still no folder.
    std::error_code makeFailure;
};

/// A step of the flow's own, which the front end may follow (ferrule-install times them).
enum class LocationStep
{
    Listing, ///< the medium is being listed
    Estimate ///< the copy of the listing is being sized against the destination's file system
};

/// The front end of the destination check: the location page's boxes, or ferrule-install's lines.
class LocationUi
{
public:
    virtual ~LocationUi() = default;
    /// The destination plan.destination is not there: true to make it, with every missing level.
    virtual bool AskToCreate(const std::string& destination) = 0;
    /// The installation cannot go into `destination` (plan.destination); tells why. Called at most
    /// once a run, and last.
    virtual void Refuse(const std::string& destination, const LocationRefusal& refusal) = 0;
    /// `step` begins, and then ends; only the listing and sizing that the flow does itself
    /// (LocationListing::AfterDecision) are told of, never those inside DecideLocation.
    virtual void BeginStep(LocationStep step) = 0;
    virtual void EndStep(LocationStep step) = 0;
};

/// When the flow lists the medium and sizes the copy, where it has a listing to fill.
enum class LocationListing
{
    /// DecideLocation lists and sizes: the names are judged against the listing before the
    /// destination is looked at, and a missing destination is sized once it is made.
    InDecision,
    /// The destination is judged first (DecideLocation without a listing); then, when it is there or
    /// missing, the medium is listed, the names judged against the listing (UnworkableInstallNames),
    /// and the copy sized: a missing destination on the file system where its missing levels would
    /// be made, before the question, so that nothing is made for a copy that cannot fit.
    AfterDecision
};

enum class LocationOutcome
{
    Ready,   ///< the installation can go into the destination, which is there
    NotMade, ///< the destination is missing and was not to be made (AskToCreate said no); nothing
             ///< was refused
    Refused  ///< LocationUi::Refuse has been told why
};

/// Runs the destination check of `plan` with `ui`. With `listing` given, the medium is listed into
/// it and the copy sized, as `when` says (a listing it holds already is kept under InDecision);
/// without it nothing is listed or sized. A missing destination is made only when AskToCreate says
/// yes; the levels made are appended to plan.createdDestination, also when making fails part way.
/// A destination that is still no folder after it was made is refused as Missing. It cannot know
/// what other programs do to the destination after it returns.
LocationOutcome RunLocationFlow(InstallPlan& plan, TreeListing* listing, LocationListing when,
                                LocationUi& ui);

/// The deepest level of `path` that is a folder; "/" at worst.
std::string NearestFolder(std::string path);
