// The shortcut writer: one freedesktop desktop entry (on Windows: one shell link) that starts a
// program in its own folder.
#pragma once

#include <string>

struct ShortcutStatus
{
    bool ok = false;
    std::string error; ///< when !ok: names the file and the reason
};

/// The text of a desktop entry that starts `target` (as its only argument vector entry, argv[0])
/// in the folder of `target` (the target cut at its last '/'; a target directly in "/" starts in
/// "/", and a target without any '/' gets no working folder), named `name` and commented with
/// `description`; the comment is left out when it reads the same as the name, since a menu would
/// only repeat it. A non-empty `icon` (an absolute path to an image, or the name of an icon of the
/// desktop's theme) is written as the Icon key, when it is valid UTF-8 without control characters
/// other than tab, newline and carriage return; otherwise the entry has no icon. Every value is escaped so
/// that no character of the arguments can end a value or add a key. A target that holds '%' is started
/// through env(1), or through sh(1) when it holds '=' as well, since GLib refuses a program path with '%' in
/// it. Name and comment text that is not valid UTF-8 or holds other control characters than tab, newline and
/// carriage return shows U+FFFD in their place. Precondition: `target` is valid UTF-8 (see
/// CreateShortcut).
std::string DesktopEntryText(const std::string& target, const std::string& name,
                             const std::string& description, const std::string& icon = std::string());

/// The text of a menu folder entry (a ".directory" file, Type=Directory): the submenu's shown
/// `name` (treated as DesktopEntryText treats names) and its `icon` (as there).
std::string DirectoryEntryText(const std::string& name, const std::string& icon);

/// Writes (or replaces, atomically) the desktop entry at `linkPath` that starts `target` in the
/// folder of `target`, named `name` (when empty: the file name of `linkPath` without its ".desktop"
/// suffix), with `description` as its comment and `icon` as its icon (see DesktopEntryText). Mode
/// 0666 less the umask; an entry in the user's desktop folder gets 0755 and is then marked trusted
/// with `gio set ... metadata::trusted true` (best effort: its failure is ignored, for gvfs may not
/// run). Refused with a failure status, writing nothing: a `target` or `linkPath` of 4096 bytes or
/// more, and a `target` that is not valid UTF-8 (a desktop entry cannot hold it). The folder of
/// `linkPath` must exist. It cannot know whether a desktop shell will show or run the entry, nor
/// whether `target` exists.
ShortcutStatus CreateShortcut(const std::string& target, const std::string& linkPath,
                              const std::string& description, const std::string& name = std::string(),
                              const std::string& icon = std::string());

/// Like CreateShortcut, for the entry `fileName` (one level) of the folder open as `folderFd`,
/// whose path `folderPath` names it in messages and to `gio`: the file is written and renamed
/// relative to that descriptor (platform::WriteFileAtomicallyAt), so no symbolic link on the way
/// is followed, and a link at `fileName` is replaced itself. `onDesktop` says that the folder is
/// the user's desktop (mode 0755, marked trusted); otherwise the mode is 0666 less the umask.
/// Where shortcuts are shell links (platform::kShortcutsAreShellLinks, Windows) the file is the
/// shell link of platform::ShellLinkBytes instead, written the same way: it starts `target` in the
/// target's folder with `description` as its comment, takes `icon` only when it names an .ico,
/// .exe or .dll file (else the shell shows the target's own icon), and has no name beside its file
/// name; `name` and `onDesktop` are not used there.
ShortcutStatus CreateShortcutIn(int folderFd, const std::string& folderPath, const std::string& fileName,
                                const std::string& target, const std::string& description,
                                const std::string& name, const std::string& icon, bool onDesktop);
