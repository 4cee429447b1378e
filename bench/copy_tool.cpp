// Benchmark tool for the tree copy: builds the benchmark media, and times one copy, either
// without any window or through FerruleCopier::CopyTree with its progress dialog.
//   ferrule_copy_tool make-small DIR   20,000 files of 4 KiB in 200 folders
//   ferrule_copy_tool make-large DIR   4 files of 256 MiB
//   ferrule_copy_tool copy [--dialog] SOURCE TARGET
// A copy prints "seconds=S cpu=C listing=L copied=N failures=F" (S: wall-clock time of listing
// and copying; C: this process's user and system time for the same; L: the listing alone, 0 with
// the dialog) and exits 1 when any file failed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/stattext.h>

#include "engine/ferrule_copier.h"
#include "engine/tree_copy.h"

namespace
{
class BenchApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

bool WriteWhole(const std::string& path, const std::vector<char>& data, std::size_t repeat)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        std::perror(path.c_str());
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; i < repeat && ok; ++i)
        ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        std::perror(path.c_str());
    return ok;
}

// Bytes that no file system can compress or skip as holes.
std::vector<char> Noise(std::size_t size, std::uint64_t seed)
{
    std::vector<char> data(size);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (char& byte : data)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state);
    }
    return data;
}

int MakeSmall(const std::string& root)
{
    if (::mkdir(root.c_str(), 0755) != 0)
    {
        std::perror(root.c_str());
        return 2;
    }
    for (int folder = 0; folder < 200; ++folder)
    {
        const std::string dir = root + "/folder" + std::to_string(folder);
        if (::mkdir(dir.c_str(), 0755) != 0)
        {
            std::perror(dir.c_str());
            return 2;
        }
        for (int file = 0; file < 100; ++file)
        {
            if (!WriteWhole(dir + "/file" + std::to_string(file) + ".dat", Noise(4096, folder * 100 + file),
                            1))
                return 2;
        }
    }
    return 0;
}

int MakeLarge(const std::string& root)
{
    if (::mkdir(root.c_str(), 0755) != 0)
    {
        std::perror(root.c_str());
        return 2;
    }
    for (int file = 0; file < 4; ++file)
    {
        if (!WriteWhole(root + "/large" + std::to_string(file) + ".bin", Noise(4 << 20, file), 64))
            return 2;
    }
    return 0;
}

// User and system time of this process so far.
double CpuSeconds()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int Copy(bool withDialog, const std::string& source, const std::string& target, int argc, char** argv)
{
    wxFrame* frame = nullptr;
    if (withDialog)
    {
        wxApp::SetInstance(new BenchApp);
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        {
            std::fprintf(stderr, "cannot start the GUI (is DISPLAY set?)\n");
            return 2;
        }
        // The installer copies while its wizard is up, so the toolkit's one-time costs (theme,
        // fonts, the first window) are paid before the copy; a shown window does the same here.
        frame = new wxFrame(nullptr, wxID_ANY, "Ferrule copy benchmark");
        new wxStaticText(frame, wxID_ANY, "Please wait, file copy in progress.");
        frame->Show();
        wxTheApp->Yield();
    }

    using Clock = std::chrono::steady_clock;
    const double cpuStart = CpuSeconds();
    const auto start = Clock::now();
    CopyResult result;
    std::chrono::duration<double> listing{0};
    if (withDialog)
    {
        result = FerruleCopier::CopyTree(wxString(source), wxString(target));
    }
    else
    {
        const TreeListing files = ListTree(source);
        listing = Clock::now() - start;
        result = CopyListedFiles(files, source, target, nullptr);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    const double cpu = CpuSeconds() - cpuStart;

    std::printf("seconds=%.4f cpu=%.4f listing=%.4f copied=%zu failures=%zu\n", elapsed.count(), cpu,
                listing.count(), result.copiedFiles.size(), result.failures.size());
    for (const CopyFailure& failure : result.failures)
        std::fprintf(stderr, "%s: %s\n", failure.relativePath.c_str(), failure.reason.c_str());
    if (withDialog)
    {
        frame->Destroy();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    return result.failures.empty() ? 0 : 1;
}

int Usage()
{
    std::fprintf(
        stderr, "usage: ferrule_copy_tool make-small DIR | make-large DIR | copy [--dialog] SOURCE TARGET\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "make-small")
        return MakeSmall(args[1]);
    if (args.size() == 2 && args[0] == "make-large")
        return MakeLarge(args[1]);
    if (args.size() == 3 && args[0] == "copy")
        return Copy(false, args[1], args[2], argc, argv);
    if (args.size() == 4 && args[0] == "copy" && args[1] == "--dialog")
        return Copy(true, args[2], args[3], argc, argv);
    return Usage();
}
