// Benchmark tool for the tree copy: builds the benchmark media, and times one copy, either
// without any window or through FerruleCopier::CopyTree with its progress dialog.
//   ferrule_copy_tool make-small DIR   20,000 files of 4 KiB in 200 folders
//   ferrule_copy_tool make-large DIR   4 files of 256 MiB
//   ferrule_copy_tool copy [--dialog | --sealed] SOURCE TARGET
//   ferrule_copy_tool hash-speed       SHA-256 of 256 MiB in memory, best of five, in GB/s
// A copy prints "seconds=S cpu=C listing=L copied=N failures=F verified=V" (S: wall-clock time of
// listing and copying, with --sealed also of reading the seal; C: this process's user and system
// time for the same; L: the listing alone, 0 with the dialog; V: files that matched the seal) and
// exits 1 when any file failed. --sealed copies as the installer does from a sealed medium: every
// file hashed as it is copied against SOURCE/.ferrule/SHA256SUMS, which must be usable.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

#include "app/ferrule_copier.h"
#include "engine/seal.h"
#include "engine/sha256.h"
#include "engine/tree_copy.h"
#include "platform/file_ops.h"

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

int HashSpeed()
{
    const std::vector<char> data(256u << 20, 'x');
    double best = 1e9;
    for (int round = 0; round < 5; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        Sha256 hash;
        hash.Update(data.data(), data.size());
        const Sha256Digest digest = hash.Finish();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
        if (digest[0] == 0 && digest[1] == 0 && digest[2] == 0) // keeps the work from being dropped
            std::printf(" ");
    }
    std::printf("sha256=%.3f GB/s (best of 5 over %zu MiB)\n", static_cast<double>(data.size()) / best / 1e9,
                data.size() >> 20);
    return 0;
}

int Copy(bool withDialog, bool sealed, const std::string& source, const std::string& target, int argc,
         char** argv)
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
    else if (sealed)
    {
        const SealRead seal = ReadSeal(source);
        if (seal.state != SealState::Usable)
        {
            std::fprintf(stderr, "no usable seal: %s\n",
                         seal.error.empty() ? seal.path.c_str() : seal.error.c_str());
            return 2;
        }
        const TreeListing files = ListTree(source);
        listing = Clock::now() - start;
        if (platform::MakeDirectories(target))
            return 2;
        const platform::FileDescriptor fd(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        CopyOptions options;
        options.seal = &seal.seal;
        result = CopyListedFilesInto(files, source, {target, fd.Get(), {}}, nullptr, options);
    }
    else
    {
        const TreeListing files = ListTree(source);
        listing = Clock::now() - start;
        result = CopyListedFiles(files, source, target, nullptr);
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    const double cpu = CpuSeconds() - cpuStart;

    std::printf("seconds=%.4f cpu=%.4f listing=%.4f copied=%zu failures=%zu verified=%zu\n", elapsed.count(),
                cpu, listing.count(), result.copiedFiles.size(), result.failures.size(),
                result.verifiedFiles);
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
        stderr,
        "usage: ferrule_copy_tool make-small DIR | make-large DIR | copy [--dialog | --sealed] SOURCE "
        "TARGET | hash-speed\n");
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
    if (args.size() == 1 && args[0] == "hash-speed")
        return HashSpeed();
    if (args.size() == 3 && args[0] == "copy")
        return Copy(false, false, args[1], args[2], argc, argv);
    if (args.size() == 4 && args[0] == "copy" && args[1] == "--dialog")
        return Copy(true, false, args[2], args[3], argc, argv);
    if (args.size() == 4 && args[0] == "copy" && args[1] == "--sealed")
        return Copy(false, true, args[2], args[3], argc, argv);
    return Usage();
}
