// ferrule-check [--json] [--verify] [MEDIUM_DIR]: tells a medium's author everything that is wrong
// with the medium before it is burned. Exit status 0 when clean, 1 with warnings only, 2 with errors
// (and for a mistake on the command line). With --volume-label it prints the label of an ISO 9660
// image of the medium instead, and with --write-seal it writes the medium's seal.
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "check/medium_check.h"
#include "check/volume_label.h"
#include "engine/seal.h"
#include "platform/exit_status.h"
#include "platform/path_rules.h"
#include "platform/stderr_capture.h"
#include "platform/version.h"

namespace
{
const char* const kUsage =
    "usage: ferrule-check [--json] [--verify] [MEDIUM_DIR]\n"
    "       ferrule-check --volume-label [MEDIUM_DIR]\n"
    "       ferrule-check --write-seal [MEDIUM_DIR]\n"
    "Checks the installer medium in MEDIUM_DIR (default: the current folder): config.xml, the files\n"
    "it names, the side image, the uninstaller, every file that the installer copies, and the seal\n"
    "(.ferrule/SHA256SUMS) when there is one: that it is well formed and names exactly those files\n"
    "(and the installer's own files that .ferrule/installer-files leaves out, and that list).\n"
    "  --json          print the findings as one JSON object instead of lines\n"
    "  --verify        also read every file that the installer copies and compare it with the seal\n"
    "  --volume-label  print the volume label of an ISO 9660 image of the medium, made from\n"
    "                  AppName (A-Z, 0-9 and _, at most 32), instead of the findings\n"
    "  --write-seal    write the seal: .ferrule/SHA256SUMS, in the format of sha256sum, with the\n"
    "                  digest of every file that the installer copies, of the installer's own\n"
    "                  files that it leaves out, and of their list, instead of the findings\n"
    "  --version       print the version and stop\n"
    "Exit status: 0 when clean, 1 when there are warnings only, 2 when there are errors (a damaged\n"
    "or missing file among them); with --volume-label, 0 when the label is printed and 2 when\n"
    "config.xml does not load; with --write-seal, 0 when the seal is written and 2 when it is not.\n";

// Keeps the first message logged while it is the active log target, without time or level.
class FirstMessageLog : public wxLog
{
public:
    wxString first;

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        if (first.empty())
            first = message;
    }
};

// Runs `load` with standard error caught, and returns the last line written to it: the JPEG
// library writes its warnings there, and last the reason why it gave up ("Not a JPEG file").
std::string LastLineOnStandardError(const std::function<void()>& load)
{
    std::string text;
    if (!platform::CatchStandardError(load, &text))
        return {};
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
}

// Loads the file with wx's handler for `type`: the JPEG handler that the wizard's side image goes
// through, or the PNG handler for the icon. The bytes are read here, so that the medium's path
// never needs to be converted to a wxString.
std::string ImageProblem(const std::string& path, wxBitmapType type, const char* format)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail())
        return "cannot be read";
    FirstMessageLog log;
    wxLog* previous = wxLog::SetActiveTarget(&log);
    bool loaded = false;
    const std::string decoder = LastLineOnStandardError(
        [&]
        {
            wxMemoryInputStream stream(bytes.data(), bytes.size());
            wxImage image;
            loaded = image.LoadFile(stream, type) && image.IsOk();
        });
    wxLog::SetActiveTarget(previous);
    if (loaded)
        return {};
    if (!decoder.empty())
        return decoder;
    return log.first.empty() ? "the " + std::string(format) + " decoder refuses it"
                             : std::string(log.first.utf8_str());
}
// The icon through wx's PNG decoder. The portable build's wx has no PNG support (the wizard shows no
// PNG), so that checker judges a PNG icon by its signature and header alone (platform/icon_file).
std::string PngProblem(const std::string& path)
{
#if wxUSE_LIBPNG
    return ImageProblem(path, wxBITMAP_TYPE_PNG, "PNG");
#else
    (void)path;
    return {};
#endif
}
} // namespace

int main(int argc, char** argv)
{
    bool json = false;
    bool volumeLabel = false;
    bool verify = false;
    bool writeSeal = false;
    bool optionsEnded = false;
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (!optionsEnded && arg == "--json")
            json = true;
        else if (!optionsEnded && arg == "--volume-label")
            volumeLabel = true;
        else if (!optionsEnded && arg == "--verify")
            verify = true;
        else if (!optionsEnded && arg == "--write-seal")
            writeSeal = true;
        else if (!optionsEnded && arg == "--version")
        {
            std::printf("ferrule-check %s\n", platform::kFerruleVersion);
            return kCheckPassedStatus;
        }
        else if (!optionsEnded && (arg == "--help" || arg == "-h"))
        {
            std::fputs(kUsage, stdout);
            return kCheckPassedStatus;
        }
        else if (!optionsEnded && arg == "--")
            optionsEnded = true;
        else if (!optionsEnded && arg.size() > 1 && arg[0] == '-')
        {
            std::fprintf(stderr, "ferrule-check: unknown option %s\n%s", platform::DisplayName(arg).c_str(),
                         kUsage);
            return kCheckFailedStatus;
        }
        else
            folders.push_back(arg);
    }
    if (json && volumeLabel)
    {
        std::fprintf(stderr, "ferrule-check: --json and --volume-label print different things; give one\n%s",
                     kUsage);
        return kCheckFailedStatus;
    }
    if (writeSeal && (json || volumeLabel || verify))
    {
        std::fprintf(stderr,
                     "ferrule-check: --write-seal writes the seal and checks nothing; give it alone\n%s",
                     kUsage);
        return kCheckFailedStatus;
    }
    if (verify && volumeLabel)
    {
        std::fprintf(stderr,
                     "ferrule-check: --verify checks files and --volume-label prints a label; give one\n%s",
                     kUsage);
        return kCheckFailedStatus;
    }
    if (folders.size() > 1)
    {
        std::fprintf(stderr, "ferrule-check: one medium folder at a time\n%s", kUsage);
        return kCheckFailedStatus;
    }

    if (!folders.empty() && folders[0].empty())
    {
        std::fprintf(stderr, "ferrule-check: the medium folder is an empty name\n%s", kUsage);
        return kCheckFailedStatus;
    }
    if (writeSeal)
    {
        const SealWriting writing = WriteSeal(folders.empty() ? "." : folders[0]);
        if (!writing.written)
        {
            for (const std::string& failure : writing.failures)
                std::fprintf(stderr, "ferrule-check: error: %s\n", platform::DisplayName(failure).c_str());
            std::fprintf(stderr, "ferrule-check: the seal %s is not written\n",
                         platform::DisplayName(writing.path).c_str());
            return kCheckFailedStatus;
        }
        std::printf("ferrule-check: wrote the seal of %zu %s to %s\n", writing.fileCount,
                    writing.fileCount == 1 ? "file" : "files", platform::DisplayName(writing.path).c_str());
        return kCheckPassedStatus;
    }

    wxInitializer initializer;
    if (!initializer.IsOk())
    {
        std::fputs("ferrule-check: error: cannot initialise the wxWidgets library\n", stderr);
        return kCheckFailedStatus;
    }
    wxImage::AddHandler(new wxJPEGHandler);
#if wxUSE_LIBPNG
    wxImage::AddHandler(new wxPNGHandler);
#endif

    const std::string medium = folders.empty() ? "." : folders[0];
    const check::CheckReport report = check::CheckMedium(
        medium, [](const std::string& path) { return ImageProblem(path, wxBITMAP_TYPE_JPEG, "JPEG"); },
        [](const std::string& path) { return PngProblem(path); }, verify);
    if (volumeLabel)
    {
        if (report.appName.empty())
        {
            std::fprintf(
                stderr,
                "ferrule-check: %s/config.xml: no volume label, since the installer refuses the "
                "document or it names no AppName (run ferrule-check without --volume-label to see why)\n",
                platform::DisplayName(medium).c_str());
            return kCheckFailedStatus;
        }
        std::printf("%s\n", check::IsoVolumeLabel(report.appName).c_str());
        return kCheckPassedStatus;
    }
    std::string prefix;
    if (!folders.empty())
        prefix = medium.back() == '/' ? medium : medium + "/";
    const std::string out = json ? check::FormatJson(report, medium) : check::FormatText(report, prefix);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return report.ExitStatus();
}
