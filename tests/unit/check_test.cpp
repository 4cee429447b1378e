// The medium checker, run as authors run it: build/ferrule-check on small media, one fault each,
// in text and in JSON, and against the installer's own loader for the documents it refuses.
#include "check/key_checks.h"
#include "check/check_report.h"
#include "check/medium_check.h"
#include "config/xml_config.h"
#include "engine/tree_copy.h"
#include "hostile_config.h"
#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using test_support::RunAndCapture;
using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// This is the checker program in the build tree, run as a separate process by every text and JSON
// case.
const std::string kChecker = std::string(FERRULE_BINARY_DIR) + "/ferrule-check";
// canonical resolves the links in the build folder's path at start-up. The checker prints link
// targets in resolved form, so the "folder link out of the medium" case compares against this
// resolved form.
const std::string kBuildFolder = std::filesystem::canonical(FERRULE_BINARY_DIR).string();
// The example medium in the source tree supplies the real grammar, the schema and a valid side
// image for every medium made here.
const std::string kExample = std::string(FERRULE_SOURCE_DIR) + "/examples/medium";

// A grammar that lets keys hold elements and entity references, and knows a few non-keys.
const char* const kLooseDtd = R"(<!ELEMENT config ANY>
<!ELEMENT Caption ANY> <!ELEMENT WelcomeText ANY> <!ELEMENT RunFromCD ANY> <!ELEMENT EXEPath ANY>
<!ELEMENT AppName ANY> <!ELEMENT ShortcutPath ANY> <!ELEMENT LaunchScript ANY>
<!ELEMENT Group ANY> <!ELEMENT Captoin ANY> <!ELEMENT Frobnicate ANY> <!ELEMENT b ANY>
<!ENTITY vendor "ACME">
)";

// The keys of the sound medium, one a line: config.xml's lines 4 to 8.
const std::vector<std::pair<std::string, std::string>> kKeys = {
    {"Caption", "  <Caption>Hello Setup</Caption>"},
    {"RunFromCD", "  <RunFromCD>true</RunFromCD>"},
    {"EXEPath", "  <EXEPath>bin\\hello</EXEPath>"},
    {"AppName", "  <AppName>Hello</AppName>"},
    {"ShortcutPath", "  <ShortcutPath>Examples\\Hello</ShortcutPath>"},
};

struct Change
{
    std::string key;  ///< the key whose line is replaced, keeping the numbering; empty: none
    std::string line; ///< its new line (empty: the key is gone)
    // Each extra line must end with its own "\n", because ConfigText adds the closing tag right
    // after this text.
    std::string extra = ""; ///< lines after line 8, from line 9 on
    bool loose = false;     ///< the grammar is kLooseDtd
};

std::string ConfigText(const Change& change)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // `loose` only switches the DOCTYPE to loose.dtd. Both grammars are always written to the
    // medium, so either one can be named.
    text += std::string("<!DOCTYPE config SYSTEM \"") + (change.loose ? "loose.dtd" : "config.dtd") + "\">\n<config>\n";
    for (const auto& [key, line] : kKeys)
        text += (key == change.key ? change.line : line) + "\n";
    return text + change.extra + "</config>\n";
}

// A medium that passes: config.xml, both grammars, the side image, the program, the uninstaller
// and a licence.
void MakeMedium(const TempFolder& medium, const Change& change = {})
{
    // The medium holds seven regular files, which is the "7 files" that the sound-medium test
    // expects. The cases plant their faults only after this.
    WriteFile(medium / "config.xml", ConfigText(change));
    // ReadFile's result is dereferenced without a check, so the example medium must be present in
    // the source tree.
    WriteFile(medium / "config.dtd", *test_support::ReadFile(kExample + "/config.dtd"));
    WriteFile(medium / "loose.dtd", kLooseDtd);
    WriteFile(medium / "installer.jpg", *test_support::ReadFile(kExample + "/installer.jpg"));
    // The program is a "#!" script with an execute bit, so the EXEPath checks pass on the sound
    // medium.
    WriteFile(medium / "bin/hello", "#!/bin/sh\necho hello\n", 0755);
    WriteFile(medium / "uninstall", "#!/bin/sh\necho uninstall\n", 0755);
    WriteFile(medium / "LICENSE.txt", "Free to use.\n");
}

// One expected finding, turned into the line the checker prints in text mode.
struct Expected
{
    const char* severity;
    std::string file;
    unsigned line; ///< 0: no place
    unsigned column;
    std::string message;

    // A place is printed only as far as it is known. For example, {"warning","config.xml",5,14,m}
    // gives "config.xml:5:14: warning: m", {"error","uninstall",0,0,m} gives "uninstall: error:
    // m", and {"note","",0,0,m} gives "note: m".
    std::string Text() const
    {
        std::string place = file.empty() ? "" : file + ":";
        if (line > 0)
            place += std::to_string(line) + ":" + std::to_string(column) + ":";
        return (place.empty() ? "" : place + " ") + severity + ": " + message;
    }
};

// The finding lines of the checker's text output: all but the summary line.
std::vector<std::string> FindingLines(const std::string& output)
{
    // The summary line starts with the checker's name followed by ": ". Every other line is a
    // finding, so a finding must never start that way.
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ferrule-check: ", 0) != 0)
            lines.push_back(line);
    return lines;
}

// JSON outputs read back by Python's own parser and printed in the text form, each finding a line,
// then "status=N": so the JSON is checked to be valid and to say what the text says. One Python
// run reads the outputs of a whole table, for Python takes a third of a second to start.
class JsonReadBack
{
public:
    // The three vectors grow together: file i holds the JSON of case m_names[i], and m_expected[i]
    // holds its lines. The file names report0.json, report1.json and so on follow from the count
    // so far.
    void Add(const std::string& name, const std::string& json, std::vector<std::string> expected)
    {
        m_names.push_back(name);
        m_files.push_back(m_scratch / ("report" + std::to_string(m_files.size()) + ".json"));
        WriteFile(m_files.back(), json);
        m_expected.push_back(std::move(expected));
    }

    // The checks run here, after the whole table has been added, so JSON mismatches are reported
    // after all the text checks. The scratch folder is still there while this body runs, because
    // members are destroyed only after it.
    ~JsonReadBack()
    {
        // The script prints "--- " and the file name as a header, then each finding built the same
        // way as Expected::Text, then the status. A missing key or invalid JSON makes Python fail,
        // which the exit status check catches.
        const char* const kScript =
            "import json, sys\n"
            "for name in sys.argv[1:]:\n"
            "    print('--- ' + name)\n"
            "    d = json.load(open(name, encoding='utf-8'))\n"
            "    for f in d['findings']:\n"
            "        place = f['file'] + ':' if f['file'] else ''\n"
            "        if 'line' in f: place += '%d:%d:' % (f['line'], f['column'])\n"
            "        print((place + ' ' if place else '') + f['severity'] + ': ' + f['message'])\n"
            "    print('status=%d' % d['status'])\n";
        // All the report files go to a single Python run, in the same order in which they were
        // added.
        std::vector<std::string> argv = {"python3", "-c", kScript};
        argv.insert(argv.end(), m_files.begin(), m_files.end());
        const auto result = RunAndCapture(argv);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        std::vector<std::vector<std::string>> read;
        std::istringstream in(result.output);
        // Each header starts a new group of lines, and lines that come before the first header are
        // dropped.
        for (std::string line; std::getline(in, line);)
        {
            if (line.rfind("--- ", 0) == 0)
                read.emplace_back();
            else if (!read.empty())
                read.back().push_back(line);
        }
        // If Python stopped partway, fewer groups come back than were added; this check reports
        // that. The loop below then compares only the pairs that both sides have.
        EXPECT_EQ(read.size(), m_expected.size()) << result.output;
        for (std::size_t i = 0; i < read.size() && i < m_expected.size(); ++i)
            EXPECT_EQ(read[i], m_expected[i]) << m_names[i];
    }

private:
    // The scratch folder owns the report files and is removed when the object is destroyed.
    TempFolder m_scratch;
    std::vector<std::string> m_names, m_files;
    std::vector<std::vector<std::string>> m_expected;
};

// One row of a table. Across the tables, the expected status is 0 when there are no findings or
// only notes, 1 when a warning is the worst finding, and 2 when there is any error.
struct Case
{
    const char* name;
    Change change;
    std::function<void(const TempFolder&)> setup; ///< further faults planted on the medium
    std::vector<Expected> findings;
    int status;
};

// The checker is run without a folder argument, with the medium given to RunAndCapture instead.
// The findings therefore name files without a folder prefix, matching Expected.file (CommandLine
// shows that a named folder adds a prefix).
void CheckCase(const Case& c, JsonReadBack& json)
{
    SCOPED_TRACE(c.name);
    TempFolder medium;
    MakeMedium(medium, c.change);
    if (c.setup)
        c.setup(medium);

    const auto text = RunAndCapture({kChecker}, medium.Path());
    std::vector<std::string> expected;
    for (const Expected& finding : c.findings)
        expected.push_back(finding.Text());
    // The findings are compared as a whole list, so a finding that is missing, extra or out of
    // order each fails the case.
    EXPECT_EQ(FindingLines(text.output), expected) << text.output;
    EXPECT_EQ(text.exitStatus, c.status) << text.output;

    const auto asJson = RunAndCapture({kChecker, "--json"}, medium.Path());
    // The JSON run must give the same exit status as the text run.
    EXPECT_EQ(asJson.exitStatus, c.status) << c.name;
    // The status line is added last because the read-back script prints it after the findings.
    expected.push_back("status=" + std::to_string(c.status));
    // The JSON itself is checked only later, when `json` is destroyed.
    json.Add(c.name, asJson.output, expected);
}

// Checks every case of a table, the JSON outputs last.
void CheckCases(const std::vector<Case>& cases)
{
    // `json` is destroyed when CheckCases returns, so one Python run checks the JSON of every case
    // in the table.
    JsonReadBack json;
    for (const Case& c : cases)
        CheckCase(c, json);
}

// filesystem::remove deletes a file, a link or an empty folder and returns false if there is
// nothing to delete. A folder with contents makes it throw.
void Remove(const TempFolder& medium, const std::string& name)
{
    std::filesystem::remove(medium / name);
}

// This prefix marks the messages in which the checker passes on the installer's own refusal of a
// value.
const char* const kRefused = "the installer refuses this: ";
// This text follows "missing" or "is not a file" in the messages about the uninstaller.
const char* const kNoUninstaller = ": an installation from this medium has no uninstaller and no Uninstall menu entry";
} // namespace

// The expected byte count is the sum of the sizes of the regular files, found by a walk that does
// not follow links, and the sound medium holds no links.
TEST(MediumCheck, SoundMediumIsCleanAndCountsWhatIsInstalled)
{
    TempFolder medium;
    MakeMedium(medium);
    std::uintmax_t bytes = 0;
    for (const auto& file : std::filesystem::recursive_directory_iterator(medium.Path()))
        bytes += file.is_regular_file() ? file.file_size() : 0;

    // Here the medium is named on the command line; a sound medium gives no finding lines, only
    // the summary.
    const auto text = RunAndCapture({kChecker, medium.Path()});
    EXPECT_EQ(text.exitStatus, 0) << text.output;
    EXPECT_EQ(FindingLines(text.output), std::vector<std::string>{}) << text.output;
    EXPECT_NE(text.output.find("ferrule-check: 7 files, "), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("; 0 errors, 0 warnings\n"), std::string::npos) << text.output;

    const auto json = RunAndCapture({kChecker, "--json", medium.Path()});
    EXPECT_EQ(json.exitStatus, 0);
    // The JSON is compared as the exact characters "\"files\":7,\"bytes\":N,", so the checker must
    // print it without spaces.
    EXPECT_NE(json.output.find("\"files\":7,\"bytes\":" + std::to_string(bytes) + ","), std::string::npos)
        << json.output;
}

// Columns point at the first character of the value. For example, "  <RunFromCD>" is 13
// characters, so the value starts at column 14; "  <Caption>" is 11 characters, so column 12. A
// key that is missing has no place (0, 0). FALSE, 0 and True draw nothing, unlike 'yes', ' true'
// and 'on'.
TEST(MediumCheck, KeysAreReadAsTheInstallerReadsThem)
{
    CheckCases({
        {"switch 'yes'", {"RunFromCD", "  <RunFromCD>yes</RunFromCD>"}, {},
         {{"warning", "config.xml", 5, 14, "RunFromCD is off: 'yes' is not \"true\" or \"1\""}}, 1},
        {"switch with a leading blank", {"RunFromCD", "  <RunFromCD> true</RunFromCD>"}, {},
         {{"warning", "config.xml", 5, 14, "RunFromCD is off: ' true' is not \"true\" or \"1\""}}, 1},
        {"switch 'on'", {"", "", "  <AllowDesktopShortcut>on</AllowDesktopShortcut>\n"}, {},
         {{"warning", "config.xml", 9, 25, "AllowDesktopShortcut is off: 'on' is not \"true\" or \"1\""}}, 1},
        {"plainly off and on switches", {"RunFromCD", "  <RunFromCD>FALSE</RunFromCD>",
          "  <AllowDesktopShortcut>0</AllowDesktopShortcut>\n  <AllowLaunchOnInstalled>True</AllowLaunchOnInstalled>\n"},
         {}, {}, 0},
        {"empty EXEPath", {"EXEPath", "  <EXEPath></EXEPath>"}, {},
         {{"error", "config.xml", 6, 12,
           "EXEPath is empty: the menu entries and \"Launch after installed?\" have no program to start"}},
         2},
        {"missing AppName", {"AppName", ""}, {},
         {{"error", "config.xml", 0, 0,
           "AppName is missing: the files are copied straight into the chosen folder, and the menu entry has no "
           "name"}},
         2},
        {"missing Caption", {"Caption", ""}, {}, {{"warning", "config.xml", 0, 0, "Caption is missing: the wizard has no title"}}, 1},
        {"a key again", {"", "", "  <Caption>Other</Caption>\n"}, {},
         {{"warning", "config.xml", 9, 12, "Caption appears again; the installer reads only the first, on line 4"}}, 1},
        {"AppName with a separator", {"AppName", "  <AppName>a/b</AppName>"}, {},
         {{"error", "config.xml", 7, 12,
           std::string(kRefused) + "The application name \"a/b\" is not a plain folder name: it must not be \".\" or "
                                   "\"..\" nor hold \"/\"."}},
         2},
        {"ShortcutPath leading out", {"ShortcutPath", "  <ShortcutPath>..\\up</ShortcutPath>"}, {},
         {{"error", "config.xml", 8, 17,
           std::string(kRefused) + "The shortcut folder \"..\\up\" leads out of the menu folders: it must not hold "
                                   "a \"..\" level."}},
         2},
        {"AppName not portable", {"AppName", "  <AppName>Hel:lo</AppName>"}, {},
         {{"warning", "config.xml", 7, 12,
           "AppName 'Hel:lo' holds ':', which FAT, exFAT and NTFS do not allow; it names the installed folder"}},
         1},
        {"absolute ShortcutPath", {"ShortcutPath", "  <ShortcutPath>\\Hello</ShortcutPath>"}, {},
         {{"warning", "config.xml", 8, 17,
           "ShortcutPath '\\Hello' is absolute; the installer appends it all the same, below the menu folders"}},
         1},
        {"DefaultProgramPath leading out", {"", "", "  <DefaultProgramPath>..\\..\\.config</DefaultProgramPath>\n"}, {},
         {{"error", "config.xml", 9, 23,
           "the installer does not use this: The default destination folder \"..\\..\\.config\" leads out of the "
           "install base: it must not hold a \"..\" level. The wizard offers the install base instead."}},
         2},
        {"empty AppName", {"AppName", "  <AppName></AppName>"}, {},
         {{"error", "config.xml", 7, 12,
           "AppName is empty: the files are copied straight into the chosen folder, and the menu entry has no "
           "name"}},
         2},
        {"absolute DefaultProgramPath", {"", "", "  <DefaultProgramPath>C:\\Programs</DefaultProgramPath>\n"}, {},
         {{"warning", "config.xml", 9, 23,
           "DefaultProgramPath 'C:\\Programs' is absolute; the installer appends it all the same, below the install "
           "base"}},
         1},
    });
}

// Every row uses the loose grammar, because config.dtd would refuse child elements, entity
// references and unknown names before the keys are read. Columns are 16 since "  <WelcomeText>" is
// 15 characters. A line break read as a value is shown in escaped form in the message. A key
// inside a non-key element such as Group draws nothing.
TEST(MediumCheck, ValuesThatAreNotPlainTextAreShown)
{
    CheckCases({
        {"element first", {"", "", "  <WelcomeText><b>Hi</b> there</WelcomeText>\n", true}, {},
         {{"warning", "config.xml", 9, 16, "WelcomeText reads as empty: its first child is the element <b>"}}, 1},
        {"entity reference first", {"", "", "  <WelcomeText>&vendor; tool</WelcomeText>\n", true}, {},
         {{"warning", "config.xml", 9, 16, "WelcomeText reads as empty: its first child is the entity reference &vendor;"}},
         1},
        {"comment first", {"", "", "  <WelcomeText><!-- note -->Hi</WelcomeText>\n", true}, {},
         {{"warning", "config.xml", 9, 16,
           "WelcomeText reads as the text of a comment, ' note ': its first child is a comment"}},
         1},
        {"text cut by a comment", {"", "", "  <WelcomeText>Hi<!-- c --> there</WelcomeText>\n", true}, {},
         {{"warning", "config.xml", 9, 16, "WelcomeText is cut short at a comment: the installer reads only 'Hi'"}}, 1},
        {"line break, then CDATA", {"", "", "  <WelcomeText>\n<![CDATA[data]]></WelcomeText>\n", true}, {},
         {{"warning", "config.xml", 9, 16,
           "WelcomeText is cut short at a CDATA section: the installer reads only '\\x0A'"}},
         1},
        {"CDATA, then text", {"", "", "  <WelcomeText><![CDATA[Hi]]> there</WelcomeText>\n", true}, {},
         {{"warning", "config.xml", 9, 16,
           "WelcomeText is cut short at the end of its first CDATA section: the installer reads only 'Hi'"}},
         1},
        {"a trailing comment loses nothing", {"", "", "  <WelcomeText>Hi<!-- c --></WelcomeText>\n", true}, {}, {}, 0},
        {"a misspelt key", {"", "", "  <Captoin>x</Captoin>\n", true}, {},
         {{"warning", "config.xml", 9, 12, "Captoin is not a key that the installer reads; did you mean Caption?"}}, 1},
        {"an unknown name", {"", "", "  <Frobnicate>x</Frobnicate>\n", true}, {},
         {{"warning", "config.xml", 9, 15, "Frobnicate is not a key that the installer reads"}}, 1},
        {"a group of keys", {"", "", "  <Group><WelcomeText>Hi</WelcomeText></Group>\n", true}, {}, {}, 0},
    });
}

// The rows separate the program's kind from its execute bit. A file without "#!" is refused
// whatever its mode. A "#!/bin/sh" script needs no bit. Another interpreter without the bit, or an
// ELF without the bit, draws a warning only because Run from CD starts the program from the
// medium.
TEST(MediumCheck, TheFilesThatKeysNameMustServe)
{
    // `program` builds a setup that replaces bin/hello with the given contents and mode. The comma
    // operator runs the removal first, so WriteFile makes a new file with that mode.
    const auto program = [](const std::string& contents, mode_t mode)
    { return [=](const TempFolder& m) { Remove(m, "bin/hello"), WriteFile(m / "bin/hello", contents, mode); }; };
    // A real ELF binary is taken from the host's /bin/true rather than built, so the host must
    // have one.
    const std::string elf = *test_support::ReadFile("/bin/true");
    CheckCases({
        {"program missing", {}, [](const TempFolder& m) { Remove(m, "bin/hello"); },
         {{"error", "config.xml", 6, 12, "EXEPath 'bin\\hello' is not on the medium: it holds no such file"}}, 2},
        {"program absolute", {"EXEPath", "  <EXEPath>/usr/bin/id</EXEPath>"}, {},
         {{"error", "config.xml", 6, 12, "EXEPath '/usr/bin/id' is not on the medium: it holds no such file"}}, 2},
        {"program in another case", {"EXEPath", "  <EXEPath>Bin\\Hello</EXEPath>"}, {},
         {{"error", "config.xml", 6, 12,
           "EXEPath 'Bin\\Hello' is not on the medium, which holds bin/hello: names are case-sensitive here, so the "
           "letters' case must be the same"}},
         2},
        {"program is a folder", {"EXEPath", "  <EXEPath>bin</EXEPath>"}, {},
         {{"error", "config.xml", 6, 12, "EXEPath 'bin' is a folder, not a program"}}, 2},
        {"program hidden", {"EXEPath", "  <EXEPath>.bin\\hello</EXEPath>"},
         [](const TempFolder& m) { WriteFile(m / ".bin/hello", "#!/bin/sh\n", 0755); },
         {{"error", "config.xml", 6, 12,
           "EXEPath '.bin\\hello' is hidden (a level of it begins with \".\"), so it is not installed"},
          {"note", ".bin", 0, 0, "a hidden folder: it is not installed, nor anything in it"}},
         2},
        {"text without execute bit", {}, program("echo hello\n", 0644),
         {{"error", "config.xml", 6, 12,
           "EXEPath 'bin\\hello' is neither an ELF program nor a script that begins with \"#!\", so it cannot be "
           "started"}},
         2},
        {"text with execute bit", {}, program("echo hello\n", 0755),
         {{"error", "config.xml", 6, 12,
           "EXEPath 'bin\\hello' is neither an ELF program nor a script that begins with \"#!\", so it cannot be "
           "started"}},
         2},
        {"other interpreter without execute bit, run from the medium", {}, program("#!/usr/bin/python3\nprint(1)\n", 0644),
         {{"warning", "config.xml", 6, 12,
           "Run from CD runs EXEPath 'bin\\hello' with /bin/sh, since it has no execute bit on the medium, though "
           "its first line names '/usr/bin/python3'"}},
         1},
        {"other interpreter with execute bit", {}, program("#!/usr/bin/python3\nprint(1)\n", 0755), {}, 0},
        {"script without execute bit", {}, program("#!/bin/sh\necho hello\n", 0644), {}, 0},
        {"ELF without execute bit, run from the medium", {}, program(elf, 0644),
         {{"warning", "config.xml", 6, 12,
           "Run from CD cannot start EXEPath 'bin\\hello' from the medium: it is an ELF program without an execute "
           "bit (installed, it gets one)"}},
         1},
        {"ELF without execute bit, installed only", {"RunFromCD", "  <RunFromCD>false</RunFromCD>"}, program(elf, 0644),
         {}, 0},
        {"launch script missing", {"", "", "  <LaunchScript>start.sh</LaunchScript>\n"}, {},
         {{"error", "config.xml", 9, 17, "LaunchScript 'start.sh' is not on the medium: No such file or directory"}}, 2},
        {"launch script unused", {"RunFromCD", "  <RunFromCD>0</RunFromCD>", "  <LaunchScript>start.sh</LaunchScript>\n"},
         {}, {{"note", "config.xml", 9, 17, "LaunchScript 'start.sh' is not used: RunFromCD is off"}}, 0},
        {"launch document", {"", "", "  <LaunchScript>doc\\readme.html</LaunchScript>\n"},
         [](const TempFolder& m) { WriteFile(m / "doc/readme.html", "<p>Hi</p>\n"); },
         {{"note", "config.xml", 9, 17,
           "LaunchScript 'doc\\readme.html' is no program: Run from CD opens it with the desktop's application for "
           "its type"}},
         0},
        // Run from CD's own rule: what leads out of the medium is refused, and not examined.
        {"launch script climbs out", {"", "", "  <LaunchScript>..\\outside\\probe</LaunchScript>\n"}, {},
         {{"error", "config.xml", 9, 17,
           "LaunchScript '..\\outside\\probe' cannot be started: it holds a \"..\" level, and Run from CD starts only "
           "what lies below the medium's folder"}},
         2},
        {"launch script links out", {"", "", "  <LaunchScript>start.sh</LaunchScript>\n"},
         [](const TempFolder& m) { std::filesystem::create_symlink("/", m / "start.sh"); },
         {{"error", "config.xml", 9, 17,
           "LaunchScript 'start.sh' cannot be started: the symbolic link 'start.sh' leads out of the medium, and Run "
           "from CD starts only what lies below the medium's folder"},
          {"error", "start.sh", 0, 0,
           "a symbolic link that leads out of the medium, to /: the installer does not follow it, so it is not "
           "installed"}},
         2},
        {"launch script links inside", {"", "", "  <LaunchScript>start.sh</LaunchScript>\n"},
         [](const TempFolder& m) { std::filesystem::create_symlink("bin/../bin/hello", m / "start.sh"); }, {}, 0},
        {"side image missing", {}, [](const TempFolder& m) { Remove(m, "installer.jpg"); },
         {{"warning", "installer.jpg", 0, 0,
           "missing (No such file or directory): the wizard shows an error about it, then runs without a side "
           "image"}},
         1},
        {"side image links out", {},
         [](const TempFolder& m) { Remove(m, "installer.jpg"), std::filesystem::create_symlink("/", m / "installer.jpg"); },
         {{"warning", "installer.jpg", 0, 0,
           "is not read (a symbolic link that leads out of the medium): the wizard shows an error about it, then "
           "runs without a side image"},
          {"error", "installer.jpg", 0, 0,
           "a symbolic link that leads out of the medium, to /: the installer does not follow it, so it is not "
           "installed"}},
         2},
        {"side image a FIFO", {},
         [](const TempFolder& m)
         {
             // ASSERT_EQ inside this void lambda only leaves the lambda. If mkfifo fails, the
             // checker still runs and the case reports the mismatch as well.
             Remove(m, "installer.jpg");
             ASSERT_EQ(::mkfifo((m / "installer.jpg").c_str(), 0644), 0);
         },
         {{"warning", "installer.jpg", 0, 0,
           "is not read (not a regular file): the wizard shows an error about it, then runs without a side image"},
          {"error", "installer.jpg", 0, 0, "cannot be copied: not a regular file: a FIFO"}},
         2},
        {"uninstaller missing", {}, [](const TempFolder& m) { Remove(m, "uninstall"); },
         {{"error", "uninstall", 0, 0, std::string("missing") + kNoUninstaller + " (ferrule-make-medium adds Ferrule's uninstaller)"}},
         2},
        {"uninstaller a folder", {}, [](const TempFolder& m) { Remove(m, "uninstall"), WriteFile(m / "uninstall/run", "#!/bin/sh\n"); },
         {{"error", "uninstall", 0, 0, std::string("is not a file") + kNoUninstaller}},
         2},
        {"uninstaller no program", {}, [](const TempFolder& m) { Remove(m, "uninstall"), WriteFile(m / "uninstall", "rm -rf\n"); },
         {{"warning", "uninstall", 0, 0,
           "cannot be started: it is neither an ELF program nor a script that begins with \"#!\""}},
         1},
    });
}

// A plain ISO 9660 image (no Rock Ridge, no Joliet) shows names cut to 8.3 in lower case: the
// installer would install the uninstaller, the side image and the seal as ordinary files under
// their cut names. The checker names the cause and the cure.
TEST(MediumCheck, AMediumWhoseNamesWereCutTo83IsAnError)
{
    // The expected message is assembled as `cut`, then the list of "X in place of Y", then `cure`,
    // so the rows differ only in the list.
    const std::string cut = "the names of this medium were cut to 8.3 (";
    const std::string cure = "): it was made as an ISO 9660 image without Rock Ridge or Joliet. The installer looks for "
                             "these files under their whole names, so it installs the cut ones as ordinary files and "
                             "the installation has no uninstaller, seal or side image of its own. Make the image with "
                             "ferrule-make-medium --iso, which keeps the names";
    // Writing the seal under its cut name is enough to call the medium cut, as the second row
    // shows.
    const auto cutSeal = [](const TempFolder& m) { WriteFile(m / "_ferrule/sha256su", "0000  bin/hello\n"); };
    CheckCases({
        {"every name cut",
         {},
         [cutSeal](const TempFolder& m)
         {
             // The two renames and the cut seal together give all three pairs, listed in the order
             // uninstaller, side image, seal. They also bring the usual findings for a missing
             // side image and a missing uninstaller.
             std::filesystem::rename(m / "uninstall", m / "uninstal");
             std::filesystem::rename(m / "installer.jpg", m / "installe.jpg");
             cutSeal(m);
         },
         {{"warning", "installer.jpg", 0, 0,
           "missing (No such file or directory): the wizard shows an error about it, then runs without a side "
           "image"},
          {"error", "uninstall", 0, 0, std::string("missing") + kNoUninstaller + " (ferrule-make-medium adds Ferrule's uninstaller)"},
          {"error", "", 0, 0,
           cut + "uninstal in place of uninstall, installe.jpg in place of installer.jpg, _ferrule/sha256su in place "
                 "of .ferrule/SHA256SUMS" + cure}},
         2},
        {"the seal's folder alone", {}, cutSeal,
         {{"error", "", 0, 0, cut + "_ferrule/sha256su in place of .ferrule/SHA256SUMS" + cure}}, 2},
        // A file that happens to have a cut name beside the whole one is no sign of a cut medium.
        {"a cut name beside the whole one", {},
         [](const TempFolder& m) { WriteFile(m / "uninstal", "#!/bin/sh\n", 0755); }, {}, 0},
    });
}

// A medium made where names ignore case may hold CONFIG.XML: the load error says what is there.
TEST(MediumCheck, AConfigXmlInAnotherCaseIsNamed)
{
    // Both an all-capitals name and a mixed-case name must be named exactly in the load error.
    for (const char* name : {"CONFIG.XML", "Config.xml"})
    {
        SCOPED_TRACE(name);
        TempFolder medium;
        MakeMedium(medium);
        // After the rename the medium holds no config.xml, so loading fails and the checker looks
        // for another case of the name.
        std::filesystem::rename(medium / "config.xml", medium / name);
        const auto result = RunAndCapture({kChecker}, medium.Path());
        // A config.xml that cannot be read is an error, so the status is 2.
        EXPECT_EQ(result.exitStatus, 2) << result.output;
        EXPECT_NE(result.output.find(std::string("config.xml: error: cannot be read: No such file or directory; the "
                                                 "medium holds ") +
                                     name + ", but names are case-sensitive here, so it must be named config.xml\n"),
                  std::string::npos)
            << result.output;
    }
}

TEST(MediumCheck, SideImageMustDecodeAsJpeg)
{
    TempFolder medium;
    MakeMedium(medium);
    // The file is not a whole image. Only the start of the message is compared, since the
    // decoder's reason in parentheses is not fixed here.
    WriteFile(medium / "installer.jpg", "\xFF\xD8\xFF\xE0 not really a JPEG");
    const auto result = RunAndCapture({kChecker}, medium.Path());
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    const std::vector<std::string> lines = FindingLines(result.output);
    ASSERT_EQ(lines.size(), 1u) << result.output;
    // rfind with position 0 matches only at the start, so this checks that the line begins with
    // the prefix.
    EXPECT_EQ(lines[0].rfind("installer.jpg: warning: does not load as a JPEG image (", 0), 0u) << lines[0];
}

// A PNG of `size` ("48x48") drawn by ImageMagick at `path`.
void DrawPng(const std::string& path, const char* size)
{
    // The `convert` command draws a canvas of one colour at the given size. ASSERT_EQ leaves only
    // this helper, so a failed drawing also shows up in the case that follows.
    const auto drawn = RunAndCapture({"convert", "-size", size, "xc:#3366cc", path});
    ASSERT_EQ(drawn.exitStatus, 0) << drawn.output;
}

TEST(MediumCheck, TheIconIsWhatItsNameSays)
{
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"/>\n";
    const std::string generic = "): the menu entries show the generic program icon instead";
    // The literal is split after each \x escape because a C++ hex escape takes every hex digit
    // that follows it. Without the split, the digits of "64" and "48" would become part of the
    // escape.
    const std::string small = "is 32\xC3\x97"
                              "64 pixels: menus and launchers show icons at 48\xC3\x97"
                              "48 and larger, so at least that size is recommended";
    // A PNG is checked at 48 pixels at least in each side: 48x48 and 64x64 draw nothing, and 32x64
    // draws a note. When both icons exist, the PNG wins and the SVG draws a note. When the PNG is
    // invalid, only the PNG draws a warning and the SVG is used.
    CheckCases({
        {"a PNG of 48x48", {}, [](const TempFolder& m) { DrawPng(m / "icon.png", "48x48"); }, {}, 0},
        {"an SVG", {}, [svg](const TempFolder& m) { WriteFile(m / "icon.svg", svg); }, {}, 0},
        {"a small PNG",
         {},
         [](const TempFolder& m) { DrawPng(m / "icon.png", "32x64"); },
         {{"note", "icon.png", 0, 0, small}},
         0},
        {"a PNG that is none",
         {},
         [](const TempFolder& m) { WriteFile(m / "icon.png", "GIF89a"); },
         {{"warning", "icon.png", 0, 0,
           "is not a PNG image (it does not begin with the PNG signature" + generic}},
         1},
        {"an SVG that is no SVG",
         {},
         [](const TempFolder& m) { WriteFile(m / "icon.svg", "<html/>"); },
         {{"warning", "icon.svg", 0, 0,
           "is not an SVG image (its root element is <html>, not <svg>" + generic}},
         1},
        {"both: the SVG is not used",
         {},
         [svg](const TempFolder& m)
         {
             // A valid 64x64 PNG together with a valid SVG shows the rule of choice without any
             // size note.
             DrawPng(m / "icon.png", "64x64");
             WriteFile(m / "icon.svg", svg);
         },
         {{"note", "icon.svg", 0, 0, "is not used: the menu entries show icon.png"}},
         0},
        {"a PNG that is none beside an SVG, which is then used",
         {},
         [svg](const TempFolder& m)
         {
             // The PNG file holds SVG text, so only its signature check fails.
             WriteFile(m / "icon.png", svg);
             WriteFile(m / "icon.svg", svg);
         },
         {{"warning", "icon.png", 0, 0,
           "is not a PNG image (it does not begin with the PNG signature" + generic}},
         1},
        {"a folder",
         {},
         [](const TempFolder& m) { std::filesystem::create_directory(m / "icon.png"); },
         {{"warning", "icon.png", 0, 0,
           "is not a regular file: the menu entries show the generic program icon instead"}},
         1},
        // A link is looked through only where the installer follows it: inside the medium. What
        // one that leads out reaches is never opened, so only the listing's error names it.
        {"a link to a small PNG inside the medium",
         {},
         [](const TempFolder& m)
         {
             // The link leads to a small PNG inside the medium, so the size note is given under
             // the link's own name, icon.png.
             std::filesystem::create_directory(m / "art");
             DrawPng(m / "art/logo.png", "32x64");
             (void)symlink("art/logo.png", (m / "icon.png").c_str());
         },
         {{"note", "icon.png", 0, 0, small}},
         0},
        {"a link out of the medium",
         {},
         [](const TempFolder& m) { (void)symlink(kChecker.c_str(), (m / "icon.png").c_str()); },
         {{"error", "icon.png", 0, 0,
           "a symbolic link that leads out of the medium, to " + std::filesystem::canonical(kChecker).string() +
               ": the installer does not follow it, so it is not installed"}},
         2},
    });
}

TEST(MediumCheck, APngIconMustDecode)
{
    TempFolder medium;
    MakeMedium(medium);
    DrawPng(medium / "whole.png", "48x48");
    // The header is whole, so the installer names the icon; the image data is cut off.
    WriteFile(medium / "icon.png", test_support::ReadFile(medium / "whole.png")->substr(0, 40));
    // Only the cut icon.png remains, so the single warning can only be about it.
    Remove(medium, "whole.png");
    const auto result = RunAndCapture({kChecker}, medium.Path());
    EXPECT_EQ(result.exitStatus, 1) << result.output;
    const std::vector<std::string> lines = FindingLines(result.output);
    ASSERT_EQ(lines.size(), 1u) << result.output;
    EXPECT_EQ(lines[0].rfind("icon.png: warning: does not load as a PNG image (", 0), 0u) << lines[0];
    // The second part of the message is searched for anywhere in the line, since the decoder's
    // reason comes before it.
    EXPECT_NE(lines[0].find("): the menu entries name it, and desktops show a broken or no icon"),
              std::string::npos)
        << lines[0];
}

// `plant` adapts a function that takes the medium's path as a string into a setup, so that C calls
// can be given a plain path.
TEST(MediumCheck, EveryFileTheInstallerWouldNotCopyIsNamed)
{
    const auto plant = [](std::function<void(const std::string&)> make)
    { return [make](const TempFolder& m) { make(m.Path()); }; };
    // Several rows show how far a finding reaches. Links loops and dangling links are errors,
    // while a link back to a parent folder is only a note. A hidden folder draws one note for the
    // folder and none for its contents. A folder whose name holds a colon draws one warning, not
    // one per file in it. The case clash is reported on bin/hello, naming bin/Hello.
    CheckCases({
        {"FIFO", {}, plant([](const std::string& m) { mkfifo((m + "/pipe").c_str(), 0644); }),
         {{"error", "pipe", 0, 0, "cannot be copied: not a regular file: a FIFO"}}, 2},
        {"dangling link", {}, plant([](const std::string& m) { (void)symlink("nowhere", (m + "/gone").c_str()); }),
         {{"error", "gone", 0, 0, "cannot be copied: dangling symbolic link: No such file or directory"}}, 2},
        {"link to itself", {}, plant([](const std::string& m) { (void)symlink("self", (m + "/self").c_str()); }),
         {{"error", "self", 0, 0, "cannot be copied: symbolic link loop: Too many levels of symbolic links"}}, 2},
        {"folder loop", {}, plant([](const std::string& m) { (void)symlink("..", (m + "/bin/up").c_str()); }),
         {{"note", "bin/up", 0, 0,
           "a folder reached once more through a link: its files are installed once, at their first path"}},
         0},
        {"hidden file and folder", {},
         plant([](const std::string& m) { WriteFile(m + "/.DS_Store", "x"), WriteFile(m + "/bin/.git/HEAD", "x"); }),
         {{"note", ".DS_Store", 0, 0, "a hidden file: it is not installed"},
          {"note", "bin/.git", 0, 0, "a hidden folder: it is not installed, nor anything in it"}},
         0},
        {"name not UTF-8", {}, plant([](const std::string& m) { WriteFile(m + "/caf\xE9.txt", "x"); }),
         {{"warning", "caf\\xE9.txt", 0, 0, "the name is not valid UTF-8: it is installed byte for byte, but shown garbled"}},
         1},
        {"name with a newline", {}, plant([](const std::string& m) { WriteFile(m + "/two\nlines", "x"); }),
         {{"warning", "two\\x0Alines", 0, 0, "the name holds a control character, which FAT, exFAT and NTFS do not allow"}},
         1},
        {"folder name with a colon", {}, plant([](const std::string& m) { WriteFile(m + "/a:b/one", "x"), WriteFile(m + "/a:b/two", "x"); }),
         {{"warning", "a:b", 0, 0, "the name holds ':', which FAT, exFAT and NTFS do not allow"}}, 1},
        {"device name", {}, plant([](const std::string& m) { WriteFile(m + "/bin/aux.txt", "x"); }),
         {{"warning", "bin/aux.txt", 0, 0,
           "the name is the device name AUX on Windows, which no Windows file system takes as a file"}},
         1},
        {"trailing dot", {}, plant([](const std::string& m) { WriteFile(m + "/notes.", "x"); }),
         {{"warning", "notes.", 0, 0, "the name ends with a dot, which Windows file systems drop"}}, 1},
        {"link out of the medium", {}, plant([](const std::string& m) { (void)symlink(kChecker.c_str(), (m + "/bin/tool").c_str()); }),
         {{"error", "bin/tool", 0, 0,
           "a symbolic link that leads out of the medium, to " + std::filesystem::canonical(kChecker).string() +
               ": the installer does not follow it, so it is not installed"}},
         2},
        {"folder link out of the medium", {},
         plant([](const std::string& m) { (void)symlink(kBuildFolder.c_str(), (m + "/build").c_str()); }),
         {{"error", "build", 0, 0,
           "a symbolic link that leads out of the medium, to " + kBuildFolder +
               ": the installer does not follow it, so it is not installed"}},
         2},
        {"link inside the medium", {}, plant([](const std::string& m) { (void)symlink("hello", (m + "/bin/hi").c_str()); }),
         {}, 0},
        {"names that differ in case", {}, plant([](const std::string& m) { WriteFile(m + "/bin/Hello", "x"); }),
         {{"warning", "bin/hello", 0, 0,
           "differs only in case from bin/Hello: a file system that ignores case, as on most USB sticks, keeps "
           "only one of them"}},
         1},
    });
}

TEST(MediumCheck, UnreadableFilesAreNamed)
{
    // Permission bits do not stop root, so under root the file would be read and the expected
    // error would never come.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    CheckCases({
        {"unreadable file", {}, [](const TempFolder& m) { WriteFile(m / "secret", "x", 0000); },
         {{"error", "secret", 0, 0, "cannot be read, so it cannot be copied: Permission denied"}}, 2},
    });
}

namespace
{
// The installer's own report of a refused document: the line its loader prints to standard
// error, from a child process that loads `medium`'s config.xml; empty when it loads.
std::string InstallerLoadError(const std::string& medium, int* status)
{
    // The child's standard error is caught through this pipe; a failure to make the pipe is
    // returned as the text, which the caller's checks then reject.
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    // The configuration is loaded in a child process so that the loader's exit code and its output
    // on standard error can be observed without ending the test process.
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The handler shows nothing, so the refusal reaches only standard error.
        struct Silent : ConfigFailureHandler
        {
            void ShowMessage(const wxString&, const wxString&) override {}
        };
        // Standard error now writes into the pipe, and the unused read end is closed in the child.
        dup2(fds[1], 2);
        close(fds[0]);
        const MediumConfig config = LoadMediumConfig(medium);
        if (!config.Loaded())
        {
            Silent handler;
            // The code from ReportLoadFailure becomes the child's exit status, of which the parent
            // sees only the low eight bits.
            const int code = ReportLoadFailure(config, handler);
            // _exit skips flushing stdio buffers, so standard error is flushed by hand first.
            std::fflush(stderr);
            _exit(code);
        }
        // A configuration that loads leaves the child with status 0 and no output.
        _exit(0);
    }
    // The parent closes its write end; otherwise read would never see the end of the file and
    // would block after the child exits.
    close(fds[1]);
    std::string text;
    char buffer[1024];
    // Everything is read until the child closes standard error by exiting.
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fds[0]);
    int wait = 0;
    waitpid(pid, &wait, 0);
    *status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    // Only the first line is kept; output without a newline is kept whole, and no output gives an
    // empty string.
    return text.substr(0, text.find('\n'));
}
} // namespace

// The limits are crossed on purpose. Nesting 300 levels is beyond 256. 65 references to a
// 65536-byte entity expand to 4259840 bytes, beyond 4 MiB (4194304 bytes). A comment of exactly 4
// MiB alone already makes config.xml larger than the limit.
TEST(MediumCheck, EveryDocumentTheInstallerRefusesIsShownAtTheSamePlace)
{
    std::string nested, references;
    // Each pass wraps the text in one more <b> level, giving 300 levels inside Caption.
    for (int i = 0; i < 300; ++i)
        nested = "<b>" + nested + "</b>";
    for (int i = 0; i < 65; ++i)
        references += "&big;";
    // One row per refused document; the two last fields follow the table's setup rules.
    const struct
    {
        const char* name;
        Change change;
        std::function<void(const TempFolder&)> setup;
        // Since find("") returns 0, an empty reason matches any line.
        std::string reason = ""; ///< what the installer's line must say; empty: any fault
    } cases[] = {
        {"not well-formed", {"Caption", "  <Caption>Hello</Captoin>"}, {}},
        {"an element the grammar lacks", {"", "", "  <Captoin>x</Captoin>\n"}, {}},
        {"no config.xml", {}, [](const TempFolder& m) { Remove(m, "config.xml"); }},
        {"no grammar named",
         {},
         [](const TempFolder& m) { WriteFile(m / "config.xml", "<?xml version=\"1.0\"?>\n<config>\n  <Caption>x</Caption>\n</config>\n"); }},
        {"grammar missing", {}, [](const TempFolder& m) { Remove(m, "config.dtd"); }},
        {"config.xml a FIFO", {}, [](const TempFolder& m) { Remove(m, "config.xml"), mkfifo((m / "config.xml").c_str(), 0644); }},
        {"grammar broken", {}, [](const TempFolder& m) { WriteFile(m / "config.dtd", "<!ELEMENT config (Caption>\n"); }},
        {"schema violated",
         {},
         [](const TempFolder& m)
         {
             WriteFile(m / "config.xsd", *test_support::ReadFile(kExample + "/config.xsd"));
             WriteFile(m / "config.xml", "<?xml version=\"1.0\"?>\n<config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                                         "        xsi:noNamespaceSchemaLocation=\"config.xsd\">\n  <Nonsense/>\n</config>\n");
         }},
        {"config.xml larger than the limit",
         {},
         [](const TempFolder& m) { WriteFile(m / "config.xml", ConfigText({}) + "<!--" + std::string(4 << 20, 'x') + "-->\n"); },
         "config.xml: larger than the limit of 4 MiB for config.xml and each file it reads ("},
        {"entities that expand past the limit",
         {"Caption", "  <Caption>" + references + "</Caption>", "", true},
         [](const TempFolder& m) { WriteFile(m / "loose.dtd", std::string(kLooseDtd) + "<!ENTITY big \"" + std::string(64 << 10, 'x') + "\">\n"); },
         "entities expand to more than the limit of 4 MiB of text in all"},
        {"elements nested past the limit",
         {"Caption", "  <Caption>" + nested + "</Caption>", "", true},
         {},
         "elements are nested deeper than the limit of 256 levels"},
        {"UTF-16 that declares UTF-8",
         {},
         [](const TempFolder& m)
         {
             // Following each character with a NUL byte makes the ASCII text into UTF-16 in
             // little-endian order, while its declaration still says UTF-8.
             std::string utf16;
             for (char c : ConfigText({}))
                 utf16 += std::string(1, c) + '\0';
             WriteFile(m / "config.xml", utf16);
         },
         "its encoding is not the one it declares"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder medium;
        MakeMedium(medium, c.change);
        if (c.setup)
            c.setup(medium);
        int status = 0;
        const std::string installer = InstallerLoadError(medium.Path(), &status);
        // The test expects status 255 from every refusal.
        EXPECT_EQ(status, 255);
        EXPECT_NE(installer.find(c.reason), std::string::npos) << installer;
        // "FILE:LINE:COLUMN: message" becomes "FILE:LINE:COLUMN: error: message".
        const std::size_t place = installer.find(": ");
        ASSERT_NE(place, std::string::npos) << installer;
        const std::string shown = installer.substr(0, place) + ": error: " + installer.substr(place + 2);

        const auto result = RunAndCapture({kChecker}, medium.Path());
        EXPECT_EQ(result.exitStatus, 2) << result.output;
        const std::vector<std::string> lines = FindingLines(result.output);
        // The checker may print more lines, but this exact one must be among them.
        EXPECT_NE(std::find(lines.begin(), lines.end(), shown), lines.end()) << shown << "\n" << result.output;
        // Each refusal must also bring the note saying that the keys and the files they name were
        // skipped.
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "config.xml: note: the installer refuses this document, so its keys and the files they "
                            "name are not checked"),
                  lines.end())
            << result.output;
    }
}

// The strict grammar refuses both unknown elements. Each one must appear in at least one error
// line of config.xml, so the checker may not stop after the first.
TEST(MediumCheck, EveryDiagnosticIsPrintedNotOnlyTheFirst)
{
    TempFolder medium;
    MakeMedium(medium, {"", "", "  <Captoin>x</Captoin>\n  <Frobnicate>y</Frobnicate>\n"});
    const auto result = RunAndCapture({kChecker}, medium.Path());
    EXPECT_EQ(result.exitStatus, 2);
    const std::vector<std::string> lines = FindingLines(result.output);
    // A line counts only if it starts with "config.xml:", is an error, and quotes the name.
    const auto mentions = [&](const std::string& what)
    {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l)
                             { return l.rfind("config.xml:", 0) == 0 && l.find(": error: ") != std::string::npos &&
                                      l.find(what) != std::string::npos; });
    };
    EXPECT_GE(mentions("'Captoin'"), 1) << result.output;
    EXPECT_GE(mentions("'Frobnicate'"), 1) << result.output;
    // The misspelt key, refused by the grammar, is named with the key it was probably meant to be.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l)
                            { return l.rfind("config.xml:9:", 0) == 0 &&
                                     l.find(": note: Captoin is not a key that the installer reads; did you mean "
                                            "Caption?") != std::string::npos; }),
              1)
        << result.output;
}

TEST(MediumCheck, CommandLine)
{
    TempFolder medium;
    MakeMedium(medium);
    // Without the uninstaller, the medium has exactly one finding, which shows how paths are
    // written.
    Remove(medium, "uninstall");
    // A named folder prefixes every file, so that the lines lead to the files from where the
    // author stands.
    const auto named = RunAndCapture({kChecker, medium.Path() + "/"});
    EXPECT_EQ(named.exitStatus, 2);
    EXPECT_EQ(FindingLines(named.output),
              std::vector<std::string>{medium / ("uninstall: error: missing" + std::string(kNoUninstaller) +
                                                 " (ferrule-make-medium adds Ferrule's uninstaller)")});

    // A folder that does not exist gives a single error line that names no file.
    const auto missing = RunAndCapture({kChecker, medium / "nothing"});
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_EQ(FindingLines(missing.output),
              std::vector<std::string>{"error: cannot open the medium folder " + (medium / "nothing") +
                                       ": No such file or directory"});
    // An unknown option, an empty argument and two folders are each a usage error with status 2.
    EXPECT_EQ(RunAndCapture({kChecker, "--frobnicate"}).exitStatus, 2);
    EXPECT_EQ(RunAndCapture({kChecker, ""}).exitStatus, 2);
    EXPECT_EQ(RunAndCapture({kChecker, "a", "b"}).exitStatus, 2);
    const auto help = RunAndCapture({kChecker, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.output.find("usage: ferrule-check"), std::string::npos);

    // The label of an ISO image: AppName as the installer reads it, in the format's characters,
    // printed alone; a medium that the installer refuses has none.
    const auto label = RunAndCapture({kChecker, "--volume-label", medium.Path()});
    EXPECT_EQ(label.exitStatus, 0) << label.output;
    EXPECT_EQ(label.output, "HELLO\n");
    // Only config.xml is rewritten; the rest of the medium stays as it was.
    WriteFile(medium / "config.xml", ConfigText({"AppName", "  <AppName>Hello, World 2</AppName>"}));
    EXPECT_EQ(RunAndCapture({kChecker, "--volume-label", medium.Path()}).output, "HELLO_WORLD_2\n");
    const auto refused = RunAndCapture({kChecker, "--volume-label", medium / "nothing"});
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.output.find("no volume label"), std::string::npos) << refused.output;
    // --volume-label cannot be combined with --json.
    EXPECT_EQ(RunAndCapture({kChecker, "--volume-label", "--json", medium.Path()}).exitStatus, 2);

    // --write-seal writes the seal alone: with another option it is a usage error, and nothing is
    // written; a medium that cannot be sealed says so, with the reason naming the file.
    for (const char* other : {"--json", "--verify", "--volume-label"})
    {
        SCOPED_TRACE(other);
        EXPECT_EQ(RunAndCapture({kChecker, "--write-seal", other, medium.Path()}).exitStatus, 2);
        // A usage error must leave the medium without a seal folder.
        EXPECT_FALSE(test_support::Exists(medium / ".ferrule"));
    }
    EXPECT_EQ(RunAndCapture({kChecker, "--verify", "--volume-label", medium.Path()}).exitStatus, 2);
    // An unsealable medium gives two lines: the reason naming the folder, and the path of the seal
    // that was not written.
    const auto unsealable = RunAndCapture({kChecker, "--write-seal", medium / "nothing"});
    EXPECT_EQ(unsealable.exitStatus, 2);
    EXPECT_NE(unsealable.output.find("ferrule-check: error: cannot open folder " + (medium / "nothing") +
                                     ": No such file or directory\n"),
              std::string::npos)
        << unsealable.output;
    EXPECT_NE(
        unsealable.output.find("the seal " + (medium / "nothing/.ferrule/SHA256SUMS") + " is not written"),
        std::string::npos)
        << unsealable.output;
    // The seal names 6 files: the seven of MakeMedium minus the uninstaller removed at the start
    // of this test.
    const auto sealing = RunAndCapture({kChecker, "--write-seal", medium.Path()});
    EXPECT_EQ(sealing.exitStatus, 0) << sealing.output;
    EXPECT_EQ(sealing.output,
              "ferrule-check: wrote the seal of 6 files to " + (medium / ".ferrule/SHA256SUMS") + "\n");
}

TEST(MediumCheck, NothingOutsideTheMediumIsReadNorFetched)
{
    // One listener records every connection across all the cases; each case is judged by the count
    // that was there before it.
    hostile_config::RecordingListener listener;
    for (const hostile_config::HostileCase& c : hostile_config::HostileCases())
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = listener.Connections().size();
        hostile_config::HostileMedium medium(c, listener);
        // A checker that waits on the server fails the case instead of the whole run.
        const auto result = RunAndCapture({"timeout", "20", kChecker}, medium.Medium());
        EXPECT_EQ(result.exitStatus, 2) << result.output;
        const std::vector<std::string> lines = FindingLines(result.output);
        std::string why;
        const auto refusals =
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return medium.IsRefusal(line, "error: ", &why); });
        // Exactly one finding line must be the refusal that the medium expects; `why` carries the
        // explanation that IsRefusal gives.
        EXPECT_EQ(refusals, 1) << why << "\n" << result.output;
        // The secret must not appear anywhere in the output, not even in a message.
        EXPECT_EQ(result.output.find(hostile_config::kSecret), std::string::npos) << result.output;
        const std::vector<std::string> connections = listener.Connections();
        EXPECT_EQ(connections.size(), before) << (connections.empty() ? "" : connections.back());
        EXPECT_EQ(medium.OutsideOpened(), "") << "opened outside the medium";
    }
}

// The checker reads config.xml a second time, only for the places of its elements. Had the medium
// changed since the loader read it, that reading must be as confined as the first.
TEST(MediumCheck, TheSecondReadingOfConfigXmlIsConfinedToo)
{
    // The sound medium is loaded, but CheckKeys is given the hostile medium. This acts out a
    // medium that changed between the loader's reading and the checker's second one.
    TempFolder sound;
    MakeMedium(sound);
    hostile_config::RecordingListener listener;
    for (const hostile_config::HostileCase& c : hostile_config::HostileCases())
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = listener.Connections().size();
        hostile_config::HostileMedium medium(c, listener);
        // CheckKeys runs in a child process so that a hang or a crash fails only this case.
        const pid_t pid = fork();
        if (pid == 0)
        {
            // alarm kills a child that waits for more than 10 seconds, which makes WIFEXITED false
            // and fails the check below.
            alarm(10);
            const ConfigDocument loaded(sound.Path());
            // Status 98 marks a sound medium that did not load, which is also a failure in the
            // parent's check.
            if (loaded.Document() == nullptr)
                _exit(98);
            check::CheckKeys(*loaded.Document(), loaded.Config(), medium.Medium(), "config.xml", TreeListing{});
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        const std::vector<std::string> connections = listener.Connections();
        EXPECT_EQ(connections.size(), before) << (connections.empty() ? "" : connections.back());
        EXPECT_EQ(medium.OutsideOpened(), "") << "opened outside the medium";
    }
}

namespace
{
// The seal's path is relative to the medium, as findings name it.
const std::string kSeal = ".ferrule/SHA256SUMS";
const char* const kDamaged = "damaged on the medium: its contents differ from the seal";
const char* const kUnsealed = "not named by the seal (.ferrule/SHA256SUMS): it is installed unverified";
const char* const kMissing =
    "missing: the seal names it, but the medium holds no such file to install, so the installation would be "
    "incomplete";
const char* const kUnusable =
    "): the installer would install every file unverified and report the installation incomplete";
const char* const kNewlineWarning =
    "the name holds a control character, which FAT, exFAT and NTFS do not allow";

// The seal's text with its line `number` (1-based) replaced by `line`.
void ReplaceSealLine(const TempFolder& medium, std::size_t number, const std::string& line)
{
    std::istringstream in(*test_support::ReadFile(medium / kSeal));
    std::string text;
    std::size_t at = 0;
    for (std::string old; std::getline(in, old);)
        text += (++at == number ? line : old) + "\n";
    ASSERT_GE(at, number);
    WriteFile(medium / kSeal, text);
}

std::string Digits(char digit)
{
    // 64 characters is the length the seal expects of a digest; '0' and 'a' give well-formed
    // digests, while 'g' is not a hex digit.
    return std::string(64, digit);
}

// A row of the seal table; `sealed` false skips writing the seal, for the case of a medium that
// has none.
struct SealCase
{
    const char* name;
    std::function<void(const TempFolder&)> beforeSeal; ///< files made before the seal is written
    std::function<void(const TempFolder&)> fault;      ///< planted after it
    std::vector<Expected> findings;                    ///< without --verify
    int status;
    std::vector<Expected> verified; ///< with --verify
    int verifiedStatus;
    bool sealed = true;
};
} // namespace

// A sealed medium (ferrule-check --write-seal on the sound medium; the seal's lines in listing
// order: LICENSE.txt, config.dtd, config.xml, installer.jpg, loose.dtd, uninstall, bin/hello),
// then one fault: what the checker says without and with --verify, in text and in JSON.
TEST(MediumCheck, TheSealNamesExactlyTheInstalledFilesAndVerifyReadsThemAll)
{
    // The note gives the number of files the seal names. The suffix appears when there are also
    // files the seal does not name.
    const auto matches = [](int count, bool unsealedToo = false)
    {
        return Expected{"note", kSeal, 0, 0,
                        "every one of the " + std::to_string(count) + " files it names matches it" +
                            (unsealedToo ? "; the files it does not name are not verified" : "")};
    };
    // The file is made before sealing, so the seal names it and the count becomes 8.
    const auto newline = [](const TempFolder& m) { WriteFile(m / "two\nlines", "first\nsecond\n"); };
    // Without --verify, only missing files, files not named by the seal, and lines that cannot be
    // used are found. A changed byte, a truncation to 9 bytes, an emptied file or a wrong digest
    // show up only with --verify, which reads the contents.
    const std::vector<SealCase> cases = {
        {"intact", {}, {}, {}, 0, {matches(7)}, 0},
        {"a byte changed",
         {},
         [](const TempFolder& m) { WriteFile(m / "LICENSE.txt", "Free to usE.\n"); },
         {},
         0,
         {{"error", "LICENSE.txt", 0, 0, kDamaged}},
         2},
        {"a file truncated",
         {},
         [](const TempFolder& m) { ::truncate((m / "bin/hello").c_str(), 9); },
         {},
         0,
         {{"error", "bin/hello", 0, 0, kDamaged}},
         2},
        {"a file emptied",
         {},
         [](const TempFolder& m) { WriteFile(m / "LICENSE.txt", ""); },
         {},
         0,
         {{"error", "LICENSE.txt", 0, 0, kDamaged}},
         2},
        {"a file removed",
         {},
         [](const TempFolder& m) { Remove(m, "LICENSE.txt"); },
         {{"error", "LICENSE.txt", 0, 0, kMissing}},
         2,
         {{"error", "LICENSE.txt", 0, 0, kMissing}},
         2},
        {"a file replaced by a FIFO",
         {},
         [](const TempFolder& m) { Remove(m, "LICENSE.txt"), ::mkfifo((m / "LICENSE.txt").c_str(), 0644); },
         {{"error", "LICENSE.txt", 0, 0, "cannot be copied: not a regular file: a FIFO"},
          {"error", "LICENSE.txt", 0, 0, kMissing}},
         2,
         {{"error", "LICENSE.txt", 0, 0, "cannot be copied: not a regular file: a FIFO"},
          {"error", "LICENSE.txt", 0, 0, kMissing}},
         2},
        {"a file added",
         {},
         [](const TempFolder& m) { WriteFile(m / "bin/extra", "x"); },
         {{"warning", "bin/extra", 0, 0, kUnsealed}},
         1,
         {{"warning", "bin/extra", 0, 0, kUnsealed}, matches(7, true)},
         1},
        {"a line with a wrong digest",
         {},
         [](const TempFolder& m) { ReplaceSealLine(m, 7, Digits('0') + "  bin/hello"); },
         {},
         0,
         {{"error", "bin/hello", 0, 0, kDamaged}},
         2},
        {"a line with a digest that is not hex",
         {},
         [](const TempFolder& m) { ReplaceSealLine(m, 2, Digits('g') + "  config.dtd"); },
         {{"error", kSeal, 2, 1,
           std::string("the seal cannot be used (the digest is not 64 hex digits") + kUnusable}},
         2,
         {{"error", kSeal, 2, 1,
           std::string("the seal cannot be used (the digest is not 64 hex digits") + kUnusable}},
         2},
        {"a malformed line",
         {},
         [](const TempFolder& m) { ReplaceSealLine(m, 3, "SHA256 (config.xml) = " + Digits('a')); },
         {{"error", kSeal, 3, 1,
           std::string("the seal cannot be used (not of the form \"<64 hex digits>  <name>\"") + kUnusable}},
         2,
         {{"error", kSeal, 3, 1,
           std::string("the seal cannot be used (not of the form \"<64 hex digits>  <name>\"") + kUnusable}},
         2},
        {"a seal that is not text",
         {},
         [](const TempFolder& m)
         { WriteFile(m / kSeal, *test_support::ReadFile(m / kSeal) + std::string("\0\0", 2)); },
         {{"error", kSeal, 0, 0,
           std::string("the seal cannot be used (holds a NUL byte: it is no text") + kUnusable}},
         2,
         {{"error", kSeal, 0, 0,
           std::string("the seal cannot be used (holds a NUL byte: it is no text") + kUnusable}},
         2},
        {"a name with a newline",
         newline,
         {},
         {{"warning", "two\\x0Alines", 0, 0, kNewlineWarning}},
         1,
         {{"warning", "two\\x0Alines", 0, 0, kNewlineWarning}, matches(8)},
         1},
        {"a name with a newline, damaged",
         newline,
         [](const TempFolder& m) { WriteFile(m / "two\nlines", "first\nsecond!\n"); },
         {{"warning", "two\\x0Alines", 0, 0, kNewlineWarning}},
         1,
         {{"warning", "two\\x0Alines", 0, 0, kNewlineWarning}, {"error", "two\\x0Alines", 0, 0, kDamaged}},
         2},
        {"unsealed",
         {},
         {},
         {},
         0,
         {{"note", "", 0, 0,
           "the medium has no seal (.ferrule/SHA256SUMS), so there is nothing to verify; ferrule-make-medium "
           "writes one"}},
         0,
         false},
    };
    // All the JSON outputs of the seal table, with and without --verify, are read back by one
    // Python run when the test ends.
    JsonReadBack json;
    for (const SealCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder medium;
        MakeMedium(medium);
        if (c.beforeSeal)
            c.beforeSeal(medium);
        if (c.sealed)
        {
            // The seal is written by the checker itself; if writing fails, the ASSERT ends the
            // whole test.
            const auto sealing = RunAndCapture({kChecker, "--write-seal"}, medium.Path());
            ASSERT_EQ(sealing.exitStatus, 0) << sealing.output;
        }
        if (c.fault)
            c.fault(medium);
        // The fault is planted once and both modes run on the same medium, so a run with --verify
        // must leave the medium unchanged.
        for (const bool verify : {false, true})
        {
            const std::vector<Expected>& findings = verify ? c.verified : c.findings;
            const int status = verify ? c.verifiedStatus : c.status;
            std::vector<std::string> expected;
            for (const Expected& finding : findings)
                expected.push_back(finding.Text());
            std::vector<std::string> argv = {kChecker};
            if (verify)
                argv.push_back("--verify");
            const auto text = RunAndCapture(argv, medium.Path());
            EXPECT_EQ(FindingLines(text.output), expected) << (verify ? "--verify\n" : "") << text.output;
            EXPECT_EQ(text.exitStatus, status) << (verify ? "--verify\n" : "") << text.output;
            // The JSON run uses the same arguments with --json added, so its status must match the
            // text run.
            argv.push_back("--json");
            const auto asJson = RunAndCapture(argv, medium.Path());
            EXPECT_EQ(asJson.exitStatus, status) << asJson.output;
            expected.push_back("status=" + std::to_string(status));
            // " --verify" keeps the names of the two runs of one case apart in the read-back
            // messages.
            json.Add(std::string(c.name) + (verify ? " --verify" : ""), asJson.output, expected);
        }
    }
}

namespace
{
// The message must match in full, not as part of a longer one.
bool HasFinding(const check::CheckReport& report, const std::string& message)
{
    for (const check::Finding& finding : report.findings)
        if (finding.message == message)
            return true;
    return false;
}
} // namespace

// The checker keeps nothing between media: media checked one after the other in one process each
// get their own findings, also after a medium whose config.xml does not load.
TEST(MediumCheck, MediaCheckedInOneProcessEachGetTheirOwnFindings)
{
    TempFolder sound, other, broken;
    MakeMedium(sound);
    MakeMedium(other, {"Caption", "", "  <AppName>Other</AppName>\n"});
    MakeMedium(broken, {"Caption", "  <Caption>Hello</Captoin>"});
    // The same stub probe serves all four runs, so any difference in findings comes only from the
    // media.
    const check::ImageProbe probe = [](const std::string&) { return std::string(); };
    const std::string missingCaption = "Caption is missing: the wizard has no title";
    const std::string refused =
        "the installer refuses this document, so its keys and the files they name are not checked";

    const check::CheckReport first = check::CheckMedium(sound.Path(), probe);
    const check::CheckReport second = check::CheckMedium(other.Path(), probe);
    const check::CheckReport third = check::CheckMedium(broken.Path(), probe);
    // `sound` is checked again after the broken medium, to show that nothing from the earlier runs
    // carries over.
    const check::CheckReport again = check::CheckMedium(sound.Path(), probe);

    EXPECT_EQ(first.appName, "Hello");
    EXPECT_FALSE(HasFinding(first, missingCaption)) << check::FormatText(first, "");
    // The first AppName is the one the installer reads.
    EXPECT_EQ(second.appName, "Hello");
    EXPECT_TRUE(HasFinding(second, missingCaption)) << check::FormatText(second, "");
    EXPECT_TRUE(HasFinding(second, "AppName appears again; the installer reads only the first, on line 7"))
        << check::FormatText(second, "");
    // A refused document gives no AppName and status 2.
    EXPECT_EQ(third.appName, "");
    EXPECT_TRUE(HasFinding(third, refused)) << check::FormatText(third, "");
    EXPECT_EQ(third.ExitStatus(), 2);
    // The second check of `sound` must print exactly what the first one printed.
    EXPECT_EQ(check::FormatText(again, ""), check::FormatText(first, ""));
    EXPECT_FALSE(HasFinding(again, refused));
}

// The configuration's places of its keys are where the checker finds them on its own reading.
TEST(MediumCheck, TheConfigurationPlacesEachKeyWhereTheCheckerDoes)
{
    TempFolder medium;
    MakeMedium(medium, {"", "",
                        "  <LicenseText>Free\nto use.</LicenseText>\n    <WelcomeText>Hi</WelcomeText>\n"
                        "  <Caption>again</Caption>\n"});
    const ConfigDocument loaded(medium.Path());
    ASSERT_NE(loaded.Document(), nullptr);
    const MediumConfig& config = loaded.Config();
    // An empty tree listing is enough, since only the places and values of the keys are compared
    // here.
    const check::KeyCheck checked =
        check::CheckKeys(*loaded.Document(), config, medium.Path(), "config.xml", TreeListing{});
    for (const std::string& key : check::InstallerKeys())
    {
        SCOPED_TRACE(key);
        // Each key name the checker knows must be found in the configuration, and its line, column
        // and text must agree with the checker's own reading.
        const ConfigValue* value = config.Find(wxString::FromUTF8(key.c_str()));
        ASSERT_NE(value, nullptr);
        // at() throws for a key the checker did not record, which ends the test with an error.
        const check::KeyValue& found = checked.keys.at(key);
        EXPECT_EQ(value->line, found.line);
        EXPECT_EQ(value->column, found.column);
        EXPECT_EQ(std::string(value->text.utf8_str()), found.value);
    }
    // The fields must hold the first occurrence. LaunchScript, absent from this config.xml, keeps
    // an empty text and no place (0, 0).
    const struct
    {
        const ConfigValue& value;
        const char* text;
        unsigned long line;
        unsigned long column;
    } places[] = {
        {config.caption, "Hello Setup", 4, 12},
        {config.exePath, "bin\\hello", 6, 12},
        {config.licenseText, "Free\nto use.", 9, 16},
        {config.welcomeText, "Hi", 11, 18},
        {config.launchScript, "", 0, 0},
    };
    for (const auto& p : places)
    {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(std::string(p.value.text.utf8_str()), p.text);
        EXPECT_EQ(p.value.line, p.line);
        EXPECT_EQ(p.value.column, p.column);
    }
}
