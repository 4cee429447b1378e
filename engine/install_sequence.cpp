// The install sequence without any window.
#include "engine/install_sequence.h"

#include <sys/stat.h>

#include <cerrno>

#include "engine/install_names.h"
#include "engine/manifest.h"
#include "engine/shortcut.h"
#include "platform/file_ops.h"
#include "platform/path_rules.h"
#include "platform/process.h"
#include "platform/shell_folders.h"
#include "platform/version.h"

using platform::EnsureTrailingSeparator;

namespace
{
bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes `folder` with every missing level; records what it made, or why it failed.
bool MakeMenuFolder(const std::string& folder, InstallReport& report)
{
    const std::error_code error = platform::MakeDirectories(folder, &report.createdFolders);
    if (error)
    {
        report.folderProblems.push_back({folder, "cannot create the folder: " + error.message()});
        return false;
    }
    return true;
}

void WriteShortcut(const std::string& target, const std::string& link, const std::string& description,
                   InstallReport& report)
{
    const ShortcutStatus status = CreateShortcut(target, link, description);
    if (status.ok)
        report.shortcutsWritten.push_back(link);
    else
        report.shortcutProblems.push_back({link, status.error});
}

// A file the medium supplies is made executable whatever the mount showed; a file that is not
// there is no problem of this step (a missing program shows in the copy or at its start).
void MakeExecutableIfPresent(const std::string& path, InstallReport& report)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const std::error_code error = platform::MakeExecutable(path);
    if (error)
        report.folderProblems.push_back({path, "cannot make it executable: " + error.message()});
}
// Repeated separators and a trailing one are dropped, so that a path from the environment or the
// configuration is recorded in one form.
std::string CollapseSeparators(const std::string& path)
{
    std::string out;
    for (const char c : path)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// What this installation made and wrote, for the uninstaller. `target` ends in a separator.
Manifest RecordOf(const InstallReport& report, const std::string& appName)
{
    Manifest record;
    record.appName = appName;
    record.writtenBy = platform::kFerruleVersion;
    record.files = report.copy.copiedFiles;
    record.shortcuts = report.shortcutsWritten;
    const std::string& target = report.target;
    const std::string targetItself = target.substr(0, target.size() - 1);
    for (const std::string& folder : report.createdFolders)
    {
        std::string made = folder;
        while (made.size() > 1 && made.back() == '/')
            made.pop_back();
        if (made == targetItself)
            record.targetCreated = true;
        else if (made.compare(0, target.size(), target) == 0)
            record.folders.push_back(made.substr(target.size()));
        else
            record.outerFolders.push_back(CollapseSeparators(made));
    }
    for (std::string& shortcut : record.shortcuts)
        shortcut = CollapseSeparators(shortcut);
    return record;
}

// Writes the record into T, over the merge with an earlier one; what fails is reported.
void WriteRecord(const std::string& appName, InstallReport& report)
{
    const std::string path = report.target + kManifestName;
    Manifest record = RecordOf(report, appName);
    const ManifestRead earlier = ReadManifest(path);
    if (earlier.ok)
        record = MergeManifests(earlier.manifest, record);
    else if (!earlier.missing)
        report.manifestProblems.push_back(
            {path, "the record of an earlier installation is replaced, since it cannot be used (" +
                       earlier.error + "): the uninstaller will not know the files that it named"});
    const std::error_code error = WriteManifest(path, record);
    if (error)
        report.manifestProblems.push_back(
            {path, "cannot write the record for the uninstaller: " + error.message()});
}
} // namespace

std::string TargetFolder(const std::string& destination, const std::string& appName)
{
    return EnsureTrailingSeparator(destination) + appName;
}

InstallReport InstallApplication(const InstallPlan& plan, const InstallFolders& folders, const CopyStep& copy)
{
    InstallReport report;
    const std::string appName = plan.appName;

    // Names that lead out of their folders are refused before anything is made.
    const std::string unsafe = UnsafeInstallNames(appName, plan.exePath, plan.shortcutPath);
    if (!unsafe.empty())
    {
        report.folderProblems.push_back({"config.xml", unsafe});
        return report;
    }

    report.createdFolders = plan.createdDestination;

    // T: the destination base, one separator, and the application's name.
    std::string target = TargetFolder(plan.destination, appName);
    if (!IsFolder(target))
    {
        if (!platform::MakeDirectory(target))
            report.createdFolders.push_back(target);
    }
    target = EnsureTrailingSeparator(target);
    report.target = target;

    report.source = EnsureTrailingSeparator(plan.source);
    report.copy = copy(report.source, target);
    for (const std::string& folder : report.copy.createdFolders)
        report.createdFolders.push_back(folder);

    report.program = target + platform::FromConfigPath(plan.exePath);
    const std::string shortcutFolder = platform::FromConfigPath(plan.shortcutPath);
    const std::string uninstaller = target + platform::kUninstallerName;
    MakeExecutableIfPresent(report.program, report);
    MakeExecutableIfPresent(uninstaller, report);

    const std::string linkName = appName + platform::kLinkSuffix;
    const std::string uninstallLinkName = std::string("Uninstall") + platform::kLinkSuffix;

    const std::string userFolder = EnsureTrailingSeparator(folders.userPrograms) + shortcutFolder;
    MakeMenuFolder(userFolder, report);
    WriteShortcut(report.program, EnsureTrailingSeparator(userFolder) + linkName, appName, report);

    std::string commonFolder;
    if (folders.commonPrograms)
    {
        commonFolder = EnsureTrailingSeparator(*folders.commonPrograms) + shortcutFolder;
        MakeMenuFolder(commonFolder, report);
        WriteShortcut(report.program, EnsureTrailingSeparator(commonFolder) + linkName, appName, report);
    }

    // A fresh account may have no desktop folder yet; the user asked for the entry, so the folder
    // is made, as a desktop login would.
    if (plan.desktopShortcut)
    {
        MakeMenuFolder(folders.desktop, report);
        WriteShortcut(report.program, EnsureTrailingSeparator(folders.desktop) + linkName, appName, report);
    }

    WriteShortcut(uninstaller, EnsureTrailingSeparator(userFolder) + uninstallLinkName, "Uninstall", report);
    if (folders.commonPrograms)
        WriteShortcut(uninstaller, EnsureTrailingSeparator(commonFolder) + uninstallLinkName, "Uninstall",
                      report);

    WriteRecord(appName, report);

    if (plan.launchAfterInstall)
    {
        const platform::StartResult started =
            platform::StartProgram(report.program, platform::CutAtLastSeparator(report.program));
        if (!started.started)
            report.launchProblem = InstallProblem{report.program, started.error};
    }
    return report;
}

std::string DescribeProblem(const InstallProblem& problem)
{
    // Most reasons of the copy name the file already; the others get its name in front.
    if (problem.subject.empty() || problem.reasonNamesSubject)
        return platform::DisplayName(problem.reason);
    return platform::DisplayName(problem.subject) + ": " + platform::DisplayName(problem.reason);
}

std::vector<InstallProblem> ListInstallProblems(const InstallReport& report)
{
    std::vector<InstallProblem> problems;
    for (const CopyFailure& failure : report.copy.failures)
    {
        const std::string path = report.source + failure.relativePath;
        problems.push_back({path, failure.reason, failure.reason.find(path) != std::string::npos});
    }
    problems.insert(problems.end(), report.folderProblems.begin(), report.folderProblems.end());
    problems.insert(problems.end(), report.shortcutProblems.begin(), report.shortcutProblems.end());
    problems.insert(problems.end(), report.manifestProblems.begin(), report.manifestProblems.end());
    if (report.launchProblem)
        problems.push_back(*report.launchProblem);
    return problems;
}

std::string DescribeIncompleteInstall(const InstallReport& report)
{
    if (report.Complete())
        return {};

    const std::vector<InstallProblem> problems = ListInstallProblems(report);
    std::string text = "The installation is incomplete.\n\n";
    auto count = [&text](std::size_t n, const char* one, const char* many)
    {
        if (n != 0)
            text += std::to_string(n) + " " + (n == 1 ? one : many) + "\n";
    };
    count(report.copy.failures.size(), "file was not copied.", "files were not copied.");
    count(report.folderProblems.size(), "folder problem.", "folder problems.");
    count(report.shortcutProblems.size(), "shortcut was not written.", "shortcuts were not written.");
    count(report.manifestProblems.size(), "problem with the record for the uninstaller.",
          "problems with the record for the uninstaller.");
    count(report.launchProblem ? 1 : 0, "program could not be started.", "");

    text += "\n";
    const std::size_t shown = problems.size() < 10 ? problems.size() : 10;
    for (std::size_t i = 0; i < shown; ++i)
        text += DescribeProblem(problems[i]) + "\n";
    if (problems.size() > shown)
        text += "... and " + std::to_string(problems.size() - shown) + " more.\n";
    return text;
}
