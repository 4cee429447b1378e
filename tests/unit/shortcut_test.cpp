// The shortcut writer: hostile targets and descriptions must give entries that validate, that
// GLib reads back exactly, and that start exactly the target in its folder.
#include "engine/shortcut.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "platform/shell_folders.h"
#include "test_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::RunAndCapture;
using test_support::ScopedEnv;
using test_support::ScopedUmask;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// One row of the hostile table. The expected Name is linkName with its last 8 characters dropped
// (see the test body), so every linkName here must end in ".desktop".
struct HostileCase
{
    const char* name;
    std::string target; // relative to the test's "apps" folder
    std::string linkName;
    std::string description;
};

// Each row puts characters that a key-file reader, Exec quoting or a shell could misread into both
// the folder part and the file part of the target. That way Path, Exec and TryExec all carry them,
// and Name and Comment get their own hard characters through linkName and description.
const HostileCase kHostileCases[] = {
    {"plain", "Tool/bin/tool", "Tool.desktop", "A tool"},
    {"space", "My Tool/run me", "My Tool.desktop", "Runs me, with spaces"},
    {"double quote", "say \"hi\"/prog\"q", "say \"hi\".desktop", "He said \"hi\""},
    {"single quote", "it's/o'clock", "it's.desktop", "it's o'clock"},
    {"dollar", "$HOME/$(id)x", "$HOME.desktop", "costs $5 or ${HOME}"},
    {"backtick", "`id`/t`x", "`id`.desktop", "`uname -a`"},
    {"backslash", "back\\slash/a\\\\b\\", "back\\slash.desktop", "C:\\Program Files\\ and \\n"},
    {"percent", "50%/p%f%%", "50%.desktop", "100% %f %u"},
    {"percent and equals", "a=b%c/x=%%y", "a=b%c.desktop", "x=y"},
    {"newline", "line\nbreak/n\nl", "new\nline.desktop", "first\nExec=/bin/false\n[Desktop Action x]"},
    {"leading space", " lead/ tool ", " Lead .desktop", "  padded  "},
    {"non-ASCII",
     "Gr\xc3\xbc\xc3\x9f"
     "e/\xe6\x97\xa5\xe6\x9c\xac",
     "Gr\xc3\xbc\xc3\x9f"
     "e.desktop",
     "\xc3\x9c"
     "n"
     "\xc3\xaf"
     "c"
     "\xc3\xb6"
     "d"
     "\xc3\xa9"
     " \xe2\x9c\x93"},
    {"tab and carriage return", "tab\there/cr\rx", "tab\tx.desktop", "a\tb\rc"},
    {"equals and a group header", "eq=ual/[Desktop Entry]", "k=v.desktop",
     "Name=evil\n[Desktop Entry]\nExec=/bin/false"},
    {"empty description", "quiet/q", "quiet.desktop", ""},
};

std::string Dirname(const std::string& path)
{
    // Keeps everything before the last '/': "/a/b/c" gives "/a/b". Without any '/', rfind gives
    // npos and the whole path comes back; the tests here only pass absolute targets.
    return path.substr(0, path.rfind('/'));
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // Resolves symlinks so the result matches the recorder's `pwd -P`. A failed resolution gives
    // "", which fails the comparison instead of crashing.
    return ::realpath(path.c_str(), resolved) ? resolved : "";
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened yields an empty list; "." and ".." are listed along with the
    // real entries.
    if (DIR* dir = ::opendir(folder.c_str()))
    {
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st;
    // Keeps the setuid, setgid and sticky bits as well as the permissions, so an unexpected
    // special bit also fails a mode check. A failed stat gives 0, which no expected mode equals.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A program that records its $0 and its working folder into `outFolder`, then a "done" marker.
std::string RecorderScript(const std::string& outFolder)
{
    // The output folder is pasted inside single quotes, so it must not contain a single quote.
    // "done" is written last, so once it exists both argv0 and cwd are complete.
    return "#!/bin/sh\n"
           "printf '%s' \"$0\" > '" +
           outFolder +
           "/argv0'\n"
           "printf '%s' \"$(pwd -P)\" > '" +
           outFolder +
           "/cwd'\n"
           ": > '" +
           outFolder + "/done'\n";
}

struct GFreeDeleter
{
    // Lets unique_ptr free strings returned by GLib with g_free rather than delete.
    void operator()(void* p) const { g_free(p); }
};
using GCharPointer = std::unique_ptr<gchar, GFreeDeleter>;

// Reads a desktop entry with GLib's own key-file parser.
class KeyFile
{
public:
    // The key file is allocated even when loading fails, so the destructor can always free it. A
    // failed load leaves m_loaded false and keeps GLib's message for the assertion output.
    explicit KeyFile(const std::string& path) : m_file(g_key_file_new())
    {
        GError* error = nullptr;
        m_loaded = g_key_file_load_from_file(m_file, path.c_str(), G_KEY_FILE_NONE, &error);
        if (error)
        {
            m_error = error->message;
            g_error_free(error);
        }
    }
    ~KeyFile() { g_key_file_free(m_file); }

    bool Loaded() const { return m_loaded; }
    const std::string& Error() const { return m_error; }

    std::optional<std::string> Get(const char* key) const
    {
        GCharPointer value(g_key_file_get_string(m_file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr));
        if (!value)
            return std::nullopt;
        return std::string(value.get());
    }

    // Groups and keys come back in file order, which lets the tests compare whole lists against an
    // exact expected order.
    std::vector<std::string> Groups() const { return Strings(g_key_file_get_groups(m_file, nullptr)); }
    std::vector<std::string> Keys() const
    {
        return Strings(g_key_file_get_keys(m_file, G_KEY_FILE_DESKTOP_GROUP, nullptr, nullptr));
    }

private:
    // Takes ownership of the GLib string array and frees it. A null list gives an empty vector.
    static std::vector<std::string> Strings(gchar** list)
    {
        std::vector<std::string> out;
        for (gchar** at = list; at && *at; ++at)
            out.emplace_back(*at);
        g_strfreev(list);
        return out;
    }

    GKeyFile* m_file;
    bool m_loaded = false;
    std::string m_error;
};

// The argument vector an Exec value stands for: shell-like parsing, then "%%" read as "%".
std::vector<std::string> ExecArguments(const std::string& exec)
{
    // g_shell_parse_argv handles quotes and backslashes like sh. Example: `env "/50%%/x"` parses
    // to {"env", "/50%%/x"} and then becomes {"env", "/50%/x"}. A parse failure, including an
    // empty Exec, gives an empty vector.
    std::vector<std::string> arguments;
    gint argc = 0;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(exec.c_str(), &argc, &argv, nullptr))
        return arguments;
    for (gint i = 0; i < argc; ++i)
    {
        std::string argument;
        for (const char* c = argv[i]; *c; ++c)
        {
            argument += *c;
            // When c is on the first '%' of a pair, that '%' is kept and the second one is
            // skipped, so "%%%%" becomes "%%". Other field codes are left exactly as they are.
            if (c[0] == '%' && c[1] == '%')
                ++c;
        }
        arguments.push_back(argument);
    }
    g_strfreev(argv);
    return arguments;
}

// The keys and their order for an entry without an icon. Comparing this whole list shows any key
// smuggled in through a newline.
const std::vector<std::string> kEntryKeys = {"Version", "Type", "Name",    "Comment",
                                             "Exec",    "Path", "TryExec", "Terminal"};

class ShortcutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // MakeDirectories gives a false value on success, as these assertions take it.
        ASSERT_FALSE(platform::MakeDirectories(m_menu));
        ASSERT_FALSE(platform::MakeDirectories(m_desktop));
    }

    TempFolder m_folder;
    // These depend on m_folder being declared first, because members are initialized in
    // declaration order.
    const std::string m_menu = m_folder / "menu";
    const std::string m_desktop = m_folder / "home/Desktop";
    // Everything the writer and GLib look at stays inside the test's folder; no session bus or
    // display is reached (GLib would otherwise try to start a bus).
    ScopedEnv m_home{"HOME", m_folder / "home"};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_folder / "config"};
    ScopedEnv m_data{"XDG_DATA_HOME", m_folder / "data"};
    // Points the session bus at a socket path that does not exist, so GLib never connects to a
    // real bus.
    ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", std::string("unix:path=/nonexistent/ferrule-test-bus")};
    ScopedEnv m_display{"DISPLAY", std::nullopt};
    ScopedEnv m_wayland{"WAYLAND_DISPLAY", std::nullopt};
};
} // namespace

TEST(DesktopEntryText, WritesTheKeysInOrder)
{
    // Exec quotes the target, Path is the target's folder, and TryExec is the bare target escaped
    // only for the key file.
    EXPECT_EQ(DesktopEntryText("/opt/App/bin/tool", "App", "The app"), "[Desktop Entry]\n"
                                                                       "Version=1.0\n"
                                                                       "Type=Application\n"
                                                                       "Name=App\n"
                                                                       "Comment=The app\n"
                                                                       "Exec=\"/opt/App/bin/tool\"\n"
                                                                       "Path=/opt/App/bin\n"
                                                                       "TryExec=/opt/App/bin/tool\n"
                                                                       "Terminal=false\n");
}

TEST(DesktopEntryText, EscapesEachValueForItsReader)
{
    const struct
    {
        const char* name;
        std::string target;
        std::string description;
        const char* line; // the line expected in the text
    } cases[] = {
        {"backslash takes four in Exec", "/a\\b", "", "Exec=\"/a\\\\\\\\b\"\n"},
        {"backslash takes two in TryExec", "/a\\b", "", "TryExec=/a\\\\b\n"},
        {"quote, backquote and dollar", "/a\"`$b", "", "Exec=\"/a\\\\\"\\\\`\\\\$b\"\n"},
        {"percent goes through env", "/50%/x", "", "Exec=env \"/50%%/x\"\n"},
        {"percent with equals goes through sh", "/a=%/x", "",
         "Exec=sh -c \"exec \\\\\"\\\\$0\\\\\"\" \"/a=%%/x\"\n"},
        {"equals alone needs nothing", "/a=b/x", "", "Exec=\"/a=b/x\"\n"},
        {"newline in Exec", "/a\nb", "", "Exec=\"/a\\nb\"\n"},
        {"newline in Comment", "/x", "one\ntwo", "Comment=one\\ntwo\n"},
        {"spaces at both ends", "/x", "  in  between  ", "Comment=\\s\\sin  between\\s\\s\n"},
        {"only spaces", "/x", "   ", "Comment=\\s\\s\\s\n"},
        {"tab and carriage return", "/x", "a\tb\rc", "Comment=a\\tb\\rc\n"},
        {"invalid UTF-8 and controls shown as U+FFFD", "/x", "caf\xe9\x01!",
         "Comment=caf\xef\xbf\xbd\xef\xbf\xbd!\n"},
        {"target in the root folder", "/tool", "", "Path=/\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string text = DesktopEntryText(c.target, "N", c.description);
        // Each case only checks that its own line appears somewhere, so the other lines of the
        // text are not pinned here.
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
    // "tool" has no '/', so there is no folder to give as Path.
    EXPECT_EQ(DesktopEntryText("tool", "N", "").find("Path="), std::string::npos)
        << "a target without a folder gets no working folder";
}

TEST(DesktopEntryText, LeavesOutACommentThatRepeatsTheName)
{
    const struct
    {
        const char* what;
        std::string name, comment;
        bool hasComment;
    } cases[] = {
        {"the same text", "Tool", "Tool", false},
        {"the same once shown (invalid UTF-8 and a control both become U+FFFD)", "T\xFF", "T\x01", false},
        {"another text", "Tool", "A tool", true},
        {"differing in case", "Tool", "tool", true},
        {"an empty comment of a named entry", "Tool", "", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string text = DesktopEntryText("/opt/Tool/tool", c.name, c.comment);
        EXPECT_EQ(text.find("\nComment=") != std::string::npos, c.hasComment) << text;
    }
}

TEST(DesktopEntryText, NamesAnIconThatCanStandInAnEntry)
{
    const struct
    {
        const char* what;
        std::string icon;
        std::string line; ///< expected; empty: no Icon key
    } cases[] = {
        {"a themed icon", "edit-delete", "Icon=edit-delete\n"},
        {"an installed file", "/opt/My Tool/icon.png", "Icon=/opt/My Tool/icon.png\n"},
        {"a newline and a backslash, escaped", "/opt/a\nb\\c/icon.png", "Icon=/opt/a\\nb\\\\c/icon.png\n"},
        {"none", "", ""},
        {"not valid UTF-8", "/opt/caf\xE9/icon.png", ""},
        {"a control character", "/opt/\x01/icon.png", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Themed names and absolute files are written as given, and only newline and backslash
        // need escaping. An empty, non-UTF-8 or control-bearing icon leaves out the Icon key
        // entirely. The "\n" prefix checks that Icon starts its own line.
        const std::string text = DesktopEntryText("/opt/Tool/tool", "Tool", "", c.icon);
        if (c.line.empty())
            EXPECT_EQ(text.find("Icon="), std::string::npos) << text;
        else
            EXPECT_NE(text.find("\n" + c.line), std::string::npos) << text;
    }
}

TEST_F(ShortcutTest, NamedEntriesWithIconsAndMenuFolderEntriesValidateWithoutAWord)
{
    const std::string target = m_folder / "apps/Tool/tool";
    const std::string icon = m_folder / "apps/Tool/icon.png";
    WriteFile(target, "#!/bin/sh\n", 0755);
    const std::string program = m_menu + "/Tool.desktop";
    const std::string uninstall = m_menu + "/Uninstall.desktop";
    // Argument order is target, link, comment, name, icon. Here the comment equals the name, so no
    // Comment key is expected.
    ASSERT_TRUE(CreateShortcut(target, program, "Tool", "Tool", icon).ok);
    ASSERT_TRUE(CreateShortcut(target, uninstall, "Uninstall", "Uninstall Tool", "edit-delete").ok);
    const std::string directory = m_folder / "directories/ferrule-Vendor.directory";
    WriteFile(directory, DirectoryEntryText("R&D \"Vendor\"", "folder"));

    for (const std::string& file : {program, uninstall, directory})
    {
        SCOPED_TRACE(file);
        // Needs desktop-file-validate on PATH. Requiring empty output as well as exit 0 means
        // hints and warnings also fail the test.
        const auto validation = RunAndCapture({"desktop-file-validate", file});
        EXPECT_EQ(validation.exitStatus, 0) << validation.output;
        EXPECT_EQ(validation.output, "");
    }
    const struct
    {
        std::string file, name;
        std::optional<std::string> comment;
        std::string icon;
    } read[] = {
        {program, "Tool", std::nullopt, icon},
        {uninstall, "Uninstall Tool", "Uninstall", "edit-delete"},
        {directory, "R&D \"Vendor\"", std::nullopt, "folder"},
    };
    for (const auto& r : read)
    {
        SCOPED_TRACE(r.file);
        const KeyFile entry(r.file);
        ASSERT_TRUE(entry.Loaded()) << entry.Error();
        EXPECT_EQ(entry.Get("Name"), r.name);
        EXPECT_EQ(entry.Get("Comment"), r.comment);
        EXPECT_EQ(entry.Get("Icon"), r.icon);
    }
    // DirectoryEntryText writes a Directory entry rather than an Application entry.
    EXPECT_EQ(KeyFile(directory).Get("Type"), "Directory");
}

TEST_F(ShortcutTest, HostileEntriesValidateParseBackAndStartTheTarget)
{
    // Umask 022 is what makes 0644 the expected mode. Each case gets its own output folder, so a
    // "done" file left by an earlier case cannot satisfy a later wait.
    ScopedUmask umask(022);
    int index = 0;
    for (const HostileCase& c : kHostileCases)
    {
        SCOPED_TRACE(c.name);
        const std::string target = m_folder / "apps/" + c.target;
        const std::string folder = Dirname(target);
        const std::string out = m_folder / "out/" + std::to_string(index++);
        ASSERT_FALSE(platform::MakeDirectories(out));
        WriteFile(target, RecorderScript(out), 0755);
        const std::string link = m_menu + "/" + c.linkName;
        // Strips ".desktop" (8 characters): "My Tool.desktop" gives "My Tool", the Name the writer
        // derives from the link when no name is passed.
        const std::string name = c.linkName.substr(0, c.linkName.size() - 8);

        const ShortcutStatus status = CreateShortcut(target, link, c.description);
        ASSERT_TRUE(status.ok) << status.error;
        EXPECT_EQ(status.error, "");
        EXPECT_EQ(ModeOf(link), 0644u);

        const auto validation = RunAndCapture({"desktop-file-validate", link});
        EXPECT_EQ(validation.exitStatus, 0) << validation.output;
        EXPECT_EQ(validation.output, "");

        const KeyFile entry(link);
        ASSERT_TRUE(entry.Loaded()) << entry.Error();
        // Descriptions such as "first\nExec=/bin/false\n[Desktop Action x]" must stay inside
        // Comment.
        EXPECT_EQ(entry.Groups(), std::vector<std::string>{"Desktop Entry"}) << "no group can be added";
        EXPECT_EQ(entry.Keys(), kEntryKeys) << "no key can be added";
        EXPECT_EQ(entry.Get("Version"), "1.0");
        EXPECT_EQ(entry.Get("Type"), "Application");
        EXPECT_EQ(entry.Get("Name"), name);
        EXPECT_EQ(entry.Get("Comment"), c.description);
        EXPECT_EQ(entry.Get("Path"), folder);
        EXPECT_EQ(entry.Get("TryExec"), target);
        EXPECT_EQ(entry.Get("Terminal"), "false");

        // For example, "50%/p%f%%" has '%' and no '=', so {"env", target} is expected.
        // "a=b%c/x=%%y" has both, so the sh form is expected. Every other target runs directly.
        std::vector<std::string> expectedArguments{target};
        if (target.find('%') != std::string::npos)
            expectedArguments = target.find('=') == std::string::npos
                                    ? std::vector<std::string>{"env", target}
                                    : std::vector<std::string>{"sh", "-c", "exec \"$0\"", target};
        EXPECT_EQ(ExecArguments(entry.Get("Exec").value_or("")), expectedArguments);

        // Loading through GDesktopAppInfo checks that GLib itself accepts the entry, and its
        // launch uses GLib's own Exec handling rather than ExecArguments.
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(link.c_str());
        ASSERT_NE(info, nullptr) << "GLib refuses the entry";
        EXPECT_EQ(std::string(g_app_info_get_name(G_APP_INFO(info))), name);
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        EXPECT_TRUE(launched) << (error ? error->message : "");
        if (error)
            g_error_free(error);
        g_object_unref(info);
        // A failed launch was already reported above; skipping the wait avoids a timeout on a
        // program that was never started.
        if (!launched)
            continue;

        ASSERT_TRUE(test_support::WaitFor([&] { return Exists(out + "/done"); })) << "the target never ran";
        // argv0 equal to the target proves the exact path was run, not a reshaped one. cwd is
        // compared with the resolved folder because `pwd -P` resolves symlinks.
        EXPECT_EQ(ReadFile(out + "/argv0"), target);
        EXPECT_EQ(ReadFile(out + "/cwd"), RealPath(folder));
    }
}

TEST_F(ShortcutTest, DesktopLinksAreExecutableAndReplaced)
{
    // With umask 077, a menu entry comes out 0600 but desktop entries come out 0755, so the
    // executable bits on desktop links do not depend on the umask.
    ScopedUmask umask(077);
    const std::string target = m_folder / "apps/App/app";
    WriteFile(target, "#!/bin/sh\n", 0755);

    const struct
    {
        const char* name;
        std::string link;
        mode_t mode;
    } cases[] = {
        {"menu entry", m_menu + "/App.desktop", 0600},
        {"desktop entry", m_desktop + "/App.desktop", 0755},
        {"desktop spelled differently", m_folder / "home//Desktop/./Other.desktop", 0755},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Writing a second time replaces the first entry. The later loop checks that no file
        // starting with the temp-file prefix is left behind; rfind(prefix, 0) is a starts-with
        // test.
        ASSERT_TRUE(CreateShortcut(target, c.link, "first").ok);
        const ShortcutStatus status = CreateShortcut(target, c.link, "second");
        ASSERT_TRUE(status.ok) << status.error;
        EXPECT_EQ(KeyFile(c.link).Get("Comment"), "second") << "an existing link is replaced";
        EXPECT_EQ(ModeOf(c.link), c.mode);
    }
    for (const std::string& folder : {m_menu, m_desktop})
    {
        for (const std::string& name : Names(folder))
            EXPECT_EQ(name.rfind(platform::kTempFilePrefix, 0), std::string::npos) << name;
    }
}

TEST_F(ShortcutTest, RefusedCallsWriteNothingAndSayWhy)
{
    // m_menu, "/" and the x's add up to exactly 4096 bytes, one over the 4095 limit.
    const std::string longPath = m_menu + "/" + std::string(4096 - m_menu.size() - 1, 'x');
    ASSERT_EQ(longPath.size(), 4096u);
    const std::string link = m_menu + "/App.desktop";
    const struct
    {
        const char* name;
        std::string target;
        std::string link;
        std::string errorPart;
    } cases[] = {
        {"target of 4096 bytes", longPath, link,
         link + ": the target path is 4096 bytes long, the limit is 4095"},
        {"link of 4096 bytes", "/opt/App/app", longPath,
         "the link path is 4096 bytes long, the limit is 4095"},
        {"target not UTF-8", "/opt/caf\xe9/app", link,
         link + ": the target path /opt/caf\xef\xbf\xbd/app is not valid UTF-8"},
        {"empty target", "", link, link + ": the target path is empty"},
        {"empty link", "/opt/App/app", "", "the link path is empty"},
        {"missing folder", "/opt/App/app", m_folder / "missing/App.desktop",
         "cannot write " + (m_folder / "missing/App.desktop") + ": No such file or directory"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ShortcutStatus status = CreateShortcut(c.target, c.link, "d");
        EXPECT_FALSE(status.ok);
        EXPECT_NE(status.error.find(c.errorPart), std::string::npos) << status.error;
        // Only the shared link path is checked for absence, since cases with an empty or overlong
        // link cannot create it.
        EXPECT_FALSE(Exists(link));
    }

    // 4095 bytes are still written, in folders deep enough that no single name is too long.
    std::string deep = m_menu;
    // Adds 200-character folders until one more would pass 4075 bytes, which leaves deep between
    // 3874 and 4074 bytes. The final name then has 4086 minus that many y's plus ".desktop": 20 to
    // 220 bytes, so no single name is too long.
    while (deep.size() + 201 < 4095 - 20)
        deep += "/" + std::string(200, 'd');
    ASSERT_FALSE(platform::MakeDirectories(deep));
    const std::string justBelow = deep + "/" + std::string(4095 - deep.size() - 1 - 8, 'y') + ".desktop";
    ASSERT_EQ(justBelow.size(), 4095u);
    const ShortcutStatus status = CreateShortcut("/opt/App/app", justBelow, "d");
    EXPECT_TRUE(status.ok) << status.error;
    EXPECT_TRUE(Exists(justBelow));
}

TEST_F(ShortcutTest, TargetWithoutFolderGetsNoWorkingFolder)
{
    const std::string link = m_menu + "/Bare.desktop";
    ASSERT_TRUE(CreateShortcut("bare-tool", link, "").ok);
    const KeyFile entry(link);
    ASSERT_TRUE(entry.Loaded());
    EXPECT_EQ(entry.Get("Path"), std::nullopt);
    EXPECT_EQ(entry.Get("TryExec"), "bare-tool");
    EXPECT_EQ(ExecArguments(entry.Get("Exec").value_or("")), std::vector<std::string>{"bare-tool"});
    EXPECT_EQ(RunAndCapture({"desktop-file-validate", link}).exitStatus, 0);
}

// The entry is written into the folder the descriptor holds, whatever its path leads to now: a
// folder renamed and replaced by a link after it was opened receives the entry, the link's target
// does not; a link at the entry's own name is replaced itself.
TEST_F(ShortcutTest, EntriesAreWrittenThroughTheFoldersDescriptor)
{
    ScopedUmask umask(022);
    const std::string opened = m_folder / "opened";
    const std::string moved = m_folder / "moved";
    const std::string elsewhere = m_folder / "elsewhere";
    ASSERT_FALSE(platform::MakeDirectories(opened));
    ASSERT_FALSE(platform::MakeDirectories(elsewhere));
    WriteFile(elsewhere + "/victim", "kept\n");
    // The folder is opened before the rename and replacement, so the descriptor still refers to
    // what is now "moved".
    const platform::FileDescriptor folder(::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.Valid());
    ASSERT_EQ(::rename(opened.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), opened.c_str()), 0);
    // A symlink already sits at the entry's name, pointing at a file outside the folder.
    ASSERT_EQ(::symlink((elsewhere + "/victim").c_str(), (moved + "/Linked.desktop").c_str()), 0);

    for (const char* name : {"App.desktop", "Linked.desktop"})
    {
        SCOPED_TRACE(name);
        const ShortcutStatus status =
            CreateShortcutIn(folder.Get(), opened, name, "/opt/App/app", "d", "App", "", false);
        ASSERT_TRUE(status.ok) << status.error;
        struct stat info;
        // lstat does not follow links. A regular file here shows that the symlink was replaced
        // rather than written through.
        ASSERT_EQ(::lstat((moved + "/" + name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        EXPECT_EQ(KeyFile(moved + "/" + name).Get("Name"), "App");
    }
    // "elsewhere" must hold only the untouched victim: nothing reached it through the link that
    // now stands at "opened".
    EXPECT_EQ(test_support::AllBelow(elsewhere), std::vector<std::string>{"victim"});
    EXPECT_EQ(ReadFile(elsewhere + "/victim"), "kept\n");
}
