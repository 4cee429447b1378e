// ferrule-install: its command line, its progress output, and the real tool on small media in a
// sandbox: the refusals with their exit statuses, a complete installation, a dry run, the JSON
// object, the licence, and that it needs no display library.
#include "install/install_options.h"
#include "install/install_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostile_config.h"
#include "test_support.h"

using test_support::Exists;
using test_support::ReadFile;
using test_support::RunAndCapture;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
const std::string kTool = std::string(FERRULE_BINARY_DIR) + "/ferrule-install";

TEST(InstallOptions, ReadsEachOptionAndRefusesMistakes)
{
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        std::string error; // empty: accepted
    } cases[] = {
        {"all options",
         {"--medium", "/m", "--destination=/d", "--desktop-shortcut", "--launch", "--accept-license",
          "--dry-run", "--json", "--quiet"},
         ""},
        {"only the licence", {"--show-license"}, ""},
        {"help with anything", {"--help", "--bogus"}, "unknown option '--bogus'"},
        {"no destination", {"--accept-license"}, "--destination is missing"},
        {"unknown option", {"--destination", "/d", "--silent"}, "unknown option '--silent'"},
        {"a stray argument", {"--destination", "/d", "now"}, "unexpected argument 'now'"},
        {"a value cut off", {"--destination"}, "--destination needs a folder after it"},
        {"given twice", {"--destination", "/a", "--destination", "/b"}, "--destination is given twice"},
        {"a flag given twice", {"--destination", "/d", "--json", "--json"}, "--json is given twice"},
        {"a flag with a value", {"--destination", "/d", "--launch=yes"}, "--launch takes no value"},
        {"both licence options",
         {"--destination", "/d", "--accept-license", "--show-license"},
         "--accept-license and --show-license exclude each other"},
        {"an empty medium", {"--medium=", "--destination", "/d"}, "--medium needs a folder"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ParsedOptions parsed = ParseInstallOptions(c.arguments);
        EXPECT_EQ(parsed.error, c.error);
    }
    const InstallOptions all = ParseInstallOptions(cases[0].arguments).options;
    EXPECT_EQ(all.medium, "/m");
    EXPECT_EQ(all.destination, "/d");
    EXPECT_TRUE(all.desktopShortcut && all.launch && all.acceptLicense && all.dryRun && all.json &&
                all.quiet);
    EXPECT_FALSE(all.showLicense || all.help);
}

// The lines of a copy that is not on a terminal: one for each tenth of the bytes reached, the
// newest only when a large file passes several; nothing at all when silent.
TEST(InstallProgress, PrintsOneLineForEachTenthReached)
{
    TreeListing listing;
    for (int i = 0; i < 20; ++i)
        listing.files.push_back({"small/" + std::to_string(i), "", 10, 0, 0, true});
    listing.files.push_back({"pipe", "not a regular file", 0, 0, 0, false});
    listing.files.push_back({"large", "", 200, 0, 0, true});

    for (const auto style : {ProgressPrinter::Style::Lines, ProgressPrinter::Style::Silent})
    {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ProgressPrinter progress(listing, style, out);
        for (std::size_t i = 0; i < listing.files.size(); ++i)
            progress.OnFileStarting(i, listing.files.size());
        progress.Finish(listing.files.size());
        std::rewind(out);
        std::string text;
        for (int c; (c = std::fgetc(out)) != EOF;)
            text += static_cast<char>(c);
        std::fclose(out);
        if (style == ProgressPrinter::Style::Silent)
        {
            EXPECT_EQ(text, "");
            continue;
        }
        // 400 bytes: the small files reach a tenth every 4 files; the large one carries the copy from
        // 50 % to the end.
        EXPECT_EQ(text, "ferrule-install: 10% (4 of 22 files, 0.0 MB of 0.0 MB)\n"
                        "ferrule-install: 20% (8 of 22 files, 0.0 MB of 0.0 MB)\n"
                        "ferrule-install: 30% (12 of 22 files, 0.0 MB of 0.0 MB)\n"
                        "ferrule-install: 40% (16 of 22 files, 0.0 MB of 0.0 MB)\n"
                        "ferrule-install: 50% (20 of 22 files, 0.0 MB of 0.0 MB)\n"
                        "ferrule-install: 100% (22 of 22 files, 0.0 MB of 0.0 MB)\n");
    }
}

// A large file moves the lines while its bytes are written, also when the files after it have
// started (a copy on several threads starts them while it is written).
TEST(InstallProgress, ALargeFileMovesTheLinesWhileItsBytesAreWritten)
{
    constexpr std::uint64_t kMiB = 1024 * 1024;
    TreeListing listing;
    listing.files.push_back({"a", "", kMiB, 0, 0, true});
    listing.files.push_back({"large", "", 40 * kMiB, 0, 0, true});
    listing.files.push_back({"b", "", kMiB, 0, 0, true});
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ProgressPrinter progress(listing, ProgressPrinter::Style::Lines, out);
    for (std::size_t i = 0; i < listing.files.size(); ++i)
        progress.OnFileStarting(i, listing.files.size());
    progress.OnBytesWritten(0, kMiB);
    progress.OnBytesWritten(2, kMiB);
    for (std::uint64_t written = 4 * kMiB; written <= 40 * kMiB; written += 4 * kMiB)
        progress.OnBytesWritten(1, written);
    progress.Finish(listing.files.size());
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(out);
    // Of 42 MiB: the two small files and 4 MiB of the large one make a tenth; each 4 MiB more of it
    // about another.
    EXPECT_EQ(text, "ferrule-install: 10% (2 of 3 files, 5.2 MB of 44.0 MB)\n"
                    "ferrule-install: 20% (2 of 3 files, 9.4 MB of 44.0 MB)\n"
                    "ferrule-install: 30% (2 of 3 files, 13.6 MB of 44.0 MB)\n"
                    "ferrule-install: 40% (2 of 3 files, 17.8 MB of 44.0 MB)\n"
                    "ferrule-install: 50% (2 of 3 files, 22.0 MB of 44.0 MB)\n"
                    "ferrule-install: 60% (2 of 3 files, 30.4 MB of 44.0 MB)\n"
                    "ferrule-install: 70% (2 of 3 files, 34.6 MB of 44.0 MB)\n"
                    "ferrule-install: 80% (2 of 3 files, 38.8 MB of 44.0 MB)\n"
                    "ferrule-install: 90% (2 of 3 files, 43.0 MB of 44.0 MB)\n"
                    "ferrule-install: 100% (3 of 3 files, 44.0 MB of 44.0 MB)\n");
}

// A sandbox for the real tool: a medium, a home and menus of its own, and the environment that
// points the tool at them, so that nothing outside is touched (as root too).
class ToolSandbox
{
public:
    ToolSandbox()
    {
        WriteFile(m_root / "medium/config.dtd",
                  "<!ELEMENT config ANY>\n"
                  "<!ELEMENT Caption (#PCDATA)>\n<!ELEMENT AppName (#PCDATA)>\n"
                  "<!ELEMENT EXEPath (#PCDATA)>\n<!ELEMENT ShortcutPath (#PCDATA)>\n"
                  "<!ELEMENT LicenseText (#PCDATA)>\n"
                  "<!ELEMENT AllowDesktopShortcut (#PCDATA)>\n");
        SetKeys({});
        WriteFile(m_root / "medium/bin/demo", "#!/bin/sh\necho demo\n", 0644);
        WriteFile(m_root / "medium/uninstall", "#!/bin/sh\n", 0644);
        WriteFile(m_root / "medium/doc/readme.txt", "Read me.\n");
        WriteFile(m_root / "home/.keep", "");
    }

    /// Writes config.xml with the sample keys, each replaced or added by `keys` (an empty value
    /// leaves the key out).
    void SetKeys(const std::vector<std::pair<std::string, std::string>>& keys)
    {
        std::vector<std::pair<std::string, std::string>> all = {{"Caption", "Demo Setup"},
                                                                {"AppName", "Demo"},
                                                                {"EXEPath", "bin\\demo"},
                                                                {"ShortcutPath", "Vendor\\Demo"},
                                                                {"LicenseText", "Be nice.\nReally."}};
        for (const auto& [key, value] : keys)
        {
            bool replaced = false;
            for (auto& entry : all)
                if (entry.first == key)
                {
                    entry.second = value;
                    replaced = true;
                }
            if (!replaced)
                all.emplace_back(key, value);
        }
        std::string document = "<?xml version=\"1.0\"?>\n<!DOCTYPE config SYSTEM \"config.dtd\">\n<config>\n";
        for (const auto& [key, value] : all)
            if (!value.empty())
                document += "<" + key + ">" + value + "</" + key + ">\n";
        WriteFile(m_root / "medium/config.xml", document + "</config>\n");
    }

    std::string Path(const std::string& relative) const { return m_root / relative; }

    /// Runs the tool with `arguments` after --medium, in the sandbox's environment; `wrapper`
    /// (a tracer) goes in front of it all.
    test_support::ProcessOutput Run(const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& wrapper = {}) const
    {
        std::vector<std::string> argv = wrapper;
        argv.insert(argv.end(),
                    {"env", "-i", "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + Path("home"),
                     "XDG_DATA_HOME=" + Path("home/.local/share"), "XDG_CONFIG_HOME=" + Path("home/.config"),
                     "XDG_DATA_DIRS=" + Path("system"), "XDG_CONFIG_DIRS=" + Path("system-config"), kTool,
                     "--medium", Path("medium")});
        // A sanitizer build's settings (its suppressions of the parser library's own leaks) reach
        // the tool; they say nothing about the sandbox. Under a tracer the leak check is off:
        // LeakSanitizer cannot work under ptrace, and ends the process with a failure.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                argv.insert(
                    argv.end() - 3,
                    std::string(name) + "=" + value +
                        (wrapper.empty() || std::string(name) != "ASAN_OPTIONS" ? "" : ":detect_leaks=0"));
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunAndCapture(argv);
    }

    /// Every path below the sandbox but the medium and the home's placeholder, relative to it.
    std::vector<std::string> Made() const
    {
        const auto listed = RunAndCapture({"find", m_root.Path(), "-mindepth", "1", "-not", "-path",
                                           Path("medium") + "*", "-not", "-path", Path("home/.keep")});
        std::vector<std::string> made;
        std::size_t start = 0;
        while (start < listed.output.size())
        {
            const std::size_t end = listed.output.find('\n', start);
            const std::string line = listed.output.substr(start, end - start);
            if (line != Path("home"))
                made.push_back(line.substr(m_root.Path().size() + 1));
            start = end + 1;
        }
        return made;
    }

private:
    TempFolder m_root;
};
} // namespace

TEST(InstallCommand, RefusalsMakeNothingAndSayWhy)
{
    const struct
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> keys;
        std::vector<std::string> arguments; // after --medium MEDIUM
        int status;
        std::string message;
    } cases[] = {
        {"licence not accepted",
         {},
         {"--destination", "@/programs"},
         2,
         "ferrule-install: the licence has not been accepted, so nothing is installed."},
        {"an unknown option",
         {},
         {"--destination", "@/programs", "--accept-license", "--yes"},
         2,
         "ferrule-install: unknown option '--yes'"},
        {"a switch that is not offered",
         {},
         {"--destination", "@/programs", "--accept-license", "--launch"},
         2,
         "ferrule-install: --launch is not offered by this medium (AllowLaunchOnInstalled is not on in "
         "config.xml)"},
        {"a switch offered only as 'yes'",
         {{"AllowDesktopShortcut", "yes"}},
         {"--destination", "@/programs", "--accept-license", "--desktop-shortcut"},
         2,
         "ferrule-install: --desktop-shortcut is not offered by this medium"},
        {"an empty destination",
         {},
         {"--destination", "", "--accept-license"},
         2,
         "ferrule-install: not a valid destination: '' (an absolute folder path is needed)"},
        {"a relative destination",
         {},
         {"--destination", "programs", "--accept-license"},
         2,
         "ferrule-install: not a valid destination: 'programs'"},
        {"'..' in AppName",
         {{"AppName", ".."}},
         {"--destination", "@/programs", "--accept-license"},
         2,
         "ferrule-install: the installation cannot start. "},
        // Names that would make an installation that does not work: refused by the wizard's rule,
        // before the missing destination is made.
        {"no AppName",
         {{"AppName", ""}},
         {"--destination", "@/programs", "--accept-license"},
         2,
         "ferrule-install: the installation cannot start. AppName is empty: the files are copied straight "
         "into "
         "the chosen folder, and the menu entry has no name\n"},
        {"no EXEPath",
         {{"EXEPath", ""}},
         {"--destination", "@/programs", "--accept-license", "--dry-run"},
         2,
         "ferrule-install: the installation cannot start. EXEPath is empty: the menu entries and \"Launch "
         "after "
         "installed?\" have no program to start\n"},
        {"a program that the medium does not hold",
         {{"EXEPath", "bin\\nothere"}},
         {"--destination", "@/programs", "--accept-license"},
         2,
         "ferrule-install: the installation cannot start. EXEPath 'bin\\nothere' is not on the medium: it "
         "holds "
         "no such file\n"},
        {"an absolute program",
         {{"EXEPath", "/usr/bin/id"}},
         {"--destination", "@", "--accept-license"},
         2,
         "ferrule-install: the installation cannot start. EXEPath '/usr/bin/id' is not on the medium: it "
         "holds no "
         "such file\n"},
        {"the program in another case",
         {{"EXEPath", "Bin\\Demo"}},
         {"--destination", "@/programs", "--accept-license"},
         2,
         "ferrule-install: the installation cannot start. EXEPath 'Bin\\Demo' is not on the medium, which "
         "holds "
         "bin/demo: names are case-sensitive here, so the letters' case must be the same\n"},
        {"a destination below a file",
         {},
         {"--destination", "@/file.txt/programs", "--accept-license"},
         2,
         "ferrule-install: cannot make the destination @/file.txt/programs: Not a directory"},
        {"a broken config.xml",
         {{"Bogus", "x"}},
         {"--destination", "@/programs", "--accept-license"},
         255,
         "ferrule-install: cannot load @/medium/config.xml: nothing is installed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToolSandbox sandbox;
        WriteFile(sandbox.Path("file.txt"), "a file\n");
        sandbox.SetKeys(c.keys);
        auto placed = [&sandbox](std::string text)
        {
            for (std::size_t at; (at = text.find('@')) != std::string::npos;)
                text.replace(at, 1, sandbox.Path("").substr(0, sandbox.Path("").size() - 1));
            return text;
        };
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(placed(argument));
        const auto result = sandbox.Run(arguments);
        EXPECT_EQ(result.exitStatus, c.status) << result.output;
        EXPECT_NE(result.output.find(placed(c.message)), std::string::npos) << result.output;
        EXPECT_EQ(sandbox.Made(), std::vector<std::string>{"file.txt"});
    }
}

// A medium without an uninstaller, or with its name cut to 8.3 by a plain ISO 9660 image: the
// installation has no Uninstall entry, which would lead nowhere, and the summary says so.
TEST(InstallCommand, WithoutAnUninstallerTheSummarySaysSo)
{
    for (const char* left : {"", "uninstal"})
    {
        SCOPED_TRACE(*left ? left : "none");
        ToolSandbox sandbox;
        const std::string medium = sandbox.Path("medium");
        if (*left)
            ASSERT_EQ(::rename((medium + "/uninstall").c_str(), (medium + "/" + left).c_str()), 0);
        else
            ASSERT_EQ(::unlink((medium + "/uninstall").c_str()), 0);
        const auto dry =
            sandbox.Run({"--destination", sandbox.Path("programs"), "--accept-license", "--dry-run"});
        EXPECT_EQ(dry.exitStatus, 0) << dry.output;
        EXPECT_NE(dry.output.find(
                      "The installation would have no uninstaller: the medium holds no \"uninstall\".\n"),
                  std::string::npos)
            << dry.output;
        EXPECT_EQ(dry.output.find("Uninstall.desktop"), std::string::npos) << dry.output;

        const auto result = sandbox.Run({"--destination", sandbox.Path("programs"), "--accept-license"});
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_NE(
            result.output.find("This installation has no uninstaller: the medium holds no program named "
                               "\"uninstall\" at its top, so no Uninstall entry was written. To remove the "
                               "program, delete " +
                               sandbox.Path("programs/Demo") + " and its menu entries by hand.\n"),
            std::string::npos)
            << result.output;
        EXPECT_TRUE(Exists(sandbox.Path("home/.local/share/applications/Vendor/Demo/Demo.desktop")));
        EXPECT_FALSE(Exists(sandbox.Path("home/.local/share/applications/Vendor/Demo/Uninstall.desktop")));
    }
}

TEST(InstallCommand, ABrokenConfigurationGivesTheLoadersLine)
{
    ToolSandbox sandbox;
    sandbox.SetKeys({{"Bogus", "x"}});
    const auto result = sandbox.Run({"--destination", sandbox.Path("programs"), "--accept-license"});
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_NE(result.output.find("config.xml:10:8: no declaration found for element 'Bogus'\n"),
              std::string::npos)
        << result.output;
}

TEST(InstallCommand, DocumentsPastTheLoadersLimitsAreRefused)
{
    const std::string head = "<?xml version=\"1.0\"?>\n<!DOCTYPE config SYSTEM \"config.dtd\" [\n"
                             "<!ENTITY big \"" +
                             std::string(64 << 10, 'x') + "\">\n]>\n<config>\n";
    const std::string keys = "<AppName>Demo</AppName><EXEPath>bin\\demo</EXEPath>\n</config>\n";
    std::string references, nested;
    for (int i = 0; i < 65; ++i)
        references += "&big;";
    for (int i = 0; i < 300; ++i)
        nested = "<Nest>" + nested + "</Nest>";
    const struct
    {
        const char* name;
        std::string document;
        std::string place; ///< what the loader's line begins with
        std::string reason;
    } cases[] = {
        {"config.xml larger than the limit", head + keys + "<!--" + std::string(4 << 20, 'x') + "-->\n",
         "config.xml: ", "larger than the limit of 4 MiB for config.xml and each file it reads ("},
        {"entities that expand past the limit", head + "<LicenseText>" + references + "</LicenseText>" + keys,
         "config.xml:6:", "entities expand to more than the limit of 4 MiB of text in all"},
        {"elements nested past the limit", head + nested + keys,
         "config.xml:6:", "elements are nested deeper than the limit of 256 levels"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ToolSandbox sandbox;
        // An element that may hold itself, so that the depth is the document's only fault.
        WriteFile(sandbox.Path("medium/config.dtd"),
                  *ReadFile(sandbox.Path("medium/config.dtd")) + "<!ELEMENT Nest ANY>\n");
        WriteFile(sandbox.Path("medium/config.xml"), c.document);
        const auto result =
            sandbox.Run({"--destination", sandbox.Path("programs"), "--accept-license", "--dry-run"});
        EXPECT_EQ(result.exitStatus, 255) << result.output.substr(0, 2000);
        const std::size_t line = result.output.find(c.place);
        ASSERT_NE(line, std::string::npos) << result.output.substr(0, 2000);
        EXPECT_NE(result.output.substr(line, result.output.find('\n', line) - line).find(c.reason),
                  std::string::npos)
            << result.output.substr(0, 2000);
        EXPECT_NE(result.output.find("ferrule-install: cannot load " + sandbox.Path("medium/config.xml") +
                                     ": nothing is installed"),
                  std::string::npos)
            << result.output.substr(0, 2000);
        EXPECT_TRUE(sandbox.Made().empty());
    }
}

TEST(InstallCommand, NoRoomIsRefusedBeforeTheDestinationIsMade)
{
    ToolSandbox sandbox;
    // A sparse file counts whole: 8 TiB is more than this file system has.
    if (!test_support::WriteSparseFile(sandbox.Path("medium/huge.img"), std::uint64_t{8} << 40))
        GTEST_SKIP() << "this file system does not take a sparse file of 8 TiB";
    const auto result = sandbox.Run({"--destination", sandbox.Path("new/programs"), "--accept-license"});
    EXPECT_EQ(result.exitStatus, 2) << result.output;
    EXPECT_NE(result.output.find("ferrule-install: Not enough free space in " + sandbox.Path("new/programs") +
                                 ": "),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(sandbox.Made().empty());
}

TEST(InstallCommand, InstallsLikeTheWizardAndReportsItInJson)
{
    ToolSandbox sandbox;
    sandbox.SetKeys({{"AllowDesktopShortcut", "TRUE"}});
    const auto result = sandbox.Run(
        {"--destination", sandbox.Path("new/programs"), "--accept-license", "--desktop-shortcut", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string target = sandbox.Path("new/programs/Demo");
    EXPECT_EQ(access((target + "/bin/demo").c_str(), X_OK), 0) << "the program is not executable";
    EXPECT_EQ(access((target + "/uninstall").c_str(), X_OK), 0) << "the uninstaller is not executable";
    EXPECT_EQ(ReadFile(target + "/doc/readme.txt"), "Read me.\n");
    EXPECT_TRUE(Exists(sandbox.Path("home/.local/share/applications/Vendor/Demo/Demo.desktop")));
    EXPECT_TRUE(Exists(sandbox.Path("home/Desktop/Demo.desktop")));

    // The record keeps the levels of the destination that were made, as after the wizard's question.
    const auto record = ReadFile(target + "/.ferrule-manifest");
    ASSERT_TRUE(record);
    EXPECT_NE(record->find("outer-folder " + sandbox.Path("new/programs") + "\n"), std::string::npos)
        << *record;
    EXPECT_NE(record->find("outer-folder " + sandbox.Path("new") + "\n"), std::string::npos) << *record;
    EXPECT_NE(record->find("target-created\n"), std::string::npos) << *record;

    // JSON, read back by Python's parser: the target, the files and the entries.
    const std::string json = result.output.substr(result.output.rfind("\n{") + 1);
    WriteFile(sandbox.Path("out.json"), json);
    const auto parsed = RunAndCapture(
        {"/usr/bin/python3", "-c",
         "import json,sys; o=json.load(open(sys.argv[1])); "
         "print(o['complete'], o['target'], sorted(o['files']), len(o['entries']), o['failures']); "
         "print('\\n'.join(o['menuFiles']))",
         sandbox.Path("out.json")});
    // The program, the desktop and the uninstall entries; root also writes the system menu's two.
    const std::string entries = geteuid() == 0 ? "5" : "3";
    // The submenu Vendor > Demo: its two menu folder entries and the merge file, for each menu.
    std::string menuFiles =
        sandbox.Path("home/.local/share/desktop-directories/ferrule-Vendor.directory\n") +
        sandbox.Path("home/.local/share/desktop-directories/ferrule-Vendor-Demo.directory\n") +
        sandbox.Path("home/.config/menus/applications-merged/ferrule-Vendor-Demo-Demo.menu\n");
    if (geteuid() == 0)
        menuFiles += sandbox.Path("system/desktop-directories/ferrule-Vendor.directory\n") +
                     sandbox.Path("system/desktop-directories/ferrule-Vendor-Demo.directory\n") +
                     sandbox.Path("system-config/menus/applications-merged/ferrule-Vendor-Demo-Demo.menu\n");
    EXPECT_EQ(parsed.output, "True " + target +
                                 "/ ['bin/demo', 'config.dtd', 'config.xml', 'doc/readme.txt', " +
                                 "'uninstall'] " + entries + " []\n" + menuFiles);

    // The time of each step, in the order the steps ran, each a number of seconds.
    const auto phases =
        RunAndCapture({"/usr/bin/python3", "-c",
                       "import json,sys; p=json.load(open(sys.argv[1]))['phases']; "
                       "print(list(p), all(isinstance(v, float) and 0 <= v < 60 for v in p.values()))",
                       sandbox.Path("out.json")});
    EXPECT_EQ(phases.output, "['listing', 'estimate', 'copy', 'entries', 'record'] True\n") << json;
}

// The medium is walked once, also when the destination has to be made first: its folder is opened
// by its path once for the listing (the copy opens it again, as "MEDIUM/").
TEST(InstallCommand, ListsTheMediumOnce)
{
    ToolSandbox sandbox;
    for (const char* destination : {"programs", "new/programs"})
    {
        SCOPED_TRACE(destination);
        const std::string log =
            sandbox.Path(std::string("trace-") + (destination[0] == 'n' ? "new" : "there"));
        if (destination[0] == 'p')
        {
            ASSERT_EQ(::mkdir(sandbox.Path("programs").c_str(), 0755), 0);
        }
        const auto result = sandbox.Run({"--destination", sandbox.Path(destination), "--accept-license"},
                                        {"strace", "-f", "-qq", "-e", "trace=open,openat", "-o", log});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        const auto trace = ReadFile(log);
        ASSERT_TRUE(trace);
        // The medium's folder is opened by its path to be read twice: once by the loader (config.xml
        // and its grammar are read relative to it) and once by the listing. A second listing would
        // open it a third time. (Its first opening, O_PATH, only tells whether it can be entered.)
        const std::string opened = "\"" + sandbox.Path("medium") + "\", O_RDONLY|O_CLOEXEC|O_DIRECTORY)";
        std::size_t readings = 0;
        for (std::size_t at = trace->find(opened); at != std::string::npos; at = trace->find(opened, at + 1))
            ++readings;
        EXPECT_EQ(readings, 2u) << *trace;
    }
}

TEST(InstallCommand, ADryRunListsEverythingAndMakesNothing)
{
    ToolSandbox sandbox;
    ASSERT_EQ(::mkfifo(sandbox.Path("medium/pipe").c_str(), 0644), 0);
    const auto result = sandbox.Run({"--destination", sandbox.Path("new"), "--accept-license", "--dry-run"});
    EXPECT_EQ(result.exitStatus, 1) << "a file that cannot be copied: " << result.output;
    for (const std::string& expected :
         {"Would install Demo into " + sandbox.Path("new/Demo") + " (making " + sandbox.Path("new") + "):",
          std::string("  bin/demo\n"), std::string("  doc/readme.txt\n"),
          sandbox.Path("home/.local/share/applications/Vendor/Demo/Uninstall.desktop"),
          "Submenu files:\n  " +
              sandbox.Path("home/.local/share/desktop-directories/ferrule-Vendor.directory"),
          sandbox.Path("home/.config/menus/applications-merged/ferrule-Vendor-Demo-Demo.menu"),
          sandbox.Path("medium/pipe") + ": ", std::string("5 files, ")})
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    EXPECT_TRUE(sandbox.Made().empty());
}

TEST(InstallCommand, ShowsTheLicenceAndNeedsNoDisplayLibrary)
{
    ToolSandbox sandbox;
    const auto shown = sandbox.Run({"--show-license"});
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.output, "Be nice.\nReally.\n");

    const auto libraries = RunAndCapture({"ldd", kTool});
    EXPECT_EQ(libraries.exitStatus, 0) << libraries.output;
    for (const char* library : {"libgtk", "libgdk", "libX11", "libwayland", "libwx_gtk"})
        EXPECT_EQ(libraries.output.find(library), std::string::npos) << library << " in\n"
                                                                     << libraries.output;
}

// Each tool says its name and the project's version, and nothing else; the checker's JSON names it.
TEST(Tools, PrintTheProjectVersion)
{
    for (const char* tool : {"ferrule-check", "ferrule-install", "ferrule-uninstall"})
    {
        SCOPED_TRACE(tool);
        const auto result = RunAndCapture({std::string(FERRULE_BINARY_DIR) + "/" + tool, "--version"});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.output, std::string(tool) + " " + FERRULE_VERSION + "\n");
    }
    ToolSandbox sandbox;
    const auto checked =
        RunAndCapture({std::string(FERRULE_BINARY_DIR) + "/ferrule-check", "--json", sandbox.Path("medium")});
    EXPECT_EQ(checked.output.rfind(std::string("{\"version\":\"") + FERRULE_VERSION + "\",", 0), 0)
        << checked.output;
}

// The hostile documents through ferrule-install: the development build, and the portable build
// that a medium carries (with FERRULE_PORTABLE_DIR, as make test sets it), whose Xerces-C has no
// network code at all. Each refuses the document, connects nowhere and opens nothing outside.
TEST(InstallCommand, NothingOutsideTheMediumIsReadNorFetched)
{
    std::vector<std::string> tools = {kTool};
    const char* portable = std::getenv("FERRULE_PORTABLE_DIR");
    if (portable != nullptr && *portable != '\0')
        tools.push_back(std::string(portable) + "/ferrule-install");
    hostile_config::RecordingListener listener;
    for (const std::string& tool : tools)
        for (const hostile_config::HostileCase& c : hostile_config::HostileCases())
        {
            SCOPED_TRACE(tool + ": " + c.name);
            const std::size_t before = listener.Connections().size();
            hostile_config::HostileMedium medium(c, listener);
            const auto result =
                RunAndCapture({"timeout", "20", tool, "--medium", medium.Medium(), "--show-license"});
            EXPECT_EQ(result.exitStatus, 255) << result.output;
            const std::string firstLine = result.output.substr(0, result.output.find('\n'));
            std::string why;
            EXPECT_TRUE(medium.IsRefusal(firstLine, "", &why)) << why << "\n" << result.output;
            EXPECT_EQ(result.output.find(hostile_config::kSecret), std::string::npos) << result.output;
            const std::vector<std::string> connections = listener.Connections();
            EXPECT_EQ(connections.size(), before) << (connections.empty() ? "" : connections.back());
            EXPECT_EQ(medium.OutsideOpened(), "") << "opened outside the medium";
        }
}
