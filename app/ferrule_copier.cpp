// The installation engine on the wizard's side: the tree copy under the application-modal
// "Copying..." progress dialog, and the whole installation under a busy cursor.
#include "app/ferrule_copier.h"

#include <memory>

#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/progdlg.h>
#include <wx/utils.h>

#include "engine/progress.h"
#include "engine/install_plan.h"
#include "app/accessibility.h"

wxIMPLEMENT_DYNAMIC_CLASS(FerruleCopier, wxObject);

namespace
{
const char kCopyMessage[] = "Please wait, file copy in progress.";

// The dialog's progress bar, found among its children: the dialog does not hand it out.
wxGauge* FindGauge(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren())
    {
        if (auto* gauge = dynamic_cast<wxGauge*>(child))
            return gauge;
        if (wxGauge* gauge = FindGauge(child))
            return gauge;
    }
    return nullptr;
}

// Shows the copy's progress in the dialog: every file is heard of, but the dialog repaints only
// when the throttle allows, and then with the index of the file about to be copied.
class ProgressDialogObserver : public CopyObserver
{
public:
    ProgressDialogObserver(wxProgressDialog* dialog, const TreeListing& listing, CopyObserver* next)
        : m_dialog(dialog), m_listing(listing), m_next(next)
    {
    }

    void OnFileStarting(std::size_t index, std::size_t count) override
    {
        const TreeEntry& entry = m_listing.files[index];
        const std::uint64_t size = entry.copyable ? entry.size : 0;
        if (m_throttle.ShouldRepaint(RepaintThrottle::Clock::now(), m_bytesBefore, size))
            m_dialog->Update(static_cast<int>(index), kCopyMessage);
        m_bytesBefore += size;
        if (m_next)
            m_next->OnFileStarting(index, count);
    }

    void OnFileWritten(std::size_t index) override
    {
        if (m_next)
            m_next->OnFileWritten(index);
    }

private:
    wxProgressDialog* m_dialog;
    const TreeListing& m_listing;
    CopyObserver* m_next;
    RepaintThrottle m_throttle;
    std::uint64_t m_bytesBefore = 0;
};
} // namespace

std::string FerruleCopier::FileSystemPath(const wxString& path)
{
    const wxScopedCharBuffer bytes = path.fn_str();
    return std::string(bytes.data(), bytes.length());
}

CopyResult FerruleCopier::CopyTree(wxString source, wxString target, CopyObserver* alsoNotify)
{
    const std::string sourcePath = FileSystemPath(source);
    const TreeListing listing = ListTree(sourcePath);
    return CopyListing(listing, sourcePath, FileSystemPath(target), alsoNotify);
}

namespace
{
// Runs `copy` with an observer that drives the "Copying..." dialog, with logging suppressed for
// the loop and the dialog's deletion.
template <class Copy>
CopyResult CopyUnderDialog(const TreeListing& listing, CopyObserver* alsoNotify, const Copy& copy)
{
    auto dialog = std::make_unique<wxProgressDialog>(
        "Copying...", kCopyMessage, static_cast<int>(listing.files.size()), nullptr, wxPD_APP_MODAL);
    // Named, so that a screen reader can tell what it measures; naming it also makes the toolkit
    // announce each new value of the bar.
    if (wxGauge* gauge = FindGauge(dialog.get()))
        SetAccessibleName(gauge, "Copy progress");
    CopyResult result;
    {
        wxLogNull noLog;
        ProgressDialogObserver observer(dialog.get(), listing, alsoNotify);
        result = copy(&observer);
        dialog.reset();
    }
    return result;
}
} // namespace

CopyResult FerruleCopier::CopyListing(const TreeListing& listing, const std::string& source,
                                      const std::string& target, CopyObserver* alsoNotify)
{
    return CopyUnderDialog(listing, alsoNotify,
                           [&](CopyObserver* observer)
                           { return CopyListedFiles(listing, source, target, observer); });
}

CopyResult FerruleCopier::CopyListingInto(const TreeListing& listing, const std::string& source,
                                          const CopyTarget& target, const CopyOptions& options,
                                          CopyObserver* alsoNotify)
{
    return CopyUnderDialog(listing, alsoNotify,
                           [&](CopyObserver* observer)
                           { return CopyListedFilesInto(listing, source, target, observer, options); });
}

InstallReport FerruleCopier::Install(const InstallPlan& plan, const TreeListing* listing)
{
    wxBusyCursor busy;

    const InstallFolders folders = PlatformInstallFolders();

    // The same work as CopyTree, on the byte paths already at hand, and on the listing that sized
    // the copy when there is one: the medium is listed once per installation.
    const CopyStep copy = [listing](const std::string& from, const CopyTarget& to, const CopyOptions& options)
    {
        return listing != nullptr ? CopyListingInto(*listing, from, to, options)
                                  : CopyListingInto(ListTree(from), from, to, options);
    };
    return InstallApplication(plan, folders, copy);
}
