// The run of ferrule-install, the wizard's installation without a display: it loads the medium's
// config.xml with the installer's own loader, checks the destination with the wizard's location
// flow, and runs the same windowless install sequence.
#include "install/install_run.h"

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
#include "engine/install_sequence.h"
#include "engine/location_flow.h"
#include "engine/menu_files.h"
#include "engine/space_check.h"
#include "install/install_options.h"
#include "install/install_output.h"
#include "platform/exit_status.h"
#include "platform/file_system.h"
#include "platform/path_rules.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "platform/stop_request.h"

namespace
{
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
    const std::string path = platform::RunningProgramPath();
    if (path.empty())
        return {};
    return platform::CutAtLastSeparator(path);
}

std::string Absolute(const std::string& path)
{
    if (path.empty() || platform::IsAbsolutePath(path))
        return path;
    std::string cwd;
    if (platform::CurrentFolder(&cwd))
        return path;
    return platform::EnsureTrailingSeparator(cwd) + path;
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

// The destination check on the terminal: no question (the command line asked for the
// destination, so a missing one is made, except by a dry run, which makes nothing), a line for a
// refusal, and the time of the listing and the estimate as phases of the run.
class TerminalLocationUi : public LocationUi
{
public:
    TerminalLocationUi(bool dryRun, std::vector<PhaseTime>& phases) : m_dryRun(dryRun), m_phases(phases) {}

    bool AskToCreate(const std::string&) override { return !m_dryRun; }

    void Refuse(const std::string& destination, const LocationRefusal& refusal) override
    {
        switch (refusal.verdict)
        {
        case LocationVerdict::UnsafeNames:
        case LocationVerdict::OtherProduct:
            Say("the installation cannot start. " + refusal.reason);
            return;
        case LocationVerdict::Unusable:
            Say("not a valid destination: '" + Shown(destination) + "' (an absolute folder path is needed)");
            return;
        case LocationVerdict::Missing:
            if (refusal.makeFailure)
                Say("cannot make the destination " + Shown(destination) + ": " +
                    refusal.makeFailure.message());
            else
                Say("not a valid destination: " + Shown(destination) + " is not a folder");
            return;
        case LocationVerdict::NoRoom:
            Say("Not enough free space in " + Shown(destination) + ": " + FormatSize(refusal.space.needed) +
                " needed, " + FormatSize(refusal.space.available) + " free.");
            return;
        case LocationVerdict::Ready:
            return;
        }
    }

    // Each step runs once, and is recorded as the phase of its name.
    void BeginStep(LocationStep) override { m_start = std::chrono::steady_clock::now(); }
    void EndStep(LocationStep step) override
    {
        m_phases.push_back(
            {step == LocationStep::Listing ? "listing" : "estimate",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count()});
    }

private:
    bool m_dryRun;
    std::vector<PhaseTime>& m_phases;
    std::chrono::steady_clock::time_point m_start;
};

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
        WriteInstallJson(stdout, true, target, CopiedFiles(std::move(files)), entries, menuFiles, problems, phases);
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
    return problems.empty() ? kInstallCompleteStatus : kInstallIncompleteStatus;
}

} // namespace

int RunInstall(const InstallOptions& options)
{
    const std::string medium = Absolute(options.medium.empty() ? ProgramFolder() : options.medium);
    const std::string configPath = platform::EnsureTrailingSeparator(medium) + "config.xml";
    // The medium must be a folder that the wizard could start in; the working directory stays.
    const std::error_code why =
        medium.empty() ? std::make_error_code(std::errc::no_such_file_or_directory) : platform::CheckEnterablePath(medium);
    if (why)
    {
        Say("cannot open the medium " + Shown(medium) + ": " + platform::ErrnoText(why.value()));
        return kInstallRefusedStatus;
    }
    const MediumConfig config = LoadMediumConfig(medium);
    if (!config.Loaded())
    {
        CommandLineFailureHandler failures(configPath);
        ReportLoadFailure(config, failures);
        return kInstallNotLoadedStatus;
    }

    if (options.showLicense)
    {
        // The licence is the medium's text: on a terminal, its controls could rewrite what it says.
        const std::string licence =
            platform::DisplayText(std::string(config.licenseText.text.utf8_str()), platform::TextForm::Lines);
        std::fputs(licence.c_str(), stdout);
        if (licence.empty() || licence.back() != '\n')
            std::fputc('\n', stdout);
        return kInstallCompleteStatus;
    }
    if (!options.acceptLicense)
    {
        Say("the licence has not been accepted, so nothing is installed. Read it with\n"
            "  ferrule-install --show-license" +
            (options.medium.empty() ? std::string() : " --medium " + Shown(options.medium)) +
            "\nand run again with --accept-license to agree to it.");
        return kInstallRefusedStatus;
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
            return kInstallRefusedStatus;
        }

    InstallPlan plan =
        PlanFromConfiguration(config, medium, options.destination, options.desktopShortcut, options.launch);
    std::vector<PhaseTime> phases;
    // The medium is listed once, and that listing is sized and copied: where the destination is
    // missing, the room is measured where its missing levels would be made, before any is made.
    TreeListing listing;
    TerminalLocationUi ui(options.dryRun, phases);
    const LocationOutcome outcome = RunLocationFlow(plan, &listing, LocationListing::AfterDecision, ui);
    if (outcome == LocationOutcome::Refused)
        return kInstallRefusedStatus;
    // A dry run does not make a missing destination, and says it would.
    if (options.dryRun)
        return DryRun(options, plan, listing, outcome == LocationOutcome::NotMade, phases);

    const ProgressPrinter::Style style = options.quiet || options.json ? ProgressPrinter::Style::Silent
                                         : platform::StandardOutputIsTerminal() ? ProgressPrinter::Style::Terminal
                                                                       : ProgressPrinter::Style::Lines;
    ProgressPrinter progress(listing, style, stdout);
    // SIGINT and SIGTERM (Ctrl+C and the like on Windows) stop the copy at the next file boundary
    // instead of ending the process in a file: the record is then written for what was installed,
    // and the status tells of the signal.
    progress.StopWhen(platform::StopRequest());
    const CopyStep copy = [&](const std::string& from, const CopyTarget& to, const CopyOptions& copyOptions)
    {
        // The result names the files copied through the listing, which outlives the report,
        // instead of holding a second copy of their paths.
        CopyResult result = CopyListedFilesNamingListed(listing, from, to, &progress, copyOptions);
        progress.Finish(listing.files.size() - result.notTried);
        return result;
    };
    platform::CatchStopRequests();
    NotePlacesNotTaken(options);
    const InstallReport report = InstallApplication(plan, PlatformInstallFolders(), copy);
    phases.push_back({"copy", report.seconds.copy});
    phases.push_back({"entries", report.seconds.entries});
    phases.push_back({"record", report.seconds.record});
    const std::vector<InstallProblem> problems = ListInstallProblems(report);
    std::fputs(ProblemLines(problems).c_str(), stderr);
    if (options.json)
        WriteInstallJson(stdout, false, report.target, report.copy.copiedFiles, report.shortcutsWritten,
                         report.menuFilesWritten, problems, phases,
                         report.sealed ? std::optional<std::size_t>(report.copy.verifiedFiles) : std::nullopt);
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
    if (report.copy.stopped && *platform::StopRequest() != 0)
        return kInstallStoppedStatusBase + *platform::StopRequest();
    if (report.refused)
        return kInstallRefusedStatus;
    return report.Complete() ? kInstallCompleteStatus : kInstallIncompleteStatus;
}
