// The course of an uninstallation, with its dialogs behind UninstallUi.
#include "uninstall/uninstall_flow.h"

#include <algorithm>

#include "record/manifest.h"
#include "platform/desktop_menu.h"
#include "platform/path_rules.h"
#include "uninstall/installed_folder.h"
#include "uninstall/places.h"
#include "uninstall/removal.h"

namespace
{
// Each list in the final message or the refusal message shows at most this many items, and Section
// adds a line saying how many more there are.
constexpr std::size_t kListedItems = 10;
// The number of names shown for each remaining folder in DescribeRemoval: a folder holding 7
// entries lists 5 of them and ends " and 2 more".
constexpr std::size_t kNamesShown = 5;
// The ellipsis that ShownText puts between the kept head and the kept tail of a long text; it
// counts as one character of the result.
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// What the dialogs call the application: its name, or the installed folder when it has none.
std::string ShownAppName(const std::string& appName, const std::string& target)
{
    return ShownText(appName.empty() ? target : appName);
}

// "\n\n<heading>" and one line per item (the first kListedItems), then how many more there are.
template <typename Item, typename Line>
std::string Section(const std::string& heading, const std::vector<Item>& items, Line line)
{
    // An empty list adds nothing, not even its heading, so a section only appears when it has
    // something to list.
    if (items.empty())
        return std::string();
    std::string text = "\n\n" + heading;
    const std::size_t shown = std::min(items.size(), kListedItems);
    for (std::size_t i = 0; i < shown; ++i)
        text += "\n" + line(items[i]);
    // With 13 items, the loop above has shown 10, and this line adds "... and 3 more.".
    if (items.size() > shown)
        text += "\n... and " + std::to_string(items.size() - shown) + " more.";
    return text;
}

std::string ProblemLine(const RemovalProblem& problem)
{
    // Both the path and the reason go through ShownText, so a long reason or one with control
    // characters cannot stretch the dialog.
    return ShownText(problem.path) + ": " + ShownText(problem.reason);
}

std::string RefusedText(const std::string& recordPath, const std::vector<RefusedEntry>& refused,
                        const std::vector<ShortcutPlace>& places)
{
    // The message lists each refused entry (its key, its value and its reason) under the record's
    // path, then every place this uninstaller removes shortcuts from, so the user can compare the
    // refused entries with those places.
    std::string text = "Cannot uninstall: the record of the installation leads where this uninstaller "
                       "removes nothing.";
    text += Section(ShownText(recordPath) + ":", refused,
                    [](const RefusedEntry& entry)
                    { return entry.key + " " + ShownText(entry.value) + ": " + ShownText(entry.reason); });
    text += "\n\nThe menu and desktop folders of this user:";
    for (const ShortcutPlace& place : places)
        text += "\n" + ShownText(place.folder) + (place.subfolders ? " and the folders below it" : "");
    return text + "\n\nNothing was removed.";
}

// The application menus and merge folders in which the record names something, each once.
platform::MenuChanges ChangedMenus(const Manifest& manifest, const std::vector<ShortcutPlace>& places)
{
    platform::MenuChanges changes;
    auto add = [](std::vector<std::string>& folders, const std::string& folder)
    {
        // Keeps only the first time a folder appears, so each folder is refreshed once however
        // many entries it held.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    };
    std::string relative;
    // Only a shortcut whose place has subfolders gives a folder to refresh; a shortcut in a place
    // without subfolders, or in no place at all, adds nothing. PlaceOfShortcut fills `relative`,
    // which is not used here.
    for (const std::string& shortcut : manifest.shortcuts)
        if (const ShortcutPlace* place = PlaceOfShortcut(shortcut, places, &relative);
            place && place->subfolders)
            add(changes.applicationsFolders, place->folder);
    // Merge files are looked up only among the merge-file places.
    for (const std::string& merge : manifest.mergeFiles)
        if (const ShortcutPlace* place = PlaceOfShortcut(merge, places, &relative, PlaceKind::MergeFiles))
            add(changes.mergeFolders, place->folder);
    return changes;
}
} // namespace

bool QuietUninstallUi::AskYesNo(const std::string&, const std::string&)
{
    // The quiet mode always answers Yes, so RunUninstall goes straight on to the StillThere check
    // and then the removal.
    return true;
}

void QuietUninstallUi::BeginProgress(const std::string&, const std::string&, std::size_t) {}

void QuietUninstallUi::ShowProgress(std::size_t, const std::string&) {}

void QuietUninstallUi::EndProgress() {}

void QuietUninstallUi::ShowMessage(Kind, const std::string& title, const std::string& text)
{
    // The kind is not written, because the exit status of RunUninstall tells the outcome; flushing
    // writes each message out at once.
    std::fprintf(m_out, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(m_out);
}

std::string ShownText(const std::string& text)
{
    // DisplayName runs first, so the cut below counts the characters of the escaped text, in which
    // each \xNN counts as four one-byte characters.
    const std::string shown = platform::DisplayName(text);
    // The start of each character, to cut between characters only.
    std::vector<std::size_t> starts;
    // The max with 1 makes the index move forward even where Utf8SequenceLength gives 0, so the
    // loop always ends.
    for (std::size_t i = 0; i < shown.size();
         i += std::max<std::size_t>(1, platform::Utf8SequenceLength(shown, i)))
        starts.push_back(i);
    if (starts.size() <= kLongestShownText)
        return shown;
    // With a limit of 160, head is 79 and tail is 80, so the result keeps the first 79 characters,
    // the ellipsis and the last 80, which makes 160 in all; starts[head] is the byte where the
    // 80th character begins.
    const std::size_t head = (kLongestShownText - 1) / 2;
    const std::size_t tail = kLongestShownText - 1 - head;
    return shown.substr(0, starts[head]) + kEllipsis + shown.substr(starts[starts.size() - tail]);
}

std::string UninstallQuestion(const std::string& appName)
{
    return "Remove " + ShownText(appName) + " and its shortcuts?";
}

std::string DescribeRemoval(const std::string& appName, const RemovalReport& report)
{
    const std::string name = ShownText(appName);
    // When Complete() holds, the only section that can still add lines is the one for files that
    // were put back.
    std::string text = report.Complete() ? name + " has been removed."
                                         : name + " has been removed, except for what is listed here.";
    text += Section("Not removed:", report.problems, ProblemLine);
    text += Section("Left in place, since they are no longer this installation's:", report.leftAlone,
                    ProblemLine);
    text += Section("Not put back, since they are no longer where the installation had kept them:",
                    report.keptMissing, [](const std::string& path) { return ShownText(path); });
    text += Section("Still there, with files that the installation did not put there:", report.remaining,
                    [](const RemainingFolder& folder)
                    {
                        std::string line = ShownText(folder.path) + " still holds ";
                        // An empty list of names is shown as contents that could not be listed.
                        if (folder.entries.empty())
                            return line + "what could not be listed";
                        const std::size_t shown = std::min(folder.entries.size(), kNamesShown);
                        for (std::size_t i = 0; i < shown; ++i)
                            line += (i == 0 ? "" : ", ") + ShownText(folder.entries[i]);
                        if (folder.entries.size() > shown)
                            line += " and " + std::to_string(folder.entries.size() - shown) + " more";
                        return line;
                    });
    text += Section("Your files that the installation had replaced are back in their places:", report.putBack,
                    [](const std::string& path) { return ShownText(path); });
    return text;
}

int RunUninstall(const std::string& selfPath, UninstallUi& ui, const MenuRefresh& refresh)
{
    const std::size_t slash = selfPath.rfind('/');
    // The folder of the running program is T: "/opt/app/uninstall" gives "/opt/app" and the name
    // "uninstall", and a program directly under the root gives "/".
    const std::string target = slash == 0 ? std::string("/") : selfPath.substr(0, slash);
    const std::string selfName = selfPath.substr(slash + 1);

    // T is opened once, here; the record is read, and the removal is done, through this descriptor
    // rather than through the path.
    const platform::Result<InstalledFolder> opened = OpenInstalledFolder(target);
    if (!opened)
    {
        ui.ShowMessage(UninstallUi::Kind::Error, "Uninstall",
                       "Cannot uninstall: " + ShownText("cannot open " + opened.Error().Text()) +
                           "\n\nNothing was removed.");
        return kUninstallRefused;
    }
    const InstalledFolder& installed = opened.Value();
    const ManifestRead read = ReadRecordIn(installed);
    // A missing record and an unreadable or invalid record get different texts; both return
    // kUninstallRefused before anything is asked.
    if (!read.ok)
    {
        const std::string text =
            read.missing ? "Cannot uninstall: " + ShownText(target) +
                               " holds no record of an installation.\n\n" + ShownText(read.error)
                         : "Cannot uninstall: the record of the installation cannot be used.\n\n" +
                               ShownText(read.error) + "\n\nNothing was removed.";
        ui.ShowMessage(UninstallUi::Kind::Error, "Uninstall", text);
        return kUninstallRefused;
    }
    const Manifest& manifest = read.manifest;
    const std::vector<ShortcutPlace> places = ShortcutPlaces();
    // The refused entries are checked before the question, so a record that names something
    // outside the allowed places ends the run with nothing removed.
    const std::vector<RefusedEntry> refused = RefusedEntries(manifest, installed, places);
    if (!refused.empty())
    {
        ui.ShowMessage(UninstallUi::Kind::Error, "Uninstall",
                       RefusedText(RecordPath(installed), refused, places));
        return kUninstallRefused;
    }

    const std::string title = "Uninstall " + ShownAppName(manifest.appName, target);
    // On No (or when the box is closed) the run ends with no message at all.
    if (!ui.AskYesNo(title, UninstallQuestion(manifest.appName.empty() ? target : manifest.appName)))
        return kUninstallRefused;

    // The question can stay open for any time: what the path leads to now must be what was checked.
    const platform::Result<void> there = StillThere(installed);
    if (!there)
    {
        ui.ShowMessage(
            UninstallUi::Kind::Error, title,
            "Cannot uninstall: " + ShownText(target) +
                " is no longer the folder that was checked before the question: " + there.Error().reason +
                ". It was moved or replaced while the question was open.\n\nNothing was removed.");
        return kUninstallRefused;
    }

    // The step count comes from RemovalSteps and is counted for this same manifest and selfName as
    // the removal below, so the progress dialog can show each step against that total.
    ui.BeginProgress(title, "Removing " + ShownAppName(manifest.appName, target) + "...",
                     RemovalSteps(manifest, selfName));
    // The callback drops the step total, which BeginProgress already received, and shortens each
    // path before it reaches the dialog.
    const RemovalReport report =
        RemoveInstallation(installed, manifest, selfName, places,
                           [&ui](std::size_t step, std::size_t, const std::string& path)
                           { ui.ShowProgress(step, ShownText(path)); });
    ui.EndProgress();
    // Desktops also read the menus at their next start: a refresh that fails loses nothing.
    const platform::MenuChanges changes = ChangedMenus(manifest, places);
    if (refresh)
        refresh(changes);
    else
        platform::RefreshMenus(changes);

    const bool complete = report.Complete();
    // The kind of box and the exit status both follow Complete(): an information box with
    // kUninstallComplete, or a warning box with kUninstallIncomplete.
    ui.ShowMessage(complete ? UninstallUi::Kind::Information : UninstallUi::Kind::Warning, title,
                   DescribeRemoval(manifest.appName.empty() ? target : manifest.appName, report));
    return complete ? kUninstallComplete : kUninstallIncomplete;
}
