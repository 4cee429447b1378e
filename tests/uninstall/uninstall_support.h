// Helpers of the uninstaller's tests: a small installation laid out in a temporary folder with its
// record, a listing of everything below a folder, and dialogs that follow a script.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "record/manifest.h"
#include "platform/desktop_menu.h"
#include "test_support.h"
#include "uninstall/removal.h"
#include "uninstall/uninstall_flow.h"

namespace uninstall_test
{
/// An installation of "Tool" below a temporary root: T = programs/Tool (made by it) with bin/tool,
/// doc/readme.txt and the uninstaller `uninstall`; the menu levels share/applications/Vendor/Suite,
/// of which Vendor and Suite were made by it; entries in the menu and on the desktop (Desktop/
/// existed before), written by the installer's shortcut writer. The folders programs/,
/// share/applications/ and Desktop/ are not its own. The environment points the user's folders
/// into the root for the object's life: HOME is the root, XDG_DATA_HOME share/, XDG_CONFIG_HOME
/// config/ (with no user-dirs.dirs), XDG_DATA_DIRS system/ (the all-users menu for root) and
/// XDG_CONFIG_DIRS system-config/ (its merge folder).
struct Installation
{
    test_support::TempFolder root;
    test_support::ScopedEnv home{"HOME", root.Path()};
    test_support::ScopedEnv dataHome{"XDG_DATA_HOME", root / "share"};
    test_support::ScopedEnv configHome{"XDG_CONFIG_HOME", root / "config"};
    test_support::ScopedEnv dataDirs{"XDG_DATA_DIRS", root / "system"};
    test_support::ScopedEnv configDirs{"XDG_CONFIG_DIRS", root / "system-config"};
    std::string target = root / "programs/Tool";
    std::string menu = root / "share/applications";
    std::string desktop = root / "Desktop";
    std::string self = target + "/uninstall";
    std::string record = target + "/.ferrule-manifest";
    Manifest manifest;
    std::vector<std::string> before; ///< the listing of root before the installation
    /// What RunUninstall told running menus, in place of platform::RefreshMenus (which would run
    /// update-desktop-database on the test's menu folder): pass `refresh` to it.
    std::vector<platform::MenuChanges> refreshes;
    MenuRefresh refresh = [this](const platform::MenuChanges& changes) { refreshes.push_back(changes); };

    Installation();
    /// Writes `manifest` as the record.
    void WriteRecord() const;
    /// Every path below root, relative, sorted, folders marked with a trailing '/'.
    std::vector<std::string> Listing() const;
    /// Removes what `manifest` names, as the uninstaller does after a Yes (T opened, this user's
    /// shortcut places).
    RemovalReport Remove(const RemovalProgress& progress = nullptr) const;
};

/// The text of a desktop entry that the installer writes for `program`.
std::string EntryFor(const std::string& program);

/// Dialogs that answer the question as told and write down every call.
class ScriptedUi : public UninstallUi
{
public:
    explicit ScriptedUi(bool answerYes) : m_answerYes(answerYes) {}

    /// Runs while the question is open, before it is answered.
    std::function<void()> whileAsking;

    struct Message
    {
        Kind kind;
        std::string title, text;
    };

    bool AskYesNo(const std::string& title, const std::string& question) override;
    void BeginProgress(const std::string& title, const std::string& text, std::size_t steps) override;
    void ShowProgress(std::size_t step, const std::string& item) override;
    void EndProgress() override;
    void ShowMessage(Kind kind, const std::string& title, const std::string& text) override;

    std::vector<std::string> calls; ///< "ask", "begin", "progress", "end", "message", in order
    std::string askedTitle, question;
    std::string progressTitle, progressText;
    std::size_t steps = 0;
    std::vector<std::size_t> progressSteps;
    std::vector<std::string> progressItems;
    std::vector<Message> messages;

private:
    bool m_answerYes;
};
} // namespace uninstall_test
