// The installation engine on the wizard's side: the installation and its tree copy run on a worker
// thread, while the GUI thread keeps the application-modal "Copying..." progress dialog and the
// windows answering. The worker never touches a window: it hands its state over through a
// mutex-protected snapshot that the GUI thread reads.
#include "app/ferrule_copier.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <wx/evtloop.h>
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

// The bar measures the work (CopyWork): a file's bytes plus a fixed share for the file, since
// opening, naming and closing a file cost time of their own and a tree of empty files must move
// the bar too.
constexpr int kRange = CopyWork::kRange;
constexpr std::uint64_t kFileWork = CopyWork::kFileWork;

// How often the GUI thread looks at the worker's progress: at most ten repaints a second, as the
// copy's display has always had (bench/README.md).
constexpr std::chrono::milliseconds kPollInterval(100);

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

// What the worker and the GUI thread share, under one mutex. The worker asks for the dialog
// before its copy and for its removal after, and waits each time until the GUI thread has done
// it, so that the dialog is up for exactly the copy, as when the copy ran on the GUI thread.
class Relay
{
public:
    // On the worker: the copy of `listing` begins. Returns once the dialog is shown.
    void CopyBegins(const TreeListing& listing)
    {
        std::uint64_t total = 0;
        for (const TreeEntry& entry : listing.files)
            total += CopyWork::Of(entry);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_totalWork = total;
        m_workDone = 0;
        m_wantDialog = true;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_dialogShown; });
    }

    // On the worker (from the copy's threads, one at a time): the work done so far.
    void Progress(std::uint64_t workDone)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workDone = workDone;
    }

    // On the worker: runs `call` on the GUI thread, after the dialog has shown the newest value,
    // and returns once it has run.
    void OnGuiThread(std::function<void()> call)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_call = std::move(call);
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_call; });
    }

    // On the worker: the copy has returned. Returns once the dialog is gone.
    void CopyEnds()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wantDialog = false;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return !m_dialogShown; });
    }

    // On the worker: everything is done.
    void Finished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_wake.notify_all();
    }

    // On the GUI thread: runs until Finished, showing what the worker reports. Between two looks
    // it lets the toolkit repaint and answer the desktop (UI events only: the user's input waits
    // in the queue, as it did while the copy ran on this thread).
    void Serve()
    {
        // Outside any event loop (a copy started before the application's loop runs), one of its
        // own serves the yields and the dialog.
        std::unique_ptr<wxGUIEventLoop> ownLoop;
        std::unique_ptr<wxEventLoopActivator> activation;
        if (wxEventLoopBase::GetActive() == nullptr)
        {
            ownLoop = std::make_unique<wxGUIEventLoop>();
            activation = std::make_unique<wxEventLoopActivator>(ownLoop.get());
        }
        // wx's own dialog, drawn by wx on every system: on Windows wxProgressDialog would be the
        // task dialog of the common controls, which Wine clips.
        std::unique_ptr<wxGenericProgressDialog> dialog;
        std::unique_ptr<wxLogNull> noLog;
        int shown = -1;
        for (;;)
        {
            bool wantDialog = false;
            bool finished = false;
            std::uint64_t done = 0;
            std::uint64_t total = 0;
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait_for(lock, kPollInterval, [&]
                                { return m_finished || m_wantDialog != m_dialogShown || m_call; });
                call = m_call;
                wantDialog = m_wantDialog;
                finished = m_finished;
                done = m_workDone;
                total = m_totalWork;
            }
            if (wantDialog && !dialog)
            {
                // Logging is suppressed for the copy and the dialog's deletion.
                noLog = std::make_unique<wxLogNull>();
                dialog = std::make_unique<wxGenericProgressDialog>("Copying...", kCopyMessage, kRange,
                                                                   nullptr, wxPD_APP_MODAL);
                // Named, so that a screen reader can tell what it measures; naming it also makes
                // the toolkit announce each new value of the bar.
                if (wxGauge* gauge = FindGauge(dialog.get()))
                    SetAccessibleName(gauge, "Copy progress");
                shown = 0;
                Acknowledge(true);
            }
            else if (!wantDialog && dialog)
            {
                dialog.reset();
                noLog.reset();
                shown = -1;
                Acknowledge(false);
            }
            if (dialog)
            {
                const int value = CopyWork::Value(done, total);
                if (value != shown)
                {
                    dialog->Update(value, kCopyMessage);
                    shown = value;
                }
            }
            if (call)
            {
                call();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_call = nullptr;
                m_wake.notify_all();
            }
            if (finished)
                return;
            wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_UI);
        }
    }

private:
    void Acknowledge(bool shown)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dialogShown = shown;
        m_wake.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wantDialog = false;
    bool m_dialogShown = false;
    bool m_finished = false;
    std::uint64_t m_totalWork = 0;
    std::uint64_t m_workDone = 0;
    std::function<void()> m_call;
};

// The copy's observer on the worker's side: counts the work of the files begun and the bytes
// written, and hands the sum to the relay. The copy calls it one call at a time, from whichever
// of its threads; a file's bytes are counted up to its listed size. The caller's own observer
// hears of each call on the GUI thread, once the dialog shows it, while the copy waits.
class WorkObserver : public CopyObserver
{
public:
    WorkObserver(Relay& relay, const TreeListing& listing, CopyObserver* next)
        : m_relay(relay), m_listing(listing), m_written(listing.files.size(), 0), m_next(next)
    {
    }

    void OnFileStarting(std::size_t index, std::size_t count) override
    {
        // The files before this one have had their turn.
        m_filesWork = kFileWork * index;
        Publish();
        if (m_next)
            m_relay.OnGuiThread([&] { m_next->OnFileStarting(index, count); });
    }

    void OnBytesWritten(std::size_t index, std::uint64_t written) override
    {
        Count(index, written);
        if (m_next)
            m_relay.OnGuiThread([&] { m_next->OnBytesWritten(index, written); });
    }

    void OnFileWritten(std::size_t index) override
    {
        if (index < m_listing.files.size())
            Count(index, m_listing.files[index].size);
        if (m_next)
            m_relay.OnGuiThread([&] { m_next->OnFileWritten(index); });
    }

    bool StopRequested() const override
    {
        bool stop = false;
        if (m_next)
            m_relay.OnGuiThread([&] { stop = m_next->StopRequested(); });
        return stop;
    }

private:
    void Count(std::size_t index, std::uint64_t written)
    {
        if (index >= m_written.size() || !m_listing.files[index].copyable)
            return;
        const std::uint64_t capped = std::min(written, m_listing.files[index].size);
        if (capped > m_written[index])
        {
            m_bytesWork += capped - m_written[index];
            m_written[index] = capped;
            Publish();
        }
    }

    void Publish() { m_relay.Progress(m_filesWork + m_bytesWork); }

    Relay& m_relay;
    const TreeListing& m_listing;
    std::vector<std::uint64_t> m_written;
    CopyObserver* m_next;
    std::uint64_t m_filesWork = 0;
    std::uint64_t m_bytesWork = 0;
};

// Runs `work` on a worker thread while the GUI thread serves the relay that `work` is given, and
// returns its result; what `work` throws is thrown again here, on the GUI thread.
template <class Result>
Result RunOffGuiThread(const std::function<Result(Relay&)>& work)
{
    Relay relay;
    Result result;
    std::exception_ptr thrown;
    std::thread worker(
        [&]
        {
            try
            {
                result = work(relay);
            }
            catch (...)
            {
                thrown = std::current_exception();
            }
            relay.Finished();
        });
    relay.Serve();
    worker.join();
    if (thrown)
        std::rethrow_exception(thrown);
    return result;
}

// On the worker: runs `copy` with an observer that moves the dialog, which is up for the copy.
template <class Copy>
CopyResult RunCopy(Relay& relay, const TreeListing& listing, CopyObserver* alsoNotify, const Copy& copy)
{
    relay.CopyBegins(listing);
    CopyResult result;
    {
        WorkObserver observer(relay, listing, alsoNotify);
        result = copy(&observer);
    }
    relay.CopyEnds();
    return result;
}
} // namespace

int CopyWork::Value(std::uint64_t done, std::uint64_t total)
{
    if (total == 0)
        return 0;
    const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
    return std::min(static_cast<int>(share * kRange), kRange - 1);
}

std::string FerruleCopier::FileSystemPath(const wxString& path)
{
#ifdef _WIN32
    // The platform layer takes UTF-8 names on Windows and turns them into UTF-16 at each call.
    return path.utf8_string();
#else
    const wxScopedCharBuffer bytes = path.fn_str();
    return std::string(bytes.data(), bytes.length());
#endif
}

CopyResult FerruleCopier::CopyTree(wxString source, wxString target, CopyObserver* alsoNotify)
{
    const std::string sourcePath = FileSystemPath(source);
    const std::string targetPath = FileSystemPath(target);
    return RunOffGuiThread<CopyResult>(
        [&](Relay& relay)
        {
            const TreeListing listing = ListTree(sourcePath);
            return RunCopy(relay, listing, alsoNotify,
                                   [&](CopyObserver* observer)
                                   { return CopyListedFiles(listing, sourcePath, targetPath, observer); });
        });
}

CopyResult FerruleCopier::CopyListing(const TreeListing& listing, const std::string& source,
                                      const std::string& target, CopyObserver* alsoNotify)
{
    return RunOffGuiThread<CopyResult>(
        [&](Relay& relay)
        {
            return RunCopy(relay, listing, alsoNotify,
                                   [&](CopyObserver* observer)
                                   { return CopyListedFiles(listing, source, target, observer); });
        });
}

CopyResult FerruleCopier::CopyUnderDialog(const TreeListing& listing,
                                          const std::function<CopyResult(CopyObserver*)>& copy,
                                          CopyObserver* alsoNotify)
{
    return RunOffGuiThread<CopyResult>([&](Relay& relay)
                                       { return RunCopy(relay, listing, alsoNotify, copy); });
}

CopyResult FerruleCopier::CopyListingInto(const TreeListing& listing, const std::string& source,
                                          const CopyTarget& target, const CopyOptions& options,
                                          CopyObserver* alsoNotify)
{
    return RunOffGuiThread<CopyResult>(
        [&](Relay& relay)
        {
            return RunCopy(
                relay, listing, alsoNotify, [&](CopyObserver* observer)
                { return CopyListedFilesInto(listing, source, target, observer, options); });
        });
}

InstallReport FerruleCopier::Install(const InstallPlan& plan, const TreeListing* listing)
{
    wxBusyCursor busy;

    const InstallFolders folders = PlatformInstallFolders();

    // The same work as CopyTree, on the byte paths already at hand, and on the listing that sized
    // the copy when there is one: the medium is listed once per installation. The whole sequence
    // runs on the worker; the copy step shows the dialog through the relay.
    return RunOffGuiThread<InstallReport>(
        [&](Relay& relay)
        {
            const CopyStep copy = [&](const std::string& from, const CopyTarget& to, const CopyOptions& options)
            {
                const auto copyInto = [&](const TreeListing& files)
                {
                    return RunCopy(relay, files, nullptr, [&](CopyObserver* observer)
                                           { return CopyListedFilesInto(files, from, to, observer, options); });
                };
                return listing != nullptr ? copyInto(*listing) : copyInto(ListTree(from));
            };
            return InstallApplication(plan, folders, copy);
        });
}
