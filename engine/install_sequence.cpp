// The install sequence without any window.
#include "engine/install_sequence.h"

#include <algorithm>
#include <chrono>
#include <string_view>

#include "engine/install_names.h"
#include "engine/install_plan.h"
#include "record/manifest.h"
#include "engine/menu_files.h"
#include "engine/seal.h"
#include "engine/shortcut.h"
#include "platform/desktop_menu.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/icon_file.h"
#include "platform/path_rules.h"
#include "platform/process.h"
#include "platform/programs_list.h"
#include "platform/shell_folders.h"
#include "platform/version.h"

using platform::EnsureTrailingSeparator;

namespace
{
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The folder of entries `below` the place `place`, open, with its path as the entries name it.
struct EntryFolder
{
    platform::PlaceFolder folder;
    std::string path; ///< with a trailing separator
    bool onDesktop = false;
};

EntryFolder OpenEntryFolder(const std::string& place, const std::string& below, InstallReport& report,
                            bool onDesktop = false)
{
    EntryFolder entries{MakeReportedFolder(place, below, report),
                        EnsureTrailingSeparator(EnsureTrailingSeparator(place) + below), onDesktop};
    return entries;
}

void WriteShortcut(const std::string& target, const EntryFolder& folder, const std::string& fileName,
                   const std::string& description, const std::string& name, const std::string& icon,
                   InstallReport& report)
{
    const std::string link = folder.path + fileName;
    if (!folder.folder.fd.Valid())
    {
        report.shortcutProblems.push_back({link, UnusableFolderReason(folder.folder)});
        return;
    }
    const ShortcutStatus status = CreateShortcutIn(folder.folder.fd.Get(), folder.path, fileName, target,
                                                   description, name, icon, folder.onDesktop);
    if (status.ok)
        report.shortcutsWritten.push_back(link);
    else
        report.shortcutProblems.push_back({link, status.error});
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

bool IsMergeFile(const std::string& path)
{
    return platform::EndsWith(path, platform::kMergeFileSuffix);
}

// What this installation made and wrote, for the uninstaller, but the files copied (the caller
// lends those: they are the longest list). `target` ends in a separator.
Manifest RecordOf(const InstallReport& report, const InstallPlan& plan)
{
    Manifest record;
    record.appName = plan.appName;
    record.menu = platform::ListedPath(plan.shortcutPath);
    record.kept = report.copy.keptFiles;
    record.writtenBy = platform::kFerruleVersion;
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
    for (const std::string& file : report.menuFilesWritten)
        (IsMergeFile(file) ? record.mergeFiles : record.directoryEntries).push_back(CollapseSeparators(file));
    if (!report.programsListEntry.empty())
        record.programsEntries.push_back(report.programsListEntry);
    return record;
}

constexpr const char* kRecordReplaced = "the record of an earlier installation is replaced, since ";
constexpr const char* kRecordForgotten = ": the uninstaller will not know the files that it named";

// Who owns a file, for a message: the user's name when it has one, and the number.
std::string OwnerName(std::uint32_t uid)
{
    const std::string user = platform::UserName(uid);
    const std::string number = "uid " + std::to_string(uid);
    return !user.empty() ? user + " (" + number + ")" : number;
}

// The record of an earlier installation in T (open as `targetFd`, named `path`), when it may be
// merged: a regular file reached without a link, of the installing user or of root. Anything else
// is left out, with a manifest problem.
std::optional<Manifest> EarlierRecord(int targetFd, const std::string& path, InstallReport& report)
{
    std::error_code error;
    const platform::FileDescriptor fd = platform::OpenBelow(
        targetFd, kManifestName, platform::OpenAs::Reading, platform::Links::Refuse, &error);
    std::string why;
    platform::FileStatus st;
    if (!fd.Valid())
    {
        if (error == std::errc::no_such_file_or_directory)
            return std::nullopt;
        why = error == std::errc::too_many_symbolic_link_levels
                  ? std::string("it is a symbolic link, which is not followed")
                  : "it cannot be opened (" + error.message() + ")";
    }
    else if ((error = platform::StatusOf(fd.Get(), &st)))
        why = "it cannot be examined (" + error.message() + ")";
    else if (st.kind != platform::FileKind::File)
        why = "it is not a regular file";
    else if (st.owner != platform::EffectiveUser() && st.owner != 0)
        why = "it belongs to another user, " + OwnerName(st.owner) + ", not to you or to root";
    else
    {
        ManifestRead earlier = ReadManifestFrom(fd.Get(), path);
        if (earlier.ok)
            return std::move(earlier.manifest);
        why = "it cannot be used (" + earlier.error + ")";
    }
    report.manifestProblems.push_back({path, kRecordReplaced + why + kRecordForgotten});
    return std::nullopt;
}

// The whole of the small file `name` in the folder `folderFd`, when it is a regular file reached
// without a link and no larger than `limit`.
std::optional<std::string> ReadSmallFileAt(int folderFd, const std::string& name, std::size_t limit)
{
    std::error_code error;
    const platform::FileDescriptor fd =
        platform::OpenBelow(folderFd, name, platform::OpenAs::Reading, platform::Links::Refuse, &error);
    platform::FileStatus info;
    if (!fd.Valid() || platform::StatusOf(fd.Get(), &info) || info.kind != platform::FileKind::File ||
        info.size > limit)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(info.size), '\0');
    std::size_t done = 0;
    while (done < text.size())
    {
        std::size_t got = 0;
        if (platform::ReadSome(fd.Get(), &text[done], text.size() - done, &got) || got == 0)
            return std::nullopt;
        done += got;
    }
    return text;
}

// True when the folder `folder` holds `path` at some level below it (both absolute).
bool HoldsPath(const std::vector<std::string>& folder, const std::vector<std::string>& path)
{
    return folder.size() < path.size() && std::equal(folder.begin(), folder.end(), path.begin());
}

// The folders outside T that other installations made (their records say so) and that this one
// writes below: found through the other installations' merge files beside this one's (each names
// the installed folder that wrote it), whose records are read as an earlier record of T would be
// (regular files of this user or of root, reached without a link). Recorded as this
// installation's too, so that whichever uninstaller leaves such a folder empty removes it, as the
// last of those that share it. Only folders at or below the folder holding one of `folders`' are
// taken, since only those can an installation have made for its menus: whatever another record
// says, no folder higher up is named.
std::vector<std::string> FoldersMadeByOtherInstallations(const Manifest& record,
                                                         const InstallFolders& folders,
                                                         const std::string& target)
{
    std::vector<std::vector<std::string>> written; // the levels of each file written outside T
    for (const std::vector<std::string>* list :
         {&record.shortcuts, &record.mergeFiles, &record.directoryEntries})
        for (const std::string& path : *list)
            written.push_back(platform::NamedLevels(path));
    std::vector<std::vector<std::string>> roots; // the folders holding the install folders
    for (const std::optional<std::string>& folder :
         {std::optional<std::string>(folders.userPrograms), folders.commonPrograms,
          std::optional<std::string>(folders.desktop), std::optional<std::string>(folders.userMenuMerge),
          std::optional<std::string>(folders.userMenuDirectories), folders.commonMenuMerge,
          folders.commonMenuDirectories})
        if (folder && !folder->empty() && platform::IsAbsolutePath(*folder))
        {
            std::vector<std::string> levels = platform::NamedLevels(*folder);
            if (levels.size() >= 2)
            {
                levels.pop_back();
                roots.push_back(std::move(levels));
            }
        }

    std::vector<std::string> mergeFolders;
    for (const std::string& merge : record.mergeFiles)
        if (std::find(mergeFolders.begin(), mergeFolders.end(), platform::CutAtLastSeparator(merge)) ==
            mergeFolders.end())
            mergeFolders.push_back(platform::CutAtLastSeparator(merge));
    std::vector<std::string> inherited;
    const std::string ownTarget = CollapseSeparators(target);
    for (const std::string& mergeFolder : mergeFolders)
    {
        std::error_code error;
        const platform::FileDescriptor folder =
            platform::OpenPath(mergeFolder, platform::OpenAs::Folder, &error);
        if (!folder.Valid())
            continue;
        // A folder that cannot be read to its end names no other installation past the entries read.
        std::vector<platform::FolderEntry> entries;
        platform::ListFolder(folder.Get(), &entries);
        for (const platform::FolderEntry& entry : entries)
        {
            const std::string& name = entry.name;
            if (name.rfind(platform::kMenuFilePrefix, 0) != 0 ||
                !platform::EndsWith(name, platform::kMergeFileSuffix))
                continue;
            const std::optional<std::string> text = ReadSmallFileAt(folder.Get(), name, 1u << 20);
            const std::optional<std::string> other =
                text ? platform::InstallationOfMergeFile(*text) : std::nullopt;
            if (!other || !platform::IsAbsolutePath(*other) || CollapseSeparators(*other) == ownTarget)
                continue;
            const platform::FileDescriptor otherFd =
                platform::OpenPath(*other, platform::OpenAs::Folder, &error);
            if (!otherFd.Valid())
                continue;
            InstallReport ignored;
            const std::optional<Manifest> otherRecord =
                EarlierRecord(otherFd.Get(), EnsureTrailingSeparator(*other) + kManifestName, ignored);
            if (!otherRecord)
                continue;
            for (const std::string& made : otherRecord->outerFolders)
            {
                const std::vector<std::string> levels = platform::NamedLevels(made);
                const auto below = [&levels](const std::vector<std::string>& root) {
                    return levels.size() >= root.size() &&
                           std::equal(root.begin(), root.end(), levels.begin());
                };
                const auto holds = [&levels](const std::vector<std::string>& path)
                { return HoldsPath(levels, path); };
                if (std::any_of(roots.begin(), roots.end(), below) &&
                    std::any_of(written.begin(), written.end(), holds))
                    inherited.push_back(CollapseSeparators(made));
            }
        }
    }
    return inherited;
}

// Writes the record into T (open as `targetFd`), over the merge with `earlier`; what fails is
// reported.
void WriteRecord(int targetFd, const InstallPlan& plan, const InstallFolders& folders,
                 const std::optional<Manifest>& earlier, InstallReport& report)
{
    const std::string path = report.target + kManifestName;
    Manifest record = RecordOf(report, plan);
    for (std::string& folder : FoldersMadeByOtherInstallations(record, folders, report.target))
        record.outerFolders.push_back(std::move(folder));
    // The record names the files copied through pointers to them while its text is made.
    std::vector<const std::string*> files;
    files.reserve(report.copy.copiedFiles.size());
    for (const std::string& file : report.copy.copiedFiles)
        files.push_back(&file);
    const std::error_code error = earlier ? WriteMergedManifestAt(targetFd, *earlier, record, std::move(files))
                                          : WriteManifestAt(targetFd, record, std::move(files));
    if (error)
        report.manifestProblems.push_back(
            {path, "cannot write the record for the uninstaller: " + error.message()});
}

// Before the copy into a T that this installation made: a record that names every file the copy
// is to write there, and its folders, so that an installation killed half way leaves a record
// that the next one trusts (it then replaces those files in place) and that an uninstaller can
// work from. The record after the copy replaces it.
void WriteRecordBeforeCopy(int targetFd, const InstallPlan& plan, const TreeListing& listing,
                           InstallReport& report)
{
    Manifest record;
    record.appName = plan.appName;
    record.menu = platform::ListedPath(plan.shortcutPath);
    record.targetCreated = true;
    for (const std::string& folder : report.createdFolders)
        if (folder + "/" != report.target)
            record.outerFolders.push_back(CollapseSeparators(folder));
    // The files are named through pointers into the listing, which is not copied. The listing
    // keeps the files of a folder together: a folder's levels are recorded when the folder
    // changes, not for each of its files.
    std::vector<const std::string*> files;
    files.reserve(listing.files.size());
    std::string_view lastFolder;
    bool anyFolder = false;
    for (const TreeEntry& entry : listing.files)
    {
        if (!entry.copyable)
            continue;
        files.push_back(&entry.relativePath);
        const std::string_view path = entry.relativePath;
        const std::size_t last = path.rfind('/');
        const std::string_view folder = path.substr(0, last == std::string_view::npos ? 0 : last);
        if (anyFolder && folder == lastFolder)
            continue;
        anyFolder = true;
        lastFolder = folder;
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
             slash = path.find('/', slash + 1))
            record.folders.emplace_back(path.substr(0, slash));
    }
    const std::error_code error = WriteManifestAt(targetFd, record, std::move(files));
    if (error)
        report.manifestProblems.push_back(
            {report.target + kManifestName,
             "cannot write the record for the uninstaller before the copy: " + error.message()});
}

// The refusal of an installation of `plan` over `earlier`, the record found in T (`targetPath`),
// when that record is another product's; empty when it is this product's own.
std::string AnotherProductsRecord(const std::string& targetPath, const Manifest& earlier,
                                  const InstallPlan& plan, const InstallFolders& folders)
{
    std::vector<std::string> applications{folders.userPrograms};
    if (folders.commonPrograms)
        applications.push_back(*folders.commonPrograms);
    const std::string why = RecordOfAnotherProduct(earlier, plan.appName, plan.shortcutPath, applications);
    return why.empty() ? why : platform::DisplayName(targetPath) + ": " + why;
}

// Adds the installation in T to the system's list of installed programs, `bytes` its size.
void AddToListOfPrograms(const InstallPlan& plan, std::uint64_t bytes, InstallReport& report)
{
    const std::string location = report.target.substr(0, report.target.size() - 1);
    const std::string key = platform::ProgramsListKeyName(plan.appName, location);
    const platform::ProgramsListEntry entry{
        plan.appName, location, report.target + platform::kUninstallerName, report.program, bytes};
    const platform::Privilege privilege = platform::CurrentPrivilege();
    if (const std::error_code error =
            platform::AddToProgramsList(key, entry, privilege, &report.programsListEntry))
        report.shortcutProblems.push_back({std::string(privilege == platform::Privilege::Root
                                                           ? "the list of installed programs of all users"
                                                           : "the user's list of installed programs") +
                                               ", entry " + key,
                                           "cannot be written: " + error.message()});
}

// Opens T: the destination base as it is, then T below it without following a link (made when
// missing). Reports a failure; `target.fd` is then -1.
CopyTarget OpenTarget(const InstallPlan& plan, const std::string& targetPath, InstallReport& report)
{
    CopyTarget target;
    target.path = targetPath;
    const platform::FileDescriptor base =
        platform::OpenPath(plan.destination, platform::OpenAs::Folder, &target.error);
    // The copy target holds its descriptor as a number: InstallApplication takes it over.
    if (base.Valid() && plan.appName.empty())
        target.fd = platform::Duplicate(base.Get(), &target.error).Release();
    else if (base.Valid())
    {
        const platform::FolderAt made = platform::MakeFolderAt(base.Get(), plan.appName);
        target.fd = made.fd;
        target.error = made.error;
        if (made.made)
            report.createdFolders.push_back(targetPath);
    }
    if (target.fd < 0)
        report.folderProblems.push_back(
            {targetPath, "cannot make the installation folder: " + target.error.message() +
                             "; nothing is installed, and no menu entry is written"});
    return target;
}
} // namespace

std::string AnotherProductIn(const InstallPlan& plan, const InstallFolders& folders)
{
    const std::string targetPath = TargetFolder(plan.destination, plan.appName);
    std::error_code error;
    const platform::FileDescriptor base =
        platform::OpenPath(plan.destination, platform::OpenAs::Folder, &error);
    if (!base.Valid())
        return {};
    const platform::FileDescriptor target =
        plan.appName.empty() ? platform::Duplicate(base.Get(), &error)
                             : platform::OpenBelow(base.Get(), plan.appName, platform::OpenAs::Folder,
                                                   platform::Links::Refuse, &error);
    if (!target.Valid())
        return {};
    // The record is judged as the installation will judge it: one it would not merge (another
    // user's, no regular file, damaged) is replaced, and decides nothing here.
    InstallReport ignored;
    const std::optional<Manifest> earlier =
        EarlierRecord(target.Get(), EnsureTrailingSeparator(targetPath) + kManifestName, ignored);
    return earlier ? AnotherProductsRecord(targetPath, *earlier, plan, folders) : std::string();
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
        report.refused = true;
        return report;
    }

    report.createdFolders = plan.createdDestination;

    // T: the destination base, one separator, and the application's name.
    const std::string targetPath = TargetFolder(plan.destination, appName);
    const std::size_t foldersBefore = report.createdFolders.size();
    const CopyTarget target = OpenTarget(plan, targetPath, report);
    const bool targetMade = report.createdFolders.size() != foldersBefore;
    const platform::FileDescriptor targetFd(target.fd);
    const std::string targetBase = EnsureTrailingSeparator(targetPath);
    report.target = targetBase;
    report.program = targetBase + platform::FromConfigPath(plan.exePath);
    report.source = EnsureTrailingSeparator(plan.source);

    std::optional<Manifest> earlier;
    if (targetFd.Get() >= 0)
        earlier = EarlierRecord(targetFd.Get(), targetBase + kManifestName, report);
    // Another product's record is never merged: its uninstaller would remove this one's files and
    // entries, and this one's its. Nothing is copied or written; T was there, so nothing was made.
    if (earlier)
        if (const std::string other = AnotherProductsRecord(targetPath, *earlier, plan, folders);
            !other.empty())
        {
            report.folderProblems.push_back({targetPath, other, true});
            report.refused = true;
            return report;
        }

    // The seal is read before the copy, from the medium's root down without following a link.
    SealRead seal = ReadSeal(plan.source);
    CopyOptions options;
    if (seal.state == SealState::Usable)
    {
        options.seal = &seal.seal;
        report.sealed = true;
    }
    options.keepAside = true;
    options.keptFolder = kKeptFolderName;
    if (earlier)
        options.replaceable.insert(earlier->files.begin(), earlier->files.end());
    if (const std::string program = platform::ListedPath(plan.exePath); !program.empty())
        options.executables.insert(program);
    options.executables.insert(platform::kUninstallerName);
    std::uint64_t listedBytes = 0;
    if (targetMade || platform::kHasProgramsList)
        options.beforeCopy = [&](const TreeListing& listing)
        {
            listedBytes = CopyableBytes(listing);
            if (!targetMade)
                return;
            const Clock::time_point start = Clock::now();
            WriteRecordBeforeCopy(targetFd.Get(), plan, listing, report);
            report.seconds.record += SecondsSince(start);
        };
    const Clock::time_point copyStart = Clock::now();
    report.copy = copy(report.source, target, options);
    // The seal has done its work: its memory goes back before the record is made.
    seal.seal.Clear();
    report.seconds.copy = SecondsSince(copyStart) - report.seconds.record;
    for (const std::string& folder : report.copy.createdFolders)
        report.createdFolders.push_back(folder);
    report.uninstallerInstalled = std::find(report.copy.copiedFiles.begin(), report.copy.copiedFiles.end(),
                                            platform::kUninstallerName) != report.copy.copiedFiles.end();
    if (seal.state == SealState::Unusable)
    {
        const std::size_t count = report.copy.copiedFiles.size();
        report.sealProblem = InstallProblem{
            seal.path,
            seal.error + "; so " +
                (count == 1 ? std::string("the 1 file") : "the " + std::to_string(count) + " files") +
                " installed from the medium could not be checked against it: " +
                (count == 1 ? "it is" : "they are") + " unverified",
            true};
    }
    if (targetFd.Get() < 0)
        return report;
    // A stopped copy ends the installation: the record names what was installed, so that it can be
    // completed or removed, and nothing else is made or started.
    if (report.copy.stopped)
    {
        report.folderProblems.push_back(
            {targetBase,
             "the installation was stopped: " + std::to_string(report.copy.notTried) +
                 " files of the medium were not copied, and no menu or desktop entry was written"});
        const Clock::time_point recordStart = Clock::now();
        WriteRecord(targetFd.Get(), plan, folders, earlier, report);
        report.seconds.record += SecondsSince(recordStart);
        return report;
    }

    const Clock::time_point entriesStart = Clock::now();
    const std::string shortcutFolder = platform::FromConfigPath(plan.shortcutPath);
    const std::string uninstaller = targetBase + platform::kUninstallerName;
    const std::string linkName = appName + platform::kLinkSuffix;
    const std::string uninstallLinkName = UninstallEntryFile();
    const std::string icon = ProgramIcon(report, targetFd.Get());
    const std::string uninstallName = UninstallEntryName(appName);

    const EntryFolder userFolder = OpenEntryFolder(folders.userPrograms, shortcutFolder, report);
    WriteShortcut(report.program, userFolder, linkName, appName, appName, icon, report);

    std::optional<EntryFolder> commonFolder;
    if (folders.commonPrograms)
    {
        commonFolder = OpenEntryFolder(*folders.commonPrograms, shortcutFolder, report);
        WriteShortcut(report.program, *commonFolder, linkName, appName, appName, icon, report);
    }

    // A fresh account may have no desktop folder yet; the user asked for the entry, so the folder
    // is made, as a desktop login would.
    if (plan.desktopShortcut)
    {
        const EntryFolder desktop = OpenEntryFolder(folders.desktop, std::string(), report, true);
        WriteShortcut(report.program, desktop, linkName, appName, appName, icon, report);
    }

    // An entry for an uninstaller that the copy did not install would lead nowhere.
    if (report.uninstallerInstalled)
    {
        WriteShortcut(uninstaller, userFolder, uninstallLinkName, "Uninstall", uninstallName,
                      platform::kUninstallIcon, report);
        if (commonFolder)
            WriteShortcut(uninstaller, *commonFolder, uninstallLinkName, "Uninstall", uninstallName,
                          platform::kUninstallIcon, report);
    }
    WriteMenuFiles(plan, folders, report);
    if (platform::kHasProgramsList && report.uninstallerInstalled)
        AddToListOfPrograms(plan, listedBytes, report);
    report.seconds.entries = SecondsSince(entriesStart);

    const Clock::time_point recordStart = Clock::now();
    WriteRecord(targetFd.Get(), plan, folders, earlier, report);
    report.seconds.record += SecondsSince(recordStart);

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
    return platform::DisplayName(platform::NativePathText(problem.subject)) + ": " + platform::DisplayName(problem.reason);
}

std::vector<InstallProblem> ListInstallProblems(const InstallReport& report)
{
    std::vector<InstallProblem> problems;
    if (report.sealProblem)
        problems.push_back(*report.sealProblem);
    for (const CopyFailure& failure : report.copy.failures)
    {
        const std::string path = report.source + failure.relativePath;
        // The reason names the file as people read paths (with backslashes on Windows).
        const bool named = failure.reason.find(path) != std::string::npos ||
                           failure.reason.find(platform::NativePathText(path)) != std::string::npos;
        problems.push_back({path, failure.reason, named});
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
    if (report.sealProblem)
        text += "The medium's seal could not be used: no file was checked against it.\n";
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

std::string DescribeMissingUninstaller(const InstallReport& report)
{
    if (report.uninstallerInstalled || report.target.empty() || report.copy.copiedFiles.empty())
        return {};
    return "This installation has no uninstaller: the medium holds no program named \"" +
           std::string(platform::kUninstallerName) +
           "\" at its top, so no Uninstall entry was written. To remove the program, delete " +
           platform::DisplayName(report.target.substr(0, report.target.size() - 1)) +
           " and its menu entries by hand.\n";
}

std::string DescribeKeptFiles(const InstallReport& report)
{
    const std::vector<std::string>& kept = report.copy.keptFiles;
    if (kept.empty())
        return {};
    const std::string folder = report.target + kKeptFolderName;
    std::string text = kept.size() == 1 ? std::string("1 file that was already in ")
                                        : std::to_string(kept.size()) + " files that were already in ";
    text += platform::DisplayName(report.target.substr(0, report.target.size() - 1)) +
            (kept.size() == 1 ? " has" : " have") + " been moved aside into " +
            platform::DisplayName(folder) + ", at the same place within it; the uninstaller puts " +
            (kept.size() == 1 ? "it" : "them") + " back.\n";
    const std::size_t shown = kept.size() < 10 ? kept.size() : 10;
    for (std::size_t i = 0; i < shown; ++i)
        text += platform::DisplayName(kept[i]) + "\n";
    if (kept.size() > shown)
        text += "... and " + std::to_string(kept.size() - shown) + " more.\n";
    return text;
}
