// The installation engine's class: the tree copy under a progress dialog (the window-side twin of
// engine/tree_copy.h); the install sequence adds its own function here.
#pragma once

#include <wx/object.h>
#include <wx/string.h>

#include <string>

#include "engine/install_sequence.h"
#include "engine/tree_copy.h"

class CopyObserver;

class FerruleCopier : public wxObject
{
public:
    /// Lists `source`, then copies the listed files below `target` (made when missing) under the
    /// "Copying..." progress dialog, and returns the result. The paths become bytes through
    /// FileSystemPath. Needs a running wx GUI. `alsoNotify`, when given, hears of each file right
    /// after the dialog has.
    static CopyResult CopyTree(wxString source, wxString target, CopyObserver* alsoNotify = nullptr);

    /// Copies an existing listing of `source` below `target` under the progress dialog, with the
    /// value i shown before file i (at most about 10 repaints a second, always the newest value,
    /// never the maximum, so the dialog closes without waiting). Logging is suppressed for the
    /// loop and the dialog's deletion.
    static CopyResult CopyListing(const TreeListing& listing, const std::string& source,
                                  const std::string& target, CopyObserver* alsoNotify = nullptr);

    /// CopyListing into the folder that `target` holds open, as CopyListedFilesInto does with
    /// `options`.
    static CopyResult CopyListingInto(const TreeListing& listing, const std::string& source,
                                      const CopyTarget& target, const CopyOptions& options,
                                      CopyObserver* alsoNotify = nullptr);

    /// The bytes of a path as the file system sees them (wx's file-name conversion, UTF-8). A
    /// wxString holds text, not bytes: a path whose bytes are not valid UTF-8 does not survive a
    /// trip through it (wx reads such bytes as Latin-1 and this gives them back as UTF-8), so a
    /// caller that has such a path as bytes passes it to CopyListing as it is. The names inside
    /// the tree are never converted.
    static std::string FileSystemPath(const wxString& path);

    /// The whole installation of `plan` (see PlanFromConfiguration), under a busy cursor: makes
    /// destination/AppName, copies the medium into it under the progress dialog, writes the menu,
    /// desktop and uninstall shortcuts into the platform's folders, and starts the program when
    /// asked. It never stops early; the report lists everything that went wrong. `listing`, when
    /// given, is the listing of the medium made just before (to size the copy), and is copied as
    /// it is; otherwise the medium is listed here.
    static InstallReport Install(const InstallPlan& plan, const TreeListing* listing = nullptr);

    wxDECLARE_DYNAMIC_CLASS(FerruleCopier);
};
