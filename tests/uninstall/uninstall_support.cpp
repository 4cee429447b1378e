// Helpers of the uninstaller's tests.
#include "uninstall_support.h"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "engine/shortcut.h"
#include "uninstall/installed_folder.h"
#include "uninstall/places.h"

namespace uninstall_test
{
// The order of steps matters: first the folders that belong to the user rather than to the
// installation, then the listing `before`, then the installed files, entries and record. So
// `before` holds only the user's folders. A listing taken after a removal can be compared with it
// to see what the removal left behind.
Installation::Installation()
{
    // With "-p", mkdir also makes the parent levels: share/ appears in `before` next to
    // share/applications/, and the folders below Desktop/ do not.
    for (const std::string& folder : {root / "programs", menu, desktop})
        EXPECT_EQ(test_support::RunAndCapture({"mkdir", "-p", folder}).exitStatus, 0);
    // This listing is taken while no file of the installation exists yet; the constructor of
    // `root` has already made the empty temporary folder.
    before = Listing();

    // The program gets mode 0755 and a first line beginning with "#!", so it looks like a
    // startable script.
    test_support::WriteFile(target + "/bin/tool", "#!/bin/sh\n", 0755);
    test_support::WriteFile(target + "/doc/readme.txt", "read me\n");
    test_support::WriteFile(self, "the uninstaller\n", 0755);
    // Tool.desktop and Uninstall.desktop differ only in the program they start, because EntryFor
    // passes the same two other arguments both times.
    test_support::WriteFile(menu + "/Vendor/Suite/Tool.desktop", EntryFor(target + "/bin/tool"));
    test_support::WriteFile(menu + "/Vendor/Suite/Uninstall.desktop", EntryFor(self));
    test_support::WriteFile(desktop + "/Tool.desktop", EntryFor(target + "/bin/tool"));

    // The paths in `files` and `folders` are relative to `target`, while `outerFolders` and
    // `shortcuts` are absolute. The uninstaller's own name "uninstall" appears among the files
    // like any other.
    manifest.appName = "Tool";
    manifest.targetCreated = true;
    manifest.files = {"bin/tool", "doc/readme.txt", "uninstall"};
    manifest.folders = {"bin", "doc"};
    manifest.outerFolders = {menu + "/Vendor", menu + "/Vendor/Suite"};
    manifest.shortcuts = {menu + "/Vendor/Suite/Tool.desktop", menu + "/Vendor/Suite/Uninstall.desktop",
                          desktop + "/Tool.desktop"};
    // `manifest` is replaced by its normalized form before the record is written. The record on
    // disk and the manifest that Remove passes therefore come from the same value.
    manifest = NormalizeManifest(manifest);
    WriteRecord();
}

void Installation::WriteRecord() const
{
    // A result that converts to false counts as success. Any other result fails the test without
    // stopping it.
    EXPECT_FALSE(WriteManifest(record, manifest));
}

std::vector<std::string> Installation::Listing() const
{
    // GNU find prints each entry as its path relative to the root (%P) followed by a one-letter
    // type (%y), with the entries separated by NUL. This keeps names containing newlines in one
    // piece.
    const test_support::ProcessOutput found =
        test_support::RunAndCapture({"find", root.Path(), "-mindepth", "1", "-printf", "%P%y\\0"});
    EXPECT_EQ(found.exitStatus, 0) << found.output;
    std::vector<std::string> paths;
    std::size_t start = 0;
    // Each entry is split off at its NUL and its last character is taken as the type. For example,
    // "programsd" becomes "programs/" and "programs/Tool/bin/toolf" becomes
    // "programs/Tool/bin/tool".
    while (start < found.output.size())
    {
        const std::size_t end = found.output.find('\0', start);
        std::string entry = found.output.substr(start, end - start);
        const char type = entry.back();
        entry.pop_back();
        paths.push_back(entry + (type == 'd' ? "/" : ""));
        start = end + 1;
    }
    // The listing is sorted so that two listings can be compared with == no matter in what order
    // find walked the tree.
    std::sort(paths.begin(), paths.end());
    return paths;
}

RemovalReport Installation::Remove(const RemovalProgress& progress) const
{
    // The installed folder is opened first, as the uninstaller does. If it cannot be opened, the
    // test fails and gets an empty report instead of a removal.
    const platform::Result<InstalledFolder> opened = OpenInstalledFolder(target);
    if (!opened)
    {
        ADD_FAILURE() << "cannot open " << opened.Error().Text();
        return RemovalReport();
    }
    // The uninstaller's name is passed as it appears in manifest.files, together with this user's
    // shortcut places.
    return RemoveInstallation(opened.Value(), manifest, "uninstall", ShortcutPlaces(), progress);
}

std::string EntryFor(const std::string& program)
{
    return DesktopEntryText(program, "Tool", "Tool");
}

bool ScriptedUi::AskYesNo(const std::string& title, const std::string& text)
{
    // The call is written down before the hook runs, so anything the hook records comes after
    // "ask". The title and question are stored only after the hook returns.
    calls.push_back("ask");
    if (whileAsking)
        whileAsking();
    askedTitle = title;
    question = text;
    // The answer is fixed when the object is built, so every question gets the same reply.
    return m_answerYes;
}

void ScriptedUi::BeginProgress(const std::string& title, const std::string& text, std::size_t count)
{
    calls.push_back("begin");
    progressTitle = title;
    progressText = text;
    steps = count;
}

void ScriptedUi::ShowProgress(std::size_t step, const std::string& item)
{
    // A run of ShowProgress calls leaves a single "progress" in `calls`, while each step and item
    // is still kept. For example, begin, three steps and end give calls "begin", "progress", "end"
    // and three entries in progressSteps.
    if (calls.empty() || calls.back() != "progress")
        calls.push_back("progress");
    progressSteps.push_back(step);
    progressItems.push_back(item);
}

void ScriptedUi::EndProgress()
{
    // Only the call is recorded; the progress fields keep their values for the test to inspect.
    calls.push_back("end");
}

void ScriptedUi::ShowMessage(Kind kind, const std::string& title, const std::string& text)
{
    // Each message is kept in full, in the order shown, next to its marker in `calls`.
    calls.push_back("message");
    messages.push_back({kind, title, text});
}
} // namespace uninstall_test
