// The install sequence without any window: the target folder, the copy, the menu, desktop and
// uninstall shortcuts, and the start of the installed program, with a report of what went wrong.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/install_plan.h"
#include "engine/tree_copy.h"

/// Something the installation could not do, and why.
struct InstallProblem
{
    std::string subject; ///< the file, folder or shortcut concerned
    std::string reason;
    bool reasonNamesSubject = false; ///< the reason already names the subject (most of the copy's do)
};

/// Wall-clock seconds (steady clock) that InstallApplication spent in each of its steps, for
/// benchmarks and ferrule-install's --json. The execute bits are no step of their own: each file
/// gets its mode as it is created, within the copy.
struct InstallTimes
{
    double copy = 0;    ///< the copy step, less the record written before it
    double entries = 0; ///< the menu folders, the desktop entries and the submenu files
    double record = 0;  ///< the record before the copy (when T is new) and the one after it
};

struct InstallReport
{
    std::string source;  ///< the medium's folder, with a trailing separator
    std::string target;  ///< T, the installed folder, with a trailing separator
    std::string program; ///< E, the installed program
    CopyResult copy;     ///< what the copy did, and the files it did not copy
    std::vector<std::string> shortcutsWritten;
    std::vector<std::string> menuFilesWritten; ///< merge files and menu folder entries, in writing order
    /// The entry of the system's list of installed programs that was written (Windows' "Apps &
    /// features"; platform::ProgramsListRecordValue), empty when none was.
    std::string programsListEntry;
    std::vector<std::string> createdFolders;   ///< T when new, and the missing menu folder levels made
    std::vector<InstallProblem> folderProblems;
    std::vector<InstallProblem> shortcutProblems;
    /// The record for the uninstaller (T/.ferrule-manifest): an earlier one that could not be read
    /// or that is not merged (it belongs to another user, or is no regular file), or a failure to
    /// write it.
    std::vector<InstallProblem> manifestProblems;
    std::optional<InstallProblem> launchProblem;
    /// The medium has a seal (.ferrule/SHA256SUMS) that could be used: the copy checked every file
    /// it names (copy.verifiedFiles matched; the others are among copy.failures).
    bool sealed = false;
    /// The medium has a seal that cannot be read or parsed: nothing was checked against it, so every
    /// file installed is unverified; the one line that says so.
    std::optional<InstallProblem> sealProblem;
    /// Refused before anything was made or copied (unsafe names, or T holds another product's
    /// record); folderProblems holds the one reason.
    bool refused = false;
    /// The copy installed the medium's uninstaller (T/uninstall). Without it no Uninstall entry is
    /// written, since it would lead nowhere (DescribeMissingUninstaller says so to the user).
    bool uninstallerInstalled = false;
    InstallTimes seconds;

    /// True when nothing went wrong.
    bool Complete() const
    {
        return copy.failures.empty() && folderProblems.empty() && shortcutProblems.empty() &&
               manifestProblems.empty() && !launchProblem && !sealProblem;
    }
};

/// Copies the files below `source` (ending in a separator) into the folder `target` holds open, as
/// CopyListedFilesInto does with `options`.
using CopyStep = std::function<CopyResult(const std::string& source, const CopyTarget& target,
                                          const CopyOptions& options)>;

/// Runs the whole installation. The destination base is opened as it is (it may be a symbolic
/// link: the user chose it); below it nothing follows a link. T = destination/appName is made
/// there with mkdirat and opened with O_NOFOLLOW; a link at T is not followed and fails T
/// ("a symbolic link, not followed"): nothing is then copied (each file is named), and no record,
/// shortcut or start follows. An earlier record in T (.ferrule-manifest, opened relative to T
/// without following a link) is used only when it is a regular file that belongs to the
/// installing user or to root; any other is replaced, and a manifest problem says why. `copy`
/// fills T: the files that such a record names are replaced in place, and any other file in the
/// way is first moved aside into T/kKeptFolderName (see CopyOptions::keepAside; when the kept
/// place is taken by a file kept earlier, the older one stays there and the file in the way is
/// not replaced: that file fails with the reason, and nothing of the user's is lost); the program
/// (EXEPath) and the top-level uninstaller get their execute bits as they are written, so no mode
/// is ever changed through a path. The menu folders (`folders.userPrograms`/S and
/// `folders.commonPrograms`/S) are made with every missing level, and the shortcuts are written:
/// the program and the uninstaller in each menu folder (the uninstaller's only when the copy
/// installed T/uninstall), and the program on the desktop when asked;
/// the program's entries are named AppName and show the icon of ProgramIcon, the uninstaller's are
/// named UninstallEntryName. The shortcuts for all users are skipped, with no problem, when there
/// is no system menu folder. The submenu files follow (WriteMenuFiles, engine/menu_files.h), and
/// running menus are told of the change. Where the system keeps a list of installed programs
/// (platform::kHasProgramsList: Windows) and the copy installed the uninstaller, the installation
/// is added to it (platform::AddToProgramsList, for all users when elevated), its size that of the
/// files the copy was to install; a failure is a shortcut problem. Then the record of what was
/// installed (the files copied, the folders made, the shortcuts, submenu files and list entry
/// written, the files kept aside; see
/// record/manifest.h) is written to T/.ferrule-manifest relative
/// to T's descriptor, merged with a usable earlier record. It also names the folders outside T
/// that another installation made, by that one's record (found through its merge file beside this
/// one's, and read only as an earlier record of T would be), when they lie on the way to this
/// installation's entries and submenu files and at or below the folder that holds one of
/// `folders`: the uninstaller that leaves them empty, whichever, removes them. When this installation made T, a first
/// record naming every file the copy is to write is put there before the copy, so that a run
/// killed half way leaves a record that the next run trusts (it replaces those files in place
/// rather than keeping them aside). Last, the program is started when asked.
/// A seal on the medium (engine/seal.h, read before the copy without following a link below the
/// medium's root) is given to the copy (CopyOptions::seal): a damaged sealed file, or one missing
/// from the medium, is not installed and is one of the copy's failures. A seal that cannot be read
/// or parsed does not stop the installation; it is the report's sealProblem, which names the seal,
/// says why, and counts the files installed unverified.
/// It never stops early: each step that fails is recorded and the next one is still tried, except
/// for what a failed T rules out. Names that UnsafeInstallNames refuses end it before anything is
/// made, with that sentence as the only problem (subject "config.xml"). So does a record in T
/// that it would merge but that belongs to another product (RecordOfAnotherProduct, with the
/// menus worked out below folders.userPrograms and folders.commonPrograms): nothing is copied,
/// written or changed in T, and the only problem (subject T) names that product; `refused` is set.
InstallReport InstallApplication(const InstallPlan& plan, const InstallFolders& folders,
                                 const CopyStep& copy);

/// The sentence "T: it holds an installation of another product ..." when T (the plan's) holds a
/// record that InstallApplication would merge and that belongs to another product; empty when T
/// or its record is not there, or the record is this product's or would be replaced. T is opened
/// without following a link, nothing is made. It cannot know what is written into T after it
/// looked; InstallApplication judges again.
std::string AnotherProductIn(const InstallPlan& plan, const InstallFolders& folders);

/// Everything that went wrong, in the order of the report: an unusable seal, the files not copied
/// (the subject is the file on the medium), then the folder, shortcut and record problems, and
/// last the start of the program.
std::vector<InstallProblem> ListInstallProblems(const InstallReport& report);

/// One problem as one line for people: "SUBJECT: REASON", or the reason alone when it names the
/// subject already (reasonNamesSubject) or there is none; both shown with platform::DisplayName.
std::string DescribeProblem(const InstallProblem& problem);

/// The text of the box that reports an incomplete installation: a first line, the counts, and
/// the first ten problems with their reasons. Empty when the report is complete.
std::string DescribeIncompleteInstall(const InstallReport& report);

/// The text that tells the user that the installation has no uninstaller, when the copy did not
/// install one (a medium without `uninstall`, or one whose names were cut short by a disc made
/// without Rock Ridge or Joliet); empty when it did, or when nothing was installed.
std::string DescribeMissingUninstaller(const InstallReport& report);

/// The text that tells the user of the files found in T and moved aside before the copy replaced
/// them: how many, where they now are (T/kKeptFolderName, each at its own relative place), that
/// the uninstaller puts them back, and the first ten. Empty when none was moved.
std::string DescribeKeptFiles(const InstallReport& report);
