// The install base, menu folders and desktop under tables of environments.
#include "platform/shell_folders.h"

#include <pwd.h>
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

struct EnvSetting
{
    const char* name;
    std::optional<std::string> value;
};

// Applies a case's environment for its scope; every variable the rules read is set or unset.
class CaseEnvironment
{
public:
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
    std::vector<std::unique_ptr<ScopedEnv>> m_scopes;
};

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
    ASSERT_FALSE(passwordHome.empty());
    for (const auto& home : {kUnset, std::optional<std::string>(""), std::optional<std::string>("relative")})
    {
        SCOPED_TRACE(home.value_or("(unset)"));
        CaseEnvironment env({{"HOME", home}});
        EXPECT_EQ(platform::HomeDir(), passwordHome);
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
    for (const auto& configHome : {kUnset, std::optional<std::string>("relative/config")})
    {
        SCOPED_TRACE(configHome.value_or("(unset)"));
        CaseEnvironment env({{"HOME", home}, {"XDG_CONFIG_HOME", configHome}});
        EXPECT_EQ(platform::DesktopDir(), home + "/Bureau");
    }
}
