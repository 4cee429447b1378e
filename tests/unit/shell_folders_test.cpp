// The install base, menu folders and desktop under tables of environments.
#include "platform/shell_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using platform::Privilege;
using test_support::ScopedEnv;
using test_support::TempFolder;

namespace
{
// An unset variable.
const std::optional<std::string> kUnset;

// A value of std::nullopt means the variable is unset.
struct EnvSetting
{
    const char* name;
    std::optional<std::string> value;
};

// Applies a case's environment for its scope; every variable the rules read is set or unset.
class CaseEnvironment
{
public:
    // Each of the six variables the rules read is set from the case or unset, so nothing leaks in
    // from the test runner's environment. When a name is listed twice, the later setting wins,
    // because each match overwrites value.
    explicit CaseEnvironment(const std::vector<EnvSetting>& settings)
    {
        for (const char* name : {"FERRULE_PROGRAM_FILES", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                 "XDG_CONFIG_DIRS", "HOME"})
        {
            std::optional<std::string> value;
            for (const EnvSetting& setting : settings)
            {
                if (std::string(setting.name) == name)
                    value = setting.value;
            }
            m_scopes.push_back(std::make_unique<ScopedEnv>(name, value));
        }
    }

private:
    // Held through unique_ptr, so each ScopedEnv keeps its address when the vector grows.
    std::vector<std::unique_ptr<ScopedEnv>> m_scopes;
};

// Reads the home of the effective user from the password database. Returns an empty string if
// there is no entry or no home field.
std::string PasswordHome()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}
} // namespace

TEST(ShellFolders, ProgramFilesDirFollowsOverrideThenPrivilegeThenDataHome)
{
    const struct
    {
        const char* name;
        std::vector<EnvSetting> env;
        Privilege privilege;
        std::string expected;
    } cases[] = {
        {"override wins for a user", {{"FERRULE_PROGRAM_FILES", "/srv/apps/"}}, Privilege::User, "/srv/apps"},
        {"override wins for root", {{"FERRULE_PROGRAM_FILES", "/srv/apps"}}, Privilege::Root, "/srv/apps"},
        {"override of the root folder", {{"FERRULE_PROGRAM_FILES", "/"}}, Privilege::User, "/"},
        {"empty override is ignored", {{"FERRULE_PROGRAM_FILES", ""}}, Privilege::Root, "/opt"},
        {"root", {{"HOME", "/root"}}, Privilege::Root, "/opt"},
        {"user with data home",
         {{"XDG_DATA_HOME", "/x/data//"}, {"HOME", "/home/u"}},
         Privilege::User,
         "/x/data"},
        {"user without data home", {{"HOME", "/home/u/"}}, Privilege::User, "/home/u/.local/share"},
        {"relative data home is ignored",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}},
         Privilege::User,
         "/home/u/.local/share"},
        {"empty data home is ignored",
         {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
         Privilege::User,
         "/home/u/.local/share"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaseEnvironment env(c.env);
        EXPECT_EQ(platform::ProgramFilesDir(c.privilege), c.expected);
    }
}

TEST(ShellFolders, HomeFallsBackToThePasswordDatabase)
{
    const std::string passwordHome = PasswordHome();
    // The fallback can only be checked if the password database gives a home.
    ASSERT_FALSE(passwordHome.empty());
    // HOME unset, HOME empty and HOME relative must each fall back to the password home.
    for (const auto& home : {kUnset, std::optional<std::string>(""), std::optional<std::string>("relative")})
    {
        SCOPED_TRACE(home.value_or("(unset)"));
        CaseEnvironment env({{"HOME", home}});
        EXPECT_EQ(platform::HomeDir(), passwordHome);
        // A home of "/" gives "/.local/share", not "//.local/share".
        EXPECT_EQ(platform::UserDataDir(), (passwordHome == "/" ? "" : passwordHome) + "/.local/share");
    }
}

TEST(ShellFolders, UserProgramsDirIsBelowTheDataHome)
{
    const struct
    {
        const char* name;
        std::vector<EnvSetting> env;
        std::string expected;
    } cases[] = {
        {"data home set", {{"XDG_DATA_HOME", "/d/"}, {"HOME", "/home/u"}}, "/d/applications"},
        {"data home unset", {{"HOME", "/home/u"}}, "/home/u/.local/share/applications"},
        {"home is the root folder", {{"HOME", "/"}}, "/.local/share/applications"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaseEnvironment env(c.env);
        EXPECT_EQ(platform::UserProgramsDir(), c.expected);
    }
}

TEST(ShellFolders, CommonProgramsDirExistsForRootOnly)
{
    const struct
    {
        const char* name;
        std::optional<std::string> dataDirs;
        Privilege privilege;
        std::optional<std::string> expected;
    } cases[] = {
        {"user has none", "/usr/share", Privilege::User, std::nullopt},
        {"user has none without variable", kUnset, Privilege::User, std::nullopt},
        {"root, default", kUnset, Privilege::Root, "/usr/local/share/applications"},
        {"root, empty variable", "", Privilege::Root, "/usr/local/share/applications"},
        {"root, first entry", "/usr/share/:/usr/local/share", Privilege::Root, "/usr/share/applications"},
        {"root, empty and relative entries skipped", ":rel:/first:/second", Privilege::Root,
         "/first/applications"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // HOME is fixed so the result cannot depend on the runner's home.
        CaseEnvironment env({{"XDG_DATA_DIRS", c.dataDirs}, {"HOME", "/home/u"}});
        EXPECT_EQ(platform::CommonProgramsDir(c.privilege), c.expected);
    }
}

// The folders of submenu files: the merge folder below the configuration folders, the menu folder
// entries below the data folders, the user's own and, for root, the first system one.
TEST(ShellFolders, SubmenuFoldersFollowTheConfigurationAndDataFolders)
{
    const struct
    {
        const char* name;
        std::vector<EnvSetting> env;
        std::string userMerge, userDirectories;
        // std::nullopt would mean there is no such folder. Every case here gives root a path.
        std::optional<std::string> rootMerge, rootDirectories;
    } cases[] = {
        {"defaults",
         {{"HOME", "/home/u"}},
         "/home/u/.config/menus/applications-merged",
         "/home/u/.local/share/desktop-directories",
         "/etc/xdg/menus/applications-merged",
         "/usr/local/share/desktop-directories"},
        {"variables set, trailing separators",
         {{"HOME", "/home/u"},
          {"XDG_CONFIG_HOME", "/c/"},
          {"XDG_DATA_HOME", "/d/"},
          {"XDG_CONFIG_DIRS", "/sys/config/:/etc/xdg"},
          {"XDG_DATA_DIRS", "/sys/share:/usr/share"}},
         "/c/menus/applications-merged",
         "/d/desktop-directories",
         "/sys/config/menus/applications-merged",
         "/sys/share/desktop-directories"},
        {"relative and empty entries skipped",
         {{"HOME", "/home/u"},
          {"XDG_CONFIG_HOME", "rel"},
          {"XDG_CONFIG_DIRS", ":rel:/first:/second"},
          {"XDG_DATA_DIRS", "::/data"}},
         "/home/u/.config/menus/applications-merged",
         "/home/u/.local/share/desktop-directories",
         "/first/menus/applications-merged",
         "/data/desktop-directories"},
        {"no relative entry only: the default",
         {{"HOME", "/home/u"}, {"XDG_CONFIG_DIRS", "xdg"}, {"XDG_DATA_DIRS", ""}},
         "/home/u/.config/menus/applications-merged",
         "/home/u/.local/share/desktop-directories",
         "/etc/xdg/menus/applications-merged",
         "/usr/local/share/desktop-directories"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaseEnvironment env(c.env);
        EXPECT_EQ(platform::UserMenuMergeDir(), c.userMerge);
        EXPECT_EQ(platform::UserDirectoryEntriesDir(), c.userDirectories);
        EXPECT_EQ(platform::CommonMenuMergeDir(Privilege::Root), c.rootMerge);
        EXPECT_EQ(platform::CommonDirectoryEntriesDir(Privilege::Root), c.rootDirectories);
        // An ordinary user writes nothing for all users.
        EXPECT_EQ(platform::CommonMenuMergeDir(Privilege::User), std::nullopt);
        EXPECT_EQ(platform::CommonDirectoryEntriesDir(Privilege::User), std::nullopt);
    }
}

TEST(ShellFolders, DesktopDirReadsUserDirsFile)
{
    TempFolder folder;
    const std::string home = folder / "home";
    const std::string config = folder / "config";
    const struct
    {
        const char* name;
        std::optional<std::string> userDirs; // no file when unset
        std::string expected;
    } cases[] = {
        {"no file", kUnset, home + "/Desktop"},
        {"home-relative", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home + "/Schreibtisch"},
        {"absolute, trailing separator", "XDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
        {"home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", home},
        {"home without separator", "XDG_DESKTOP_DIR=\"$HOME\"\n", home},
        {"escaped quote and backslash", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" \\\\ x\"\n",
         home + "/My \"Desk\" \\ x"},
        {"blanks around the sign", "  XDG_DESKTOP_DIR =\t\"/blank\"\n", "/blank"},
        {"last assignment wins", "XDG_DESKTOP_DIR=\"/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n",
         home + "/second"},
        {"among other keys and comments",
         "# XDG_DESKTOP_DIR=\"/commented\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_MUSIC_DIR=\"/music\"\n",
         home + "/Desk"},
        {"relative value ignored", "XDG_DESKTOP_DIR=\"desk\"\n", home + "/Desktop"},
        {"unquoted value ignored", "XDG_DESKTOP_DIR=/unquoted\n", home + "/Desktop"},
        {"unterminated value ignored", "XDG_DESKTOP_DIR=\"/open\n", home + "/Desktop"},
        {"other variable than HOME ignored", "XDG_DESKTOP_DIR=\"$HOMEX/desk\"\n", home + "/Desktop"},
        {"longer key ignored", "XDG_DESKTOP_DIRS=\"/wrong\"\n", home + "/Desktop"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaseEnvironment env({{"HOME", home}, {"XDG_CONFIG_HOME", config}});
        ::unlink((config + "/user-dirs.dirs").c_str());
        if (c.userDirs)
            test_support::WriteFile(config + "/user-dirs.dirs", *c.userDirs);
        EXPECT_EQ(platform::DesktopDir(), c.expected);
    }
}

TEST(ShellFolders, DesktopDirUsesTheDefaultConfigFolder)
{
    TempFolder folder;
    const std::string home = folder / "home";
    test_support::WriteFile(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    // An unset or relative XDG_CONFIG_HOME both lead to HOME + "/.config".
    for (const auto& configHome : {kUnset, std::optional<std::string>("relative/config")})
    {
        SCOPED_TRACE(configHome.value_or("(unset)"));
        CaseEnvironment env({{"HOME", home}, {"XDG_CONFIG_HOME", configHome}});
        EXPECT_EQ(platform::DesktopDir(), home + "/Bureau");
    }
}

namespace
{
constexpr uid_t kOtherUser = 65534; // nobody

// Makes `path` a folder of `owner` with `mode`; fails the test when it cannot.
void MakeFolder(const std::string& path, uid_t owner, mode_t mode)
{
    // mkdir's mode is reduced by the umask, so the exact mode, including 0757 and the sticky
    // 01777, is set afterwards by chmod, once the owner is in place.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void MakeLink(const std::string& target, const std::string& path, uid_t owner)
{
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    // lchown changes the owner of the link itself, not of the folder it points to.
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}
} // namespace

// Which folders root takes as its own: owner, modes, links and missing levels, at the named level
// and above it.
TEST(RootsOwnFolder, OnlyFoldersThatNoOtherUserCanChangeAreRoots)
{
    // Giving a folder to another user takes root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to give folders to another user";
    TempFolder folder;
    const std::string f = folder.Path();
    // The tree: root's folders, one owned by uid 65534, group-writable and world-writable ones, a
    // sticky world-writable one, root's links and another user's link, and a plain file.
    MakeFolder(f + "/root", 0, 0755);
    MakeFolder(f + "/root/inner", 0, 0755);
    MakeFolder(f + "/user", kOtherUser, 0755);
    MakeFolder(f + "/user/rootsInside", 0, 0755);
    MakeFolder(f + "/group-writable", 0, 0775);
    MakeFolder(f + "/other-writable", 0, 0757);
    MakeFolder(f + "/shared", 0, 01777);
    MakeFolder(f + "/shared/rootsInside", 0, 0755);
    MakeLink(f + "/root", f + "/rootLink", 0);
    MakeLink(f + "/user", f + "/rootLinkToUser", 0);
    MakeLink(f + "/root", f + "/shared/usersLink", kOtherUser);
    // A relative link inside root's folder that leads back to that folder through "..".
    MakeLink("../root", f + "/root/up", 0);
    test_support::WriteFile(f + "/file", "");

    const struct
    {
        const char* name;
        std::string path;
        // An empty expected reason means WhyNotRootsFolder must return "".
        std::string why; ///< a part of the reason; empty: root's own
    } cases[] = {
        {"root's folder", f + "/root", ""},
        {"the root folder itself", "/", ""},
        {"root's folder below root's", f + "/root/inner", ""},
        {"another user's folder", f + "/user", "it belongs to uid 65534, not to root"},
        {"root's folder below another user's", f + "/user/rootsInside", "it belongs to uid 65534"},
        {"group-writable", f + "/group-writable", "its group may write to it"},
        {"writable by every user", f + "/other-writable", "every user may write to it"},
        {"sticky and writable by every user, as the named folder", f + "/shared",
         "every user may write to it"},
        {"root's folder below a sticky one", f + "/shared/rootsInside", ""},
        {"a link at the named level, even root's to root's", f + "/rootLink", "is a symbolic link"},
        {"root's link above the named level", f + "/rootLink/inner", ""},
        {"root's relative link with '..' above the named level", f + "/root/up/inner", ""},
        {"root's link above, to another user's folder", f + "/rootLinkToUser/rootsInside", "uid 65534"},
        {"another user's link in a sticky folder", f + "/shared/usersLink/inner",
         "is a symbolic link of uid 65534, not of root"},
        {"missing, in root's folder", f + "/root/missing/deeper", ""},
        {"missing, in a folder another user may write to", f + "/shared/missing",
         "is missing, and another user may make it first"},
        {"missing, in another user's folder", f + "/user/missing", "uid 65534"},
        {"a file", f + "/file", "is not a folder"},
        {"'..' climbing into another user's folder", f + "/root/../user/rootsInside", "uid 65534"},
        {"a relative path", "relative/folder", "not an absolute path"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The returned reason is checked by substring only, so its wording may carry more text.
        const std::string why = platform::WhyNotRootsFolder(c.path);
        if (c.why.empty())
            EXPECT_EQ(why, "");
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// Root takes from the environment only folders of its own; the others give way to root's
// standard places: the home of the password database, /usr/local/share and /etc/xdg.
TEST(RootsOwnFolder, RootsPlacesFromAnotherUsersEnvironmentAreRootsStandardOnes)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the rule is root's";
    TempFolder folder;
    const std::string user = folder / "user";
    const std::string own = folder / "own";
    MakeFolder(user, kOtherUser, 0755);
    MakeFolder(own, 0, 0755);
    // Both bases get a user-dirs.dirs naming a desktop inside them. The config folder is given to
    // uid 65534 for the user base and to root for root's own base, with group 0 in both.
    for (const std::string& base : {user, own})
    {
        test_support::WriteFile(base + "/config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + base + "/desk\"\n");
        ASSERT_EQ(::chown((base + "/config").c_str(), base == user ? kOtherUser : 0, 0), 0);
    }
    // Runs as root, so this is root's home from the password database.
    const std::string home = PasswordHome();
    const struct
    {
        const char* name;
        std::string base;
        std::string data, merge, desktop, commonPrograms, commonMerge;
    } cases[] = {
        {"another user's folders", user, home + "/.local/share/applications",
         home + "/.config/menus/applications-merged", home + "/Desktop", "/usr/local/share/applications",
         "/etc/xdg/menus/applications-merged"},
        {"root's own folders", own, own + "/data/applications", own + "/config/menus/applications-merged",
         own + "/desk", own + "/data/applications", own + "/config/menus/applications-merged"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CaseEnvironment env({{"HOME", c.base},
                             {"XDG_DATA_HOME", c.base + "/data"},
                             {"XDG_CONFIG_HOME", c.base + "/config"},
                             {"XDG_DATA_DIRS", c.base + "/data:/usr/share"},
                             {"XDG_CONFIG_DIRS", c.base + "/config:/etc/xdg"}});
        EXPECT_EQ(platform::HomeDir(), c.base == user ? home : own);
        EXPECT_EQ(platform::UserProgramsDir(), c.data);
        EXPECT_EQ(platform::UserMenuMergeDir(), c.merge);
        EXPECT_EQ(platform::DesktopDir(), c.desktop);
        EXPECT_EQ(platform::CommonProgramsDir(Privilege::Root), c.commonPrograms);
        EXPECT_EQ(platform::CommonMenuMergeDir(Privilege::Root), c.commonMerge);
    }
    // HOME alone of another user's: the places below it give way as well.
    CaseEnvironment env({{"HOME", user}});
    EXPECT_EQ(platform::UserProgramsDir(), home + "/.local/share/applications");
    EXPECT_EQ(platform::DesktopDir(), home + "/Desktop");
}

// An ordinary user's places are what the environment says, whoever owns them.
TEST(RootsOwnFolder, AnOrdinaryUserTakesTheEnvironmentAsItIs)
{
    // Root is needed to switch the child process to uid 65534.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run a child process as another user";
    TempFolder folder;
    const std::string other = folder / "rootsOnly";
    MakeFolder(other, 0, 0755);
    // Mode 0755 lets the other user reach the root-owned folder inside.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(pipeFds[0]);
        // The group is dropped first, because after giving up uid 0 the process can no longer
        // change its groups. Exit code 2 marks a failed switch.
        if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(2);
        ::setenv("HOME", other.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        const std::string seen = platform::HomeDir() + "\n" + platform::UserProgramsDir();
        // Exit code 3 marks a short or failed write. _exit skips the forked copy's exit handlers.
        const bool written =
            ::write(pipeFds[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string seen;
    char buffer[4096];
    // Reads until end-of-file or an error.
    for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have exited normally with code 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The ordinary user keeps a HOME owned by root, and the folder below it, exactly as the
    // environment gives them.
    EXPECT_EQ(seen, other + "\n" + other + "/.local/share/applications");
}
