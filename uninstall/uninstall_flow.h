// The course of an uninstallation with its dialogs behind an interface, so that it runs without a
// display in tests: read the record beside the program, ask, remove under a progress dialog, and
// say what is left.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/exit_status.h"

struct RemovalReport;
namespace platform
{
struct MenuChanges;
}

/// The dialogs of the uninstaller.
class UninstallUi
{
public:
    enum class Kind
    {
        Information,
        Warning,
        Error
    };

    virtual ~UninstallUi() = default;
    /// Asks `question` with the buttons Yes and No and waits for the answer; true only for Yes
    /// (closing the box counts as No).
    virtual bool AskYesNo(const std::string& title, const std::string& question) = 0;
    /// Shows the progress dialog with `text`, for `steps` steps.
    virtual void BeginProgress(const std::string& title, const std::string& text, std::size_t steps) = 0;
    /// Step `step` (from 0) is about to be taken, on `item`.
    virtual void ShowProgress(std::size_t step, const std::string& item) = 0;
    virtual void EndProgress() = 0;
    /// Shows a message with an OK button and waits until it is closed.
    virtual void ShowMessage(Kind kind, const std::string& title, const std::string& text) = 0;
};

/// The dialogs of an uninstallation that asks nothing and shows no window, for the quiet command
/// of the system's list of installed programs (platform::kQuietUninstallOption): the question is
/// answered Yes, the progress is not shown, and each message is written to `out` as one block
/// ("<title>: <text>" and a newline). The exit status of RunUninstall tells the outcome.
class QuietUninstallUi : public UninstallUi
{
public:
    explicit QuietUninstallUi(std::FILE* out) : m_out(out) {}
    bool AskYesNo(const std::string& title, const std::string& question) override;
    void BeginProgress(const std::string& title, const std::string& text, std::size_t steps) override;
    void ShowProgress(std::size_t step, const std::string& item) override;
    void EndProgress() override;
    void ShowMessage(Kind kind, const std::string& title, const std::string& text) override;

private:
    std::FILE* m_out;
};

/// The longest name or reason, in characters, that a dialog shows whole: a longer one keeps its
/// beginning and its end, with an ellipsis between.
constexpr std::size_t kLongestShownText = 160;

/// `text` fit for a dialog: invalid UTF-8 and control characters as \xNN (platform::DisplayName),
/// and shortened in the middle with "…" to kLongestShownText characters when it is longer.
std::string ShownText(const std::string& text);

/// "Remove <AppName> and its shortcuts?", the name as ShownText shows it.
std::string UninstallQuestion(const std::string& appName);

/// The final message: "<AppName> has been removed." when the report is complete; otherwise that
/// it was removed except for what follows: the things named in the record that could not be
/// removed with the reason, the shortcuts and merge files left in place because they are another
/// installation's now,
/// the kept files of the user that were no longer there to be put back, and each folder still
/// there with what it holds (the first five names of each). Last, the files of the user that were
/// put back. Each list shows its first ten, and every name and reason is shown as ShownText
/// shows it, so that the message stays short whatever the record holds.
std::string DescribeRemoval(const std::string& appName, const RemovalReport& report);

/// What tells running menus that entries and merge files were removed; platform::RefreshMenus
/// when none is given.
using MenuRefresh = std::function<void(const platform::MenuChanges&)>;

/// Uninstalls the installation whose uninstaller is the file `selfPath` (absolute, the running
/// program): its folder is the installed folder T, whose record T/.ferrule-manifest tells what to
/// remove. T is opened once, before anything is asked, and its record read through that
/// descriptor. A missing, unreadable or invalid record is refused with an error message naming the
/// file and the reason, before anything is asked or removed; so is a record naming a shortcut or
/// an outer folder where this uninstaller removes nothing (RefusedEntries), with each such entry
/// and the reason. Otherwise the user is asked; on No nothing is removed and no message follows.
/// On Yes, when T's path no longer leads to the folder that was opened (it was moved or replaced
/// while the question was open), nothing is removed and an error message says so. Otherwise the
/// removal runs under the progress dialog; then `refresh` is told of the application menus and
/// merge folders in which the record named something (its failures are no failure of the
/// uninstallation); last the DescribeRemoval message (an information box, or a warning box when
/// something is left). Returns the exit status.
int RunUninstall(const std::string& selfPath, UninstallUi& ui, const MenuRefresh& refresh = nullptr);
