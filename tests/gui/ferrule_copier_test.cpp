// The tree copy under its progress dialog: the dialog's texts, range and style while files are
// copied, the values it shows (the work done: files and bytes), the disabled windows and the
// silenced log, and that it is gone, without waiting for anyone, when the copy returns. The copy
// runs on a worker thread; the watcher hears of each file on the GUI thread once the dialog shows
// it.
#include "tests/gui/gui_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <wx/thread.h>

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/progdlg.h>

#include "app/ferrule_copier.h"
#include "engine/progress.h"

namespace
{
// A folder of the test's own, removed at the end.
using Scratch = test_support::TempFolder;

void Write(const std::string& path, const std::string& contents)
{
    for (auto at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
    std::ofstream out(path, std::ios::binary);
    out << contents;
    ASSERT_TRUE(out.good()) << path;
}

// What a file's turn looked like from outside: the progress dialogs on screen and their state.
struct Sighting
{
    std::size_t index = 0;
    std::size_t count = 0;
    int dialogs = 0;
    wxString title;
    wxString message;
    int range = -1;
    int value = -1;
    int pdStyle = 0;
    bool hasParent = true;
    bool shown = false;
    bool frameEnabled = true;
    bool logEnabled = true;
};

// Reads the dialog's own style flags, which wx keeps protected: a pointer to the member, taken
// through a derived class, may be applied to any dialog.
struct StyleReader : wxGenericProgressDialog
{
    static int Of(const wxGenericProgressDialog* dialog) { return (dialog->*(&StyleReader::GetPDStyle))(); }
};

wxGenericProgressDialog* FindProgressDialog(int* found)
{
    wxGenericProgressDialog* dialog = nullptr;
    *found = 0;
    for (wxWindow* window : wxTopLevelWindows)
    {
        if (auto* candidate = dynamic_cast<wxGenericProgressDialog*>(window))
        {
            dialog = candidate;
            ++*found;
        }
    }
    return dialog;
}

class Watcher : public CopyObserver
{
public:
    explicit Watcher(wxFrame* frame) : m_frame(frame) {}

    void OnFileStarting(std::size_t index, std::size_t count) override
    {
        Sighting seen;
        seen.index = index;
        seen.count = count;
        if (wxGenericProgressDialog* dialog = FindProgressDialog(&seen.dialogs))
        {
            seen.title = dialog->GetTitle();
            seen.message = dialog->GetMessage();
            seen.range = dialog->GetRange();
            seen.value = dialog->GetValue();
            seen.pdStyle = StyleReader::Of(dialog);
            seen.hasParent = dialog->GetParent() != nullptr;
            seen.shown = dialog->IsShown();
        }
        seen.frameEnabled = m_frame->IsEnabled();
        seen.logEnabled = wxLog::IsEnabled();
        sightings.push_back(seen);
    }

    std::vector<Sighting> sightings;

private:
    wxFrame* m_frame;
};
} // namespace

TEST(FerruleCopierTest, CopiesUnderTheCopyingDialog)
{
    Scratch scratch;
    const std::string medium = scratch / "medium";
    for (int i = 0; i < 20; ++i)
        Write(medium + "/f" + std::to_string(i / 10) + "/file" + std::to_string(i),
              "data " + std::to_string(i));
    // Big enough that, at the speed of the small files before it, it would take longer than a
    // repaint interval: the dialog shows its turn whatever the time since the last repaint.
    Write(medium + "/f2/zz-big.bin", std::string(16u << 20, 'b'));
    ASSERT_EQ(::mkfifo((medium + "/pipe").c_str(), 0644), 0);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Installer");
    frame->Show();
    Watcher watcher(frame);
    const CopyResult result = FerruleCopier::CopyTree(medium + "/", scratch / "target/", &watcher);

    EXPECT_EQ(result.copiedFiles.size(), 21u);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].relativePath, "pipe");
    std::string copied;
    std::getline(std::ifstream(scratch / "target/f1/file15"), copied);
    EXPECT_EQ(copied, "data 15");

    ASSERT_EQ(watcher.sightings.size(), 22u);
    // The work before each file's turn, in list order: "pipe" (not copyable), then f0, f1, f2.
    const TreeListing listing = ListTree(medium + "/");
    ASSERT_EQ(listing.files.size(), 22u);
    std::uint64_t total = 0;
    std::vector<std::uint64_t> before;
    for (const TreeEntry& entry : listing.files)
    {
        before.push_back(total);
        total += CopyWork::Of(entry);
    }
    for (const Sighting& seen : watcher.sightings)
    {
        SCOPED_TRACE(seen.index);
        EXPECT_EQ(seen.count, 22u);
        ASSERT_EQ(seen.dialogs, 1);
        EXPECT_EQ(seen.title, "Copying...");
        EXPECT_EQ(seen.message, "Please wait, file copy in progress.");
        EXPECT_EQ(seen.range, CopyWork::kRange);
        EXPECT_EQ(seen.pdStyle, wxPD_APP_MODAL) << "no Cancel, no Skip, no times, no auto-hide";
        EXPECT_FALSE(seen.hasParent);
        EXPECT_TRUE(seen.shown);
        EXPECT_FALSE(seen.frameEnabled) << "the dialog is application-modal";
        EXPECT_FALSE(seen.logEnabled) << "the log is silenced for the copy";
        EXPECT_EQ(seen.value, CopyWork::Value(before[seen.index], total))
            << "the newest value, of the files before this one";
        if (seen.index == 0)
        {
            EXPECT_EQ(seen.value, 0);
        }
    }
    for (std::size_t i = 0; i + 1 < watcher.sightings.size(); ++i)
        EXPECT_LE(watcher.sightings[i].value, watcher.sightings[i + 1].value) << i;
    // The files of the medium's top come first ("pipe"), then f0, f1 and f2: the big file is last,
    // and the small ones before it have moved the bar by their share only.
    EXPECT_GT(watcher.sightings[21].value, watcher.sightings[1].value);
    EXPECT_LT(watcher.sightings[21].value, CopyWork::kRange / 10) << "16 MiB are still to come";

    int dialogsLeft = -1;
    FindProgressDialog(&dialogsLeft);
    EXPECT_EQ(dialogsLeft, 0) << "the dialog is gone when the copy returns";
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_TRUE(wxLog::IsEnabled());
    frame->Destroy();
    wxGetApp().DeletePendingNow();
}

TEST(FerruleCopierTest, AnEmptyMediumShowsTheDialogAndMakesNothing)
{
    Scratch scratch;
    ::mkdir((scratch / "medium").c_str(), 0755);
    ::mkdir((scratch / "medium/empty").c_str(), 0755);
    const CopyResult result = FerruleCopier::CopyTree(scratch / "medium", scratch / "target", nullptr);
    EXPECT_TRUE(result.copiedFiles.empty());
    EXPECT_TRUE(result.failures.empty());
    EXPECT_TRUE(result.createdFolders.empty());
    struct stat st;
    EXPECT_NE(::stat((scratch / "target").c_str(), &st), 0) << "nothing is made below the target";
    int dialogsLeft = -1;
    FindProgressDialog(&dialogsLeft);
    EXPECT_EQ(dialogsLeft, 0);
}

namespace
{
// What the dialog showed at each of the observer's calls, heard on the GUI thread.
struct BarWatcher : CopyObserver
{
    struct Seen
    {
        std::string call;
        std::size_t index = 0;
        int value = -1;
        int range = -1;
        bool onGuiThread = false;
    };

    void Look(const std::string& call, std::size_t index)
    {
        Seen seen{call, index};
        int dialogs = 0;
        if (wxGenericProgressDialog* dialog = FindProgressDialog(&dialogs))
        {
            seen.value = dialog->GetValue();
            seen.range = dialog->GetRange();
        }
        seen.onGuiThread = wxThread::IsMain();
        sightings.push_back(seen);
    }

    void OnFileStarting(std::size_t index, std::size_t) override { Look("starting", index); }
    void OnBytesWritten(std::size_t index, std::uint64_t) override { Look("bytes", index); }
    void OnFileWritten(std::size_t index) override { Look("written", index); }

    std::vector<Seen> sightings;
};

TreeEntry ListedFile(const std::string& name, std::uint64_t size)
{
    TreeEntry entry;
    entry.relativePath = name;
    entry.copyable = true;
    entry.size = size;
    return entry;
}
} // namespace

// The copy reports as the engine does (the bytes of a large file at least every 4 MiB, from a
// thread of its own): each report moves the bar, the bar never reaches its maximum, and the
// caller's observer hears of every call on the GUI thread once the dialog shows it.
TEST(FerruleCopierTest, TheBarMovesWithTheBytesOfALargeFile)
{
    constexpr std::uint64_t kMiB = 1u << 20;
    TreeListing listing;
    listing.files = {ListedFile("a.txt", 1000), ListedFile("movie.bin", 200 * kMiB), ListedFile("z.txt", 10)};
    std::thread::id copyThread;
    BarWatcher watcher;
    const CopyResult result = FerruleCopier::CopyUnderDialog(
        listing,
        [&](CopyObserver* observer)
        {
            copyThread = std::this_thread::get_id();
            for (std::size_t index = 0; index < listing.files.size(); ++index)
            {
                observer->OnFileStarting(index, listing.files.size());
                const std::uint64_t size = listing.files[index].size;
                for (std::uint64_t written = 4 * kMiB; written < size; written += 4 * kMiB)
                    observer->OnBytesWritten(index, written);
                observer->OnBytesWritten(index, size);
                observer->OnFileWritten(index);
            }
            CopyResult done;
            for (const TreeEntry& entry : listing.files)
                done.copiedFiles.push_back(entry.relativePath);
            return done;
        },
        &watcher);

    EXPECT_EQ(result.copiedFiles.size(), 3u);
    EXPECT_NE(copyThread, std::this_thread::get_id()) << "the copy runs on a thread of its own";
    // Per file: its start, its byte reports (1, 50 and 1), its end.
    ASSERT_EQ(watcher.sightings.size(), 3u + 1 + 50 + 1 + 3u);
    int previous = -1;
    int bytesMoves = 0;
    for (const BarWatcher::Seen& seen : watcher.sightings)
    {
        SCOPED_TRACE(seen.call + " " + std::to_string(seen.index));
        EXPECT_TRUE(seen.onGuiThread);
        EXPECT_EQ(seen.range, CopyWork::kRange);
        EXPECT_LT(seen.value, seen.range) << "at its maximum the dialog would wait for the user";
        EXPECT_GE(seen.value, previous) << "the bar never goes back";
        if (seen.call == "bytes" && seen.index == 1)
        {
            EXPECT_GT(seen.value, previous) << "each 4 MiB of the large file moves the bar";
            ++bytesMoves;
        }
        previous = seen.value;
    }
    EXPECT_EQ(bytesMoves, 50);
    // All the work is done but the last file's share: the bar stands just below its end.
    EXPECT_GT(watcher.sightings.back().value, CopyWork::kRange * 99 / 100);
    int dialogsLeft = -1;
    FindProgressDialog(&dialogsLeft);
    EXPECT_EQ(dialogsLeft, 0);
}
