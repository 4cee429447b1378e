// ferrule-install: the wizard's installation without a display, for administrators and scripts.
// It loads the medium's config.xml with the installer's own loader, checks the destination as the
// wizard's last page does, and runs the same windowless install sequence.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/switch_rule.h"
#include "config/xml_config.h"
#include "engine/install_names.h"
#include "engine/install_plan.h"
#include "engine/menu_files.h"
#include "engine/space_check.h"
#include "install/install_options.h"
#include "install/install_output.h"
#include "platform/path_rules.h"
#include "platform/shell_folders.h"
#include "platform/version.h"

namespace
{
constexpr int kInstalled = 0;
constexpr int kIncomplete = 1;
constexpr int kRefused = 2;
constexpr int kNotLoaded = 255;

// The signal that asked the copy to stop (SIGINT or SIGTERM), or 0.
volatile std::sig_atomic_t s_stopSignal = 0;

void AskToStop(int signal)
{
    s_stopSignal = signal;
}

// SIGINT and SIGTERM stop the copy at the next file boundary instead of ending the process in a
// file: the record is then written for what was installed, and the status tells of the signal.
void CatchStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void Say(const std::string& text)
{
    std::fprintf(stderr, "ferrule-install: %s\n", text.c_str());
}

// A path or name for a message: shown safely, without a trailing separator.
std::string Shown(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return platform::DisplayName(path);
}

// A failed load: the loader's line with the place of the fault, then one line of ours.
class CommandLineFailureHandler : public ConfigFailureHandler
{
public:
    explicit CommandLineFailureHandler(std::string configPath) : m_configPath(std::move(configPath)) {}
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        if (caption == "Error")
            Say("cannot load " + Shown(m_configPath) + ": nothing is installed");
        else
            Say(std::string(caption.utf8_str()) + ": " + platform::DisplayName(std::string(text.utf8_str())));
    }

private:
    std::string m_configPath;
};

// The folder that holds this program, where its medium is unless --medium says otherwise.
std::string ProgramFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    return platform::CutAtLastSeparator(std::string(path, static_cast<std::size_t>(length)));
}

std::string Absolute(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr)
        return path;
    return platform::EnsureTrailingSeparator(cwd) + path;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The deepest level of `path` that is a folder; "/" at worst.
std::string NearestFolder(std::string path)
{
    while (!path.empty() && path != "/" && !IsFolder(path))
    {
        const std::string shorter = platform::CutAtLastSeparator(path);
        path = shorter == path ? std::string() : shorter;
    }
    return path.empty() ? std::string("/") : path;
}

int RefuseForRoom(const std::string& destination, const SpaceEstimate& space)
{
    Say("Not enough free space in " + Shown(destination) + ": " + FormatSize(space.needed) + " needed, " +
        FormatSize(space.available) + " free.");
    return kRefused;
}

// Root run with a user's environment (sudo -E) says which of the folders it names it does not take,
// so that the entries are looked for in root's own places; --quiet leaves only the errors.
void NotePlacesNotTaken(const InstallOptions& options)
{
    if (options.quiet)
        return;
    for (const std::string& line : platform::PlacesNotTakenFromTheEnvironment())
        std::fprintf(stderr, "ferrule-install: note: %s\n", platform::DisplayName(line).c_str());
}

int RefuseNames(const std::string& why)
{
    Say("the installation cannot start. " + why);
    return kRefused;
}

int DryRun(const InstallOptions& options, const InstallPlan& plan, const TreeListing& listing, bool missing,
           const std::vector<PhaseTime>& phases)
{
    const std::string target = TargetFolder(plan.destination, plan.appName);
    std::vector<std::string> files;
    std::vector<InstallProblem> problems;
    bool uninstaller = false;
    for (const TreeEntry& entry : listing.files)
    {
        uninstaller = uninstaller || (entry.copyable && entry.relativePath == platform::kUninstallerName);
        if (entry.copyable)
            files.push_back(entry.relativePath);
        else
            problems.push_back(
                {platform::EnsureTrailingSeparator(plan.source) + entry.relativePath, entry.reason});
    }
    for (const CopyFailure& folder : listing.unreadableFolders)
        problems.push_back(
            {platform::EnsureTrailingSeparator(plan.source) + folder.relativePath, folder.reason});
    NotePlacesNotTaken(options);
    const InstallFolders folders = PlatformInstallFolders();
    const std::vector<std::string> entries = PlannedEntries(plan, folders, uninstaller);
    const std::vector<std::string> menuFiles = PlannedMenuFiles(plan, folders);

    std::fputs(ProblemLines(problems).c_str(), stderr);
    if (options.json)
    {
        std::fputs(InstallJson(true, target, files, entries, menuFiles, problems, phases).c_str(), stdout);
    }
    else if (!options.quiet)
    {
        std::printf("Would install %s into %s%s:\n", Shown(plan.appName).c_str(), Shown(target).c_str(),
                    missing ? (" (making " + Shown(plan.destination) + ")").c_str() : "");
        for (const std::string& file : files)
            std::printf("  %s\n", Shown(file).c_str());
        std::printf("Entries:\n");
        for (const std::string& entry : entries)
            std::printf("  %s\n", Shown(entry).c_str());
        if (!menuFiles.empty())
            std::printf("Submenu files:\n");
        for (const std::string& file : menuFiles)
            std::printf("  %s\n", Shown(file).c_str());
        if (!uninstaller)
            std::printf("The installation would have no uninstaller: the medium holds no \"%s\".\n",
                        platform::kUninstallerName);
        std::printf("%zu files, %s; nothing was made.\n", files.size(),
                    FormatSize(CopyableBytes(listing)).c_str());
    }
    return problems.empty() ? kInstalled : kIncomplete;
}

int Run(const InstallOptions& options)
{
    const std::string medium = Absolute(options.medium.empty() ? ProgramFolder() : options.medium);
    const std::string configPath = platform::EnsureTrailingSeparator(medium) + "config.xml";
    // The medium must be a folder that the wizard could start in; the working directory stays.
    const int folder = medium.empty() ? -1 : ::open(medium.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool enterable = folder >= 0 && ::access(medium.c_str(), X_OK) == 0;
    const int why = medium.empty() ? ENOENT : errno;
    if (folder >= 0)
        ::close(folder);
    if (!enterable)
    {
        Say("cannot open the medium " + Shown(medium) + ": " + std::string(std::strerror(why)));
        return kRefused;
    }
    const MediumConfig config = LoadMediumConfig(medium);
    if (!config.Loaded())
    {
        CommandLineFailureHandler failures(configPath);
        ReportLoadFailure(config, failures);
        return kNotLoaded;
    }

    if (options.showLicense)
    {
        // The licence is the medium's text: on a terminal, its controls could rewrite what it says.
        const std::string licence =
            platform::DisplayText(std::string(config.licenseText.text.utf8_str()), platform::TextForm::Lines);
        std::fputs(licence.c_str(), stdout);
        if (licence.empty() || licence.back() != '\n')
            std::fputc('\n', stdout);
        return kInstalled;
    }
    if (!options.acceptLicense)
    {
        Say("the licence has not been accepted, so nothing is installed. Read it with\n"
            "  ferrule-install --show-license" +
            (options.medium.empty() ? std::string() : " --medium " + Shown(options.medium)) +
            "\nand run again with --accept-license to agree to it.");
        return kRefused;
    }
    const struct
    {
        bool asked;
        const char* option;
        const char* key;
        const ConfigValue& value;
    } offers[] = {
        {options.desktopShortcut, "--desktop-shortcut", "AllowDesktopShortcut", config.allowDesktopShortcut},
        {options.launch, "--launch", "AllowLaunchOnInstalled", config.allowLaunchOnInstalled}};
    for (const auto& offer : offers)
        if (offer.asked && !IsSwitchOn(offer.value.text))
        {
            Say(std::string(offer.option) + " is not offered by this medium (" + offer.key +
                " is not on in config.xml)");
            return kRefused;
        }

    InstallPlan plan =
        PlanFromConfiguration(config, medium, options.destination, options.desktopShortcut, options.launch);
    std::vector<PhaseTime> phases;
    // Runs `step` and records its time as the phase `name`; each phase runs once.
    const auto timed = [&phases](const char* name, const auto& step)
    {
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        step();
        phases.push_back(
            {name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()});
    };
    // The medium is listed once, and that listing is sized and copied: where the destination is
    // missing, the room is measured where its missing levels would be made, before any is made.
    TreeListing listing;
    std::optional<SpaceEstimate> lacking; // the room, when the copy does not fit
    std::string unworkable;               // why the names make no working installation of the listing
    const auto listAndSize = [&](const std::string& measuredIn)
    {
        timed("listing", [&] { listing = ListTree(plan.source); });
        unworkable = DescribeNameFaults(UnworkableInstallNames(plan.appName, plan.exePath, listing));
        if (unworkable.empty())
            timed("estimate", [&] { lacking = ShortOfRoom(plan, listing, measuredIn); });
    };
    LocationDecision decision = DecideLocation(plan, nullptr);
    const bool missing = decision.verdict == LocationVerdict::Missing;
    if (missing)
    {
        listAndSize(NearestFolder(plan.destination));
        if (!unworkable.empty())
            return RefuseNames(unworkable);
        if (lacking)
            return RefuseForRoom(plan.destination, *lacking);
        if (options.dryRun)
            return DryRun(options, plan, listing, true, phases);
        const std::error_code error = MakeDestination(plan);
        if (error)
        {
            Say("cannot make the destination " + Shown(plan.destination) + ": " + error.message());
            return kRefused;
        }
        decision = DecideLocation(plan, nullptr);
    }
    else if (decision.verdict == LocationVerdict::Ready)
    {
        listAndSize(plan.destination);
        if (!unworkable.empty())
            return RefuseNames(unworkable);
        if (lacking)
        {
            decision.verdict = LocationVerdict::NoRoom;
            decision.space = *lacking;
        }
    }
    switch (decision.verdict)
    {
    case LocationVerdict::UnsafeNames:
        return RefuseNames(decision.unsafeNames);
    case LocationVerdict::Unusable:
        Say("not a valid destination: '" + Shown(plan.destination) + "' (an absolute folder path is needed)");
        return kRefused;
    case LocationVerdict::Missing:
        Say("not a valid destination: " + Shown(plan.destination) + " is not a folder");
        return kRefused;
    case LocationVerdict::NoRoom:
        return RefuseForRoom(plan.destination, decision.space);
    case LocationVerdict::OtherProduct:
        Say("the installation cannot start. " + decision.otherProduct);
        return kRefused;
    case LocationVerdict::Ready:
        break;
    }
    if (options.dryRun)
        return DryRun(options, plan, listing, false, phases);

    const ProgressPrinter::Style style = options.quiet || options.json ? ProgressPrinter::Style::Silent
                                         : ::isatty(STDOUT_FILENO)     ? ProgressPrinter::Style::Terminal
                                                                       : ProgressPrinter::Style::Lines;
    ProgressPrinter progress(listing, style, stdout);
    progress.StopWhen(&s_stopSignal);
    const CopyStep copy = [&](const std::string& from, const CopyTarget& to, const CopyOptions& copyOptions)
    {
        CopyResult result = CopyListedFilesInto(listing, from, to, &progress, copyOptions);
        progress.Finish(listing.files.size() - result.notTried);
        return result;
    };
    CatchStopSignals();
    NotePlacesNotTaken(options);
    const InstallReport report = InstallApplication(plan, PlatformInstallFolders(), copy);
    phases.push_back({"copy", report.seconds.copy});
    phases.push_back({"entries", report.seconds.entries});
    phases.push_back({"record", report.seconds.record});
    const std::vector<InstallProblem> problems = ListInstallProblems(report);
    std::fputs(ProblemLines(problems).c_str(), stderr);
    if (options.json)
        std::fputs(
            InstallJson(false, report.target, report.copy.copiedFiles, report.shortcutsWritten,
                        report.menuFilesWritten, problems, phases,
                        report.sealed ? std::optional<std::size_t>(report.copy.verifiedFiles) : std::nullopt)
                .c_str(),
            stdout);
    else if (!options.quiet && report.Complete())
        std::printf("Installed %s into %s: %zu files%s, %zu entries.\n", Shown(plan.appName).c_str(),
                    Shown(report.target).c_str(), report.copy.copiedFiles.size(),
                    report.sealed ? (" (" + std::to_string(report.copy.verifiedFiles) +
                                     " checked against the medium's seal)")
                                        .c_str()
                                  : "",
                    report.shortcutsWritten.size());
    else if (!options.quiet)
        std::printf("%s was installed into %s incompletely: %zu problems (listed on standard error).\n",
                    Shown(plan.appName).c_str(), Shown(report.target).c_str(), problems.size());
    if (!options.quiet && !options.json)
        std::fputs(DescribeMissingUninstaller(report).c_str(), stdout);
    if (report.copy.stopped && s_stopSignal != 0)
        return 128 + s_stopSignal;
    if (report.refused)
        return kRefused;
    return report.Complete() ? kInstalled : kIncomplete;
}
} // namespace

int main(int argc, char** argv)
{
    const ParsedOptions parsed = ParseInstallOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options.version && parsed.error.empty())
    {
        std::printf("ferrule-install %s\n", platform::kFerruleVersion);
        return kInstalled;
    }
    if (parsed.options.help)
    {
        std::fputs(InstallUsage(), stdout);
        return kInstalled;
    }
    if (!parsed.error.empty())
    {
        Say(parsed.error);
        std::fputs("Try 'ferrule-install --help'.\n", stderr);
        return kRefused;
    }
    const int status = Run(parsed.options);
    std::fflush(stdout);
    return status;
}
