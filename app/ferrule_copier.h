// The installation engine's class: the tree copy under a progress dialog (the window-side twin of
// engine/tree_copy.h); the install sequence adds its own function here. The work runs on a worker
// thread; the calling (GUI) thread keeps the dialog and the windows answering meanwhile.
#pragma once

#include <wx/object.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/install_sequence.h"
#include "engine/tree_copy.h"

class CopyObserver;

/// The measure of a copy's progress bar: each listed file counts as its bytes (when it can be
/// copied) plus kFileWork, and the bar's value is the work done scaled to kRange.
struct CopyWork
{
    static constexpr int kRange = 10000;
    static constexpr std::uint64_t kFileWork = 64 * 1024;

    /// The work of one listed file.
    static std::uint64_t Of(const TreeEntry& entry) { return kFileWork + (entry.copyable ? entry.size : 0); }

    /// `done` of `total` on the bar's scale, rounded down; never kRange, at which a progress
    /// dialog would wait for the user before it closes.
    static int Value(std::uint64_t done, std::uint64_t total);
};

class FerruleCopier : public wxObject
{
public:
    /// Lists `source`, then copies the listed files below `target` (made when missing) under the
    /// "Copying..." progress dialog, and returns the result. The paths become bytes through
    /// FileSystemPath. Needs a running wx GUI and is called on its thread. `alsoNotify`, when given,
    /// hears of the copy's progress on the GUI thread, each call once the dialog shows the value
    /// it brings, while the copy waits for it.
    static CopyResult CopyTree(wxString source, wxString target, CopyObserver* alsoNotify = nullptr);

    /// Copies an existing listing of `source` below `target` on a worker thread, under the progress
    /// dialog, which the calling GUI thread shows and removes. The bar measures the work: each file
    /// counts as its bytes plus a fixed share, and the value advances as files begin and as their
    /// bytes are written (at most about 10 repaints a second, always the newest value, never the
    /// maximum, so the dialog closes without waiting). Meanwhile the GUI thread handles only UI
    /// events (repaints, the desktop's pings); the user's input waits. Logging is suppressed on
    /// the GUI thread for the copy and the dialog's deletion.
    static CopyResult CopyListing(const TreeListing& listing, const std::string& source,
                                  const std::string& target, CopyObserver* alsoNotify = nullptr);

    /// Runs `copy` (a copy of `listing`, which reports to the observer it is given) on a worker
    /// thread under the progress dialog, as CopyListing does with CopyListedFiles.
    static CopyResult CopyUnderDialog(const TreeListing& listing,
                                      const std::function<CopyResult(CopyObserver*)>& copy,
                                      CopyObserver* alsoNotify = nullptr);

    /// CopyListing into the folder that `target` holds open, as CopyListedFilesInto does with
    /// `options`.
    static CopyResult CopyListingInto(const TreeListing& listing, const std::string& source,
                                      const CopyTarget& target, const CopyOptions& options,
                                      CopyObserver* alsoNotify = nullptr);

    /// The bytes of a path as the file system sees them (wx's file-name conversion, UTF-8; on
    /// Windows the UTF-8 of the path's text, which holds every name there). A
    /// wxString holds text, not bytes: a path whose bytes are not valid UTF-8 does not survive a
    /// trip through it (wx reads such bytes as Latin-1 and this gives them back as UTF-8), so a
    /// caller that has such a path as bytes passes it to CopyListing as it is. The names inside
    /// the tree are never converted.
    static std::string FileSystemPath(const wxString& path);

    /// The whole installation of `plan` (see PlanFromConfiguration), on a worker thread under a busy
    /// cursor, the calling GUI thread handling UI events meanwhile and showing the copy's dialog: makes
    /// destination/AppName, copies the medium into it under the progress dialog, writes the menu,
    /// desktop and uninstall shortcuts into the platform's folders, and starts the program when
    /// asked. It never stops early; the report lists everything that went wrong. `listing`, when
    /// given, is the listing of the medium made just before (to size the copy), and is copied as
    /// it is; otherwise the medium is listed here.
    static InstallReport Install(const InstallPlan& plan, const TreeListing* listing = nullptr);

    wxDECLARE_DYNAMIC_CLASS(FerruleCopier);
};
