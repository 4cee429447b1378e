// The configuration loader: lookup semantics, grammars, failed loads and their exit status, and its
// confinement to the medium. The cases that end in a process's exit status, or print what a load
// says, load their document in a child process; none changes the working directory.
#include "config/xml_config.h"
#include "hostile_config.h"
#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// The exact standard output of a RecordingFailureHandler showing the load's error box. Failed-load
// cases compare the whole of stdout to it, so a lookup printed after the box would make the
// comparison fail.
const char* const kProblemBox =
    "BOX[Error|Problem encountered loading config.xml\nApplication will now exit.]\n";

// The grammar written as config.dtd into every temporary medium. Caption may contain Group and
// Group may hold a Caption, so the two can nest alternately to any depth. The internal entity
// gives the lookup test a declared entity to reference.
const char* const kDtd = R"(<!ELEMENT Config (Group|Caption|WelcomeText|LicenseText|AppName|Config)*>
<!ELEMENT Group (Caption?)>
<!ELEMENT Caption (#PCDATA|Group)*>
<!ELEMENT WelcomeText (#PCDATA)>
<!ELEMENT LicenseText (#PCDATA)>
<!ELEMENT AppName (#PCDATA)>
<!ENTITY vendor "Example Vendor">
)";

// Written as config.xsd beside the DTD. Caption is required and AppName may follow it, so
// documents that name this schema through noNamespaceSchemaLocation and hold a Caption validate.
const char* const kXsd = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Config">
    <xs:complexType><xs:sequence>
      <xs:element name="Caption" type="xs:string"/>
      <xs:element name="AppName" type="xs:string" minOccurs="0"/>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";

const char* const kEntityBomb = R"(<?xml version="1.0"?>
<!DOCTYPE Config SYSTEM "config.dtd" [
<!ENTITY a "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa">
<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
<!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
<!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
<!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
<!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
<!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
<!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;">
<!ENTITY j "&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;">
]>
<Config><Caption>&j;</Caption></Config>
)";

std::string WithDtd(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\">\n" + body;
}

// One fresh temporary folder per case, with both grammars already in it, so a case needs to write
// only its config.xml. The folder lasts as long as the TempFolder member.
class TempMedium
{
public:
    TempMedium()
    {
        Write("config.dtd", kDtd);
        Write("config.xsd", kXsd);
    }
    // Opened in binary mode so that UTF-16 NUL bytes and CRs are written byte for byte. An
    // existing file is replaced, which lets a case swap config.dtd for its own. No subfolder is
    // made, so nested names are written with WriteFile instead.
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_folder / name, std::ios::binary) << text;
    }
    // The reference is into the member, so it is valid only while this medium lives.
    const std::string& Dir() const { return m_folder.Path(); }

private:
    TempFolder m_folder;
};

// Records the loader's messages as the boxes that the installer would show.
class RecordingFailureHandler : public ConfigFailureHandler
{
public:
    // Prints caption first, then text, as "BOX[caption|text]", both converted to UTF-8. A failed
    // load's box therefore reads with caption "Error" first.
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        std::printf("BOX[%s|%s]\n", caption.utf8_str().data(), text.utf8_str().data());
    }
};

// Loads the configuration of the medium `dir` and puts it in use, as the installer does; a failed
// load is reported as the installer reports it, and ends the child with the status it gives.
void UseOrEnd(const std::string& dir)
{
    // The load runs against the folder given, not the working directory.
    MediumConfig config = LoadMediumConfig(dir);
    if (!config.Loaded())
    {
        RecordingFailureHandler handler;
        // The status comes from ReportLoadFailure itself. The failure tests expect it to be 255.
        const int status = ReportLoadFailure(config, handler);
        // _exit does not flush stdio, and stdout is a pipe and so fully buffered. Without these
        // flushes the box would be lost.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    // Moved in, so the process-wide configuration owns the loaded document from here on.
    // xmlConfig::Get reads it after this.
    xmlConfig::Use(std::move(config));
}

// status is the child's exit code, or 128 plus the signal number when a signal ended it. A load
// stopped by the alarm therefore shows as 128 plus SIGALRM rather than 0 or 255.
struct ChildResult
{
    int status;
    std::string out;
    std::string err;
};

// Reads until end of file or a read error, then closes `fd`. End of file comes only once every
// write end of the pipe is closed.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

// Runs `body` in a child, with the medium `dir`; its stdout and stderr are captured.
ChildResult RunInChild(const std::string& dir, const std::function<void(const std::string& dir)>& body)
{
    int out[2], err[2];
    // A failed pipe gives status -1, which no case expects, so the case fails rather than the run.
    if (pipe(out) != 0 || pipe(err) != 0)
        return {-1, "", "pipe failed"};
    // Each load happens in a forked child. Its locale, environment and process-wide configuration
    // changes therefore never reach the test process or the next case.
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The child's stdout and stderr become the pipes' write ends, so everything the loader and
        // the body print is captured.
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child has no use for the read ends. Closing them leaves the parent as their only
        // reader.
        close(out[0]);
        close(err[0]);
        // A load that hangs fails the case instead of the whole run.
        alarm(10);
        body(dir);
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit rather than returning, so the child runs none of the test binary's atexit handlers
        // or static destructors. Its status is 0 only when `body` returned normally.
        _exit(0);
    }
    // The parent must close its copies of the write ends. Otherwise ReadAll would wait for end of
    // file forever after the child exits.
    close(out[1]);
    close(err[1]);
    ChildResult result;
    result.err = ReadAll(err[0]);
    result.out = ReadAll(out[0]);
    int status = 0;
    // Reaped only after both pipes reach end of file, which happens once the child has exited or
    // closed its outputs.
    waitpid(pid, &status, 0);
    // For example, a child ended by SIGABRT (6) reports 134.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Prints the value of every key in `keys` as KEY=<value> lines, UTF-8 encoded.
// Prints each key's value, looked up under the C locale, set in both the environment and the
// process, so that a conversion that depends on the locale (or on LANG, as ICU's does) shows.
// The medium's configuration is loaded first (UseOrEnd).
std::function<void(const std::string&)> PrintKeys(std::vector<std::string> keys)
{
    // `keys` is captured by value, so the returned function owns its list after PrintKeys returns.
    return [keys](const std::string& dir)
    {
        // Both the environment and the C library's locale are set before the load. A conversion
        // that reads either one sees only the C locale.
        setenv("LC_ALL", "C", 1);
        setenv("LANG", "C", 1);
        // Removed so that no per-category variable left in the environment names another locale.
        unsetenv("LC_CTYPE");
        std::setlocale(LC_ALL, "C");
        // A failed load ends the child here with its box and status, so no KEY line is printed
        // after a failure.
        UseOrEnd(dir);
        for (const auto& key : keys)
            std::printf("%s=<%s>\n", key.c_str(), xmlConfig::Get(key).utf8_str().data());
    };
}
} // namespace

TEST(ConfigLookup, ValuesFollowTheFirstChildRule)
{
    // Get returns the first child of the first element of that name in document order, and only
    // when that child is text. An element first child, an entity reference first, or no child
    // gives "". Text broken by a comment gives only the part before it. A CDATA after a line break
    // gives the line break. Neither the root's own name nor the root element itself is looked up.
    const struct
    {
        const char* name;
        std::string document;
        const char* key;
        const char* expected;
    } cases[] = {
        {"first of two in document order",
         WithDtd("<Config><Group><Caption>inner</Caption></Group><Caption>outer</Caption></Config>"),
         "Caption", "inner"},
        {"root's own name", WithDtd("<Config><Caption>c</Caption></Config>"), "Config", ""},
        {"a key's name on the root",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE Caption SYSTEM \"config.dtd\">\n<Caption>c</Caption>", "Caption",
         ""},
        {"empty element", WithDtd("<Config><Caption/></Config>"), "Caption", ""},
        {"empty element with end tag", WithDtd("<Config><Caption></Caption></Config>"), "Caption", ""},
        {"element as first child", WithDtd("<Config><Caption><Group/>after</Caption></Config>"), "Caption",
         ""},
        {"text, comment, text", WithDtd("<Config><Caption>before<!-- c -->after</Caption></Config>"),
         "Caption", "before"},
        {"predefined entities and character references",
         WithDtd("<Config><Caption>a &amp; b &lt;&#233;&#x263A;&#x1F600;</Caption></Config>"), "Caption",
         "a & b <\xC3\xA9\xE2\x98\xBA\xF0\x9F\x98\x80"},
        {"line break then CDATA", WithDtd("<Config><Caption>\n<![CDATA[data]]></Caption></Config>"),
         "Caption", "\n"},
        {"declared entity reference first", WithDtd("<Config><Caption>&vendor; tool</Caption></Config>"),
         "Caption", ""},
        {"key that no element has", WithDtd("<Config><Caption>c</Caption></Config>"), "Unlisted", ""},
        {"non-ASCII text under the C locale",
         WithDtd("<Config><Caption>Gr\xC3\xBC\xC3\x9F"
                 "e \xC3\xA9</Caption></Config>"),
         "Caption",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xC3\xA9"},
        {"XML Schema document",
         "<?xml version=\"1.0\"?>\n<Config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:noNamespaceSchemaLocation=\"config.xsd\"><Caption>schema</Caption><AppName>App</AppName></"
         "Config>",
         "AppName", "App"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh medium per case, so no document or grammar carries over from the case before.
        TempMedium medium;
        medium.Write("config.xml", c.document);
        const ChildResult result = RunInChild(medium.Dir(), PrintKeys({c.key}));
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        // PrintKeys' output format; the angle brackets make an empty value visible as "<>".
        EXPECT_EQ(result.out, std::string(c.key) + "=<" + c.expected + ">\n") << result.err;
    }
}

TEST(ConfigLoad, FailedLoadsShowTheErrorBoxAndExitWith255)
{
    const struct
    {
        const char* name;
        const char* document; // null: no config.xml at all
        const char* stderrPlace;
        mode_t special; // a FIFO or a folder named config.xml, in place of the document
    } cases[] = {
        {"no grammar", "<?xml version=\"1.0\"?>\n<Config><Caption>c</Caption></Config>", "config.xml:2:", 0},
        {"not valid",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\">\n<Config>\n<Bogus/></Config>",
         "config.xml:4:", 0},
        {"not well-formed",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\">\n<Config>\n<Caption>",
         "config.xml:4:", 0},
        {"missing file", nullptr, "config.xml: ", 0},
        // Entities that expand into each other a billion times are cut off, not expanded for minutes.
        {"entity expansion bomb", kEntityBomb, "config.xml:14:", 0},
        // The parser would wait for a writer for ever.
        {"FIFO", nullptr, "config.xml: not a regular file but a FIFO, which is not read", S_IFIFO},
        {"folder", nullptr, "config.xml: not a regular file but a folder, which is not read", S_IFDIR},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempMedium medium;
        // A null document writes no config.xml; the missing-file row relies on that.
        if (c.document != nullptr)
            medium.Write("config.xml", c.document);
        // Used only by the FIFO and folder rows, which make this path themselves in place of a
        // document.
        const std::string special = medium.Dir() + "/config.xml";
        if (c.special == S_IFIFO)
        {
            // ASSERT ends the whole test on failure. Later rows would otherwise run without the
            // special file they need.
            ASSERT_EQ(mkfifo(special.c_str(), 0644), 0);
        }
        if (c.special == S_IFDIR)
        {
            ASSERT_EQ(mkdir(special.c_str(), 0755), 0);
        }
        // Caption is asked for twice. A child that went on after the box would print two lookup
        // lines, which the check against kProblemBox would catch.
        const ChildResult result = RunInChild(medium.Dir(), PrintKeys({"Caption", "Caption"}));
        EXPECT_EQ(result.status, 255);
        // The one box, and no lookup afterwards.
        EXPECT_EQ(result.out, kProblemBox);
        // rfind with position 0 matches only at the start, so this checks that stderr begins with
        // the expected place.
        EXPECT_EQ(result.err.rfind(c.stderrPlace, 0), 0u) << result.err;
        // Exactly one line break: the failure is reported as a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

// The parser quotes the document in its messages: the "config.xml:LINE:COLUMN: message" line on
// standard error must send a terminal none of the document's controls.
TEST(ConfigLoad, TheFailureLineShowsTheDocumentsControlsAsEscapes)
{
    TempMedium medium;
    medium.Write("config.xml",
                 "<?xml version=\"1.1\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\" [\n"
                 "<!ATTLIST Caption ref IDREF #IMPLIED>]>\n"
                 "<Config><Caption ref=\"x&#x1B;]0;owned&#x07;&#x9B;2K&#x7F;\">c</Caption></Config>");
    const ChildResult result = RunInChild(medium.Dir(), PrintKeys({"Caption"}));
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err.rfind("config.xml:4:", 0), 0u) << result.err;
    // Each control byte is expected as a \xHH escape inside the quoted value, and U+009B as both
    // of its UTF-8 bytes escaped.
    EXPECT_NE(result.err.find("'\\x1B]0;owned\\x07\\xC2\\x9B2K\\x7F'"), std::string::npos) << result.err;
    // One line, and in it no C0 control, no DEL and no C1 control (U+009B as C2 9B).
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.back(), '\n');
    // The one trailing line break is removed first, so it is not counted as a control.
    const std::string line = result.err.substr(0, result.err.size() - 1);
    // The cast makes bytes from 0x80 up count as large values, so only C0 controls and DEL are
    // counted here. The C1 control is checked separately below.
    EXPECT_EQ(std::count_if(line.begin(), line.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
              0)
        << result.err;
    EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos) << result.err;
}

TEST(ConfigLoad, WarningsAloneDoNotStopTheLoad)
{
    // An attribute list for an undeclared element draws only a warning from the validator.
    TempMedium medium;
    // The grammar is replaced with one that adds an attribute list for an element nothing
    // declares. The validator warns about it but still validates Config.
    medium.Write("config.dtd", std::string(kDtd) + "<!ATTLIST Undeclared a CDATA #IMPLIED>\n");
    medium.Write("config.xml", WithDtd("<Config><Caption>ok</Caption></Config>"));
    const ChildResult result =
        RunInChild(medium.Dir(),
                   [](const std::string& dir)
                   {
                       UseOrEnd(dir);
                       std::printf("%s\n", xmlConfig::Get("Caption").utf8_str().data());
                       // The warning stays in the loaded configuration's diagnostics even though
                       // the load succeeded, so the test can count it.
                       const auto& diagnostics = xmlConfig::Config().diagnostics;
                       std::printf("%zu warning(s)\n", diagnostics.size());
                   });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "ok\n1 warning(s)\n");
}

TEST(ConfigLoad, RootWorkingDirectoryGetsNoDoubledSeparator)
{
    // The root holds no config.xml here; the document the parser was asked for names the path.
    const ChildResult result =
        RunInChild("/",
                   [](const std::string& dir)
                   {
                       // Loads without Use or ReportLoadFailure, so the child prints the
                       // diagnostics and exits with 0 even though the load fails.
                       for (const auto& d : LoadMediumConfig(dir).diagnostics)
                           std::printf("%s|%s\n", d.file.utf8_str().data(), d.message.utf8_str().data());
                   });
    // Checked after the child has run. If the root does hold a config.xml, the assertion explains
    // why the expected output would not match.
    ASSERT_EQ(access("/config.xml", F_OK), -1) << "this test needs a root without config.xml";
    EXPECT_EQ(result.status, 0) << result.err;
    // The document is opened relative to the folder, so no path is joined at all.
    EXPECT_EQ(result.out, "config.xml|cannot be read: No such file or directory\n");
}

TEST(ConfigLoad, LookupAfterReleaseIsEmpty)
{
    TempMedium medium;
    medium.Write("config.xml", WithDtd("<Config><Caption>c</Caption></Config>"));
    const ChildResult result =
        RunInChild(medium.Dir(),
                   [](const std::string& dir)
                   {
                       UseOrEnd(dir);
                       std::printf("<%s>", xmlConfig::Get("Caption").utf8_str().data());
                       // After Release the lookup gives "" rather than the released value. The
                       // second Release is expected to do nothing harmful, and the configuration
                       // to report itself unloaded.
                       xmlConfig::Release();
                       std::printf("<%s>", xmlConfig::Get("Caption").utf8_str().data());
                       xmlConfig::Release();
                       std::printf("%s\n", !xmlConfig::Config().Loaded() ? "released" : "still loaded");
                   });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "<c><>released\n");
}

TEST(ConfigLoad, NamedFolderAndTextInMemoryLoadWithoutTheWorkingDirectory)
{
    TempMedium medium;
    medium.Write("config.xml", WithDtd("<Config><Caption>from the file</Caption></Config>"));
    medium.Write("part.xml", "<Caption>from the entity</Caption>");
    // Copied into each load function by value. The functions run in the child, after this scope's
    // copy is no longer needed there.
    const std::string folder = medium.Dir();
    // Each row loads inside the child, which is started with "/" only as a placeholder the body
    // ignores. The medium reaches the load solely through the path the row names. Failed rows
    // print "file:line:column" first, and 0:0 stands for a failure with no place in the document.
    // A 4 MiB comment pushes the text past the size limit. An entity in a text is read from the
    // folder given, not from the working directory.
    const struct
    {
        const char* name;
        std::function<MediumConfig()> load;
        const char* expected; // what the child prints: the load's result and Caption, then the working
                              // directory, which stays the test's own
    } cases[] = {
        {"a named folder", [folder] { return LoadMediumConfig(folder); }, "1|from the file|"},
        {"a text",
         [folder] { return ParseMediumConfig(WithDtd("<Config><Caption>t</Caption></Config>"), folder); },
         "1|t|"},
        {"a text's entity, read from the medium",
         [folder]
         {
             // The external entity "part.xml" is resolved against `folder`, even though the
             // document came from memory.
             return ParseMediumConfig("<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\" "
                                      "[<!ENTITY part SYSTEM \"part.xml\">]>\n<Config>&part;</Config>",
                                      folder);
         },
         "1|from the entity|"},
        {"a load after Release",
         [folder]
         {
             // Loaded, put in use and released, to show that a fresh load works afterwards.
             xmlConfig::Use(LoadMediumConfig(folder));
             xmlConfig::Release();
             return LoadMediumConfig(folder);
         },
         "1|from the file|"},
        {"a text in place of a loaded file",
         [folder]
         {
             // The configuration put in use here is replaced when the parsed text is used below,
             // so Caption comes from the text.
             xmlConfig::Use(LoadMediumConfig(folder));
             return ParseMediumConfig(WithDtd("<Config><Caption>second</Caption></Config>"), folder);
         },
         "1|second|"},
        {"a broken text", [folder] { return ParseMediumConfig(WithDtd("<Config><Caption>"), folder); },
         "config.xml:3:18\n0||"},
        {"a text larger than a file may be",
         [folder]
         {
             return ParseMediumConfig(WithDtd("<Config><Caption>t</Caption></Config>") + "<!--" +
                                          std::string(4 << 20, 'x') + "-->",
                                      folder);
         },
         "config.xml:0:0\n0||"},
        {"a folder that is not there", [folder] { return LoadMediumConfig(folder + "/missing"); },
         "config.xml:0:0\n0||"},
    };
    // The test process's working directory. Each row expects the child's directory to be the same
    // after its load.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ChildResult result = RunInChild(
            "/",
            [&c](const std::string&)
            {
                // Overrides LoadFailed to print only the first diagnostic's place, and ShowMessage
                // to print nothing. A failed row's output is then that one line instead of a box.
                struct : ConfigFailureHandler
                {
                    void LoadFailed(const std::vector<ConfigDiagnostic>& diagnostics) override
                    {
                        // at() throws on an empty list. Uncaught in the child, that ends it by a
                        // signal, which fails the status check.
                        const ConfigDiagnostic& d = diagnostics.at(0);
                        std::printf("%s:%lu:%lu\n", d.file.utf8_str().data(), d.line, d.column);
                    }
                    void ShowMessage(const wxString&, const wxString&) override {}
                } quiet;
                MediumConfig config = c.load();
                const bool loaded = config.Loaded();
                // The status ReportLoadFailure returns is ignored, so the child goes on to Use and
                // print. That shows a failed load leaves Get returning "".
                if (!loaded)
                    ReportLoadFailure(config, quiet);
                xmlConfig::Use(std::move(config));
                char cwd[4096];
                // Prints loaded flag, Caption and working directory separated by '|'; the expected
                // strings end just before the directory, which the check appends.
                std::printf("%d|%s|%s\n", loaded ? 1 : 0, xmlConfig::Get("Caption").utf8_str().data(),
                            getcwd(cwd, sizeof cwd) ? cwd : "?");
            });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.expected + std::string(here) + "\n") << result.err;
    }
}

namespace
{
// The lines of `text`.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    // Splits on '\n' without keeping a final empty line: "a\n\nb\n" gives "a", "", "b", and ""
    // gives no lines. A line is one line of stderr.
    for (std::size_t start = 0; start < text.size();)
    {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // When no line break is left, the rest is the last line and the loop ends at the end of
        // the text.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// True when `line` is "PLACE:COLUMN: MESSAGE", or "PLACE: MESSAGE" when `place` has no line.
bool IsPlacedMessage(const std::string& line, const std::string& place, const std::string& message)
{
    // For example, place "config.xml:2" and line "config.xml:2:17: msg": the prefix matches, a ':'
    // follows at 12, digits run to 15, and the rest must be ": msg". A place without ':' must be
    // followed directly by ": message".
    if (line.compare(0, place.size(), place) != 0)
        return false;
    std::size_t at = place.size();
    // A place that has a line must be followed by a column: a ':' and at least one digit.
    if (place.find(':') != std::string::npos)
    {
        if (at >= line.size() || line[at] != ':')
            return false;
        const std::size_t digits = line.find_first_not_of("0123456789", at + 1);
        // No digits, or a line that ends in digits with no message after them, is no placed
        // message.
        if (digits == std::string::npos || digits == at + 1)
            return false;
        at = digits;
    }
    return line.compare(at, std::string::npos, ": " + message) == 0;
}

// Each line from index `from` on, as an indented line of its own. Failure messages list only the
// connections this case added.
std::string Joined(const std::vector<std::string>& lines, std::size_t from)
{
    std::string out;
    for (std::size_t i = from; i < lines.size(); ++i)
        out += "\n  " + lines[i];
    return out;
}
} // namespace

TEST(ConfigConfinement, NothingOutsideTheMediumIsReadNorFetched)
{
    // One listener for all cases. It keeps every connection made to it, so each case compares
    // against the count taken before it ran.
    hostile_config::RecordingListener listener;
    for (const hostile_config::HostileCase& c : hostile_config::HostileCases())
    {
        SCOPED_TRACE(c.name);
        const std::size_t before = listener.Connections().size();
        // Built from the case and the listener. It is the medium whose refusal line is checked and
        // whose outside opens are reported.
        hostile_config::HostileMedium medium(c, listener);
        const ChildResult result = RunInChild(medium.Medium(), PrintKeys({"Caption"}));
        EXPECT_EQ(result.status, 255) << result.out << result.err;
        EXPECT_EQ(result.out, kProblemBox);
        const std::vector<std::string> lines = Lines(result.err);
        EXPECT_EQ(lines.size(), 1u) << result.err;
        std::string why = "nothing on standard error";
        // `why` holds the text shown when the check fails. Its starting value covers an empty
        // stderr, where the short-circuit keeps IsRefusal from being called.
        EXPECT_TRUE(!lines.empty() && medium.IsRefusal(lines[0], "", &why)) << why;
        const std::vector<std::string> connections = listener.Connections();
        // The same count as before: the load opened no connection to the listener.
        EXPECT_EQ(connections.size(), before) << "connections:" << Joined(connections, before);
        EXPECT_EQ(medium.OutsideOpened(), "") << "opened outside the medium";
    }
}

TEST(ConfigConfinement, GrammarsAndEntitiesOnTheMediumAreRead)
{
    // The include names types.xsd relative to this schema, so it must be found in grammars/ beside
    // it, not at the medium's root.
    const std::string kSchema = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:include schemaLocation="types.xsd"/>
  <xs:element name="Config" type="ConfigType"/>
</xs:schema>
)";
    const std::string kTypes = R"(<?xml version="1.0"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:complexType name="ConfigType"><xs:sequence>
    <xs:element name="Caption" type="xs:string"/>
  </xs:sequence></xs:complexType>
</xs:schema>
)";
    // A grammar whose element declarations come from a parameter entity in a file beside it.
    const std::string kSplitDtd = "<!ENTITY % keys SYSTEM \"keys.ent\">\n%keys;\n";
    // The general entity's "../keys.xml" resolves against keys.ent in grammars/, so it names
    // keys.xml at the medium's root.
    const std::string kKeys = "<!ELEMENT Config (Caption|AppName)*>\n<!ELEMENT Caption (#PCDATA)>\n"
                              "<!ELEMENT AppName (#PCDATA)>\n<!ENTITY keys SYSTEM \"../keys.xml\">\n";
    // A document whose DOCTYPE names `systemId`; the default body holds a Caption of "ok".
    const auto withType = [](const std::string& systemId, const std::string& body = "<Caption>ok</Caption>")
    {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"" + systemId + "\">\n<Config>" + body +
               "</Config>\n";
    };
    // Each row gives grammars or entities on the medium by a different route, and each is expected
    // to load. Rows whose path passes through a folder with "..", such as grammars/../config.dtd,
    // write a file there so the folder exists on disk. The last row has no document of its own:
    // config.xml is a link to a document in a subfolder. Its relative DTD name is expected to
    // resolve beside the link, where the root's config.dtd lies.
    const struct
    {
        const char* name;
        std::map<std::string, std::string> files;
        std::map<std::string, std::string> links; ///< @MEDIUM@ is the medium's absolute path
        std::string document;                     ///< @MEDIUM@ too
        const char* key;
        const char* expected;
    } cases[] = {
        {"DTD in a subfolder",
         {{"grammars/config.dtd", kDtd}},
         {},
         withType("grammars/config.dtd"),
         "Caption",
         "ok"},
        {"DTD whose parameter entity lies beside it, and a general entity relative to that",
         {{"grammars/split.dtd", kSplitDtd},
          {"grammars/keys.ent", kKeys},
          {"keys.xml", "<AppName>App</AppName>"}},
         {},
         withType("grammars/split.dtd", "<Caption>ok</Caption>&keys;"),
         "AppName",
         "App"},
        {"schema in a subfolder that includes one beside it",
         {{"grammars/config.xsd", kSchema}, {"grammars/types.xsd", kTypes}},
         {},
         "<?xml version=\"1.0\"?>\n<Config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:noNamespaceSchemaLocation=\"grammars/config.xsd\"><Caption>schema</Caption></Config>\n",
         "Caption",
         "schema"},
        {"file: URL inside the medium", {}, {}, withType("file://@MEDIUM@/config.dtd"), "Caption", "ok"},
        {"file: URL of localhost", {}, {}, withType("file://localhost@MEDIUM@/config.dtd"), "Caption", "ok"},
        {"absolute path inside the medium", {}, {}, withType("@MEDIUM@/config.dtd"), "Caption", "ok"},
        {"a .. that stays inside",
         {{"grammars/readme.txt", "x"}},
         {},
         withType("grammars/../config.dtd"),
         "Caption",
         "ok"},
        {"percent escapes", {{"my grammar.dtd", kDtd}}, {}, withType("my%20grammar.dtd"), "Caption", "ok"},
        {"symbolic links that stay inside",
         {{"versions/v2/config.dtd", kDtd}},
         {{"latest", "versions/v2"},
          {"current.dtd", "latest/config.dtd"},
          {"pinned.dtd", "@MEDIUM@/versions/v2/config.dtd"}},
         withType("current.dtd"),
         "Caption",
         "ok"},
        {"a link's .. inside the medium",
         {{"versions/v2/config.dtd", kDtd}, {"grammars/readme.txt", "x"}},
         {{"grammars/up.dtd", "../versions/v2/config.dtd"}},
         withType("grammars/up.dtd"),
         "Caption",
         "ok"},
        {"config.xml a symbolic link inside the medium",
         // Relative references are resolved against the link's place, as its path names it.
         {{"documents/real.xml", withType("config.dtd")}},
         {{"config.xml", "documents/real.xml"}},
         "",
         "Caption",
         "ok"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempMedium medium;
        // Replaces each "@MEDIUM@" (8 characters) with the medium's absolute path. Documents and
        // link targets use it to name places inside the medium absolutely.
        const auto expand = [&](std::string text)
        {
            for (std::size_t at; (at = text.find("@MEDIUM@")) != std::string::npos;)
                text.replace(at, 8, medium.Dir());
            return text;
        };
        // Written with WriteFile because names may lie in subfolders, which the medium's Write
        // does not make.
        for (const auto& [name, text] : c.files)
            WriteFile(medium.Dir() + "/" + name, text);
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(symlink(expand(target).c_str(), (medium.Dir() + "/" + name).c_str()), 0) << name;
        // An empty document leaves config.xml to be made by a link.
        if (!c.document.empty())
            medium.Write("config.xml", expand(c.document));
        const ChildResult result = RunInChild(medium.Dir(), PrintKeys({c.key}));
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out, std::string(c.key) + "=<" + c.expected + ">\n") << result.err;
    }
}

TEST(ConfigConfinement, FilesOnTheMediumThatCannotBeReadFailTheLoadWithoutWaiting)
{
    const auto withType = [](const std::string& systemId)
    {
        return "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"" + systemId +
               "\">\n<Config><Caption>c</Caption></Config>\n";
    };
    const std::string withEntity =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\" [\n"
        "<!ENTITY part SYSTEM \"pipe\">\n]>\n<Config><Caption>&part;</Caption></Config>\n";
    const std::string withSchema =
        "<?xml version=\"1.0\"?>\n<Config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
        "  xsi:noNamespaceSchemaLocation=\"pipe.xsd\"><Caption>c</Caption></Config>\n";
    // Each row puts something unreadable where a grammar, schema, entity or config.xml is looked
    // for. The load is expected to fail at once with one placed line, not to block on a FIFO or
    // read a device. A percent-escaped line break in a grammar name reaches a file whose name
    // holds a real line break, and the place is expected to show it escaped.
    const struct
    {
        const char* name;
        std::string document;                                ///< empty: config.xml is what `make` makes
        std::function<bool(const std::string& medium)> make; ///< false: the row cannot be set up here
        std::string place; ///< "FILE:LINE", or "FILE" for a fault without a place in the file
        std::string message;
    } cases[] = {
        {"grammar a FIFO", withType("pipe.dtd"),
         [](const std::string& m) { return mkfifo((m + "/pipe.dtd").c_str(), 0644) == 0; }, "config.xml:2",
         "the grammar 'pipe.dtd' is not a regular file but a FIFO, which is not read"},
        {"schema a FIFO", withSchema,
         [](const std::string& m) { return mkfifo((m + "/pipe.xsd").c_str(), 0644) == 0; }, "config.xml:3",
         "the grammar 'pipe.xsd' is not a regular file but a FIFO, which is not read"},
        {"entity a FIFO", withEntity,
         [](const std::string& m) { return mkfifo((m + "/pipe").c_str(), 0644) == 0; }, "config.xml:5",
         "the entity 'pipe' is not a regular file but a FIFO, which is not read"},
        {"grammar a character device", withType("zero.dtd"),
         [](const std::string& m)
         { return mknod((m + "/zero.dtd").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0; },
         "config.xml:2", "the grammar 'zero.dtd' is not a regular file but a device, which is not read"},
        {"grammar a folder", withType("grammars"),
         [](const std::string& m) { return mkdir((m + "/grammars").c_str(), 0755) == 0; }, "config.xml:2",
         "the grammar 'grammars' is not a regular file but a folder, which is not read"},
        {"grammar missing", withType("missing.dtd"), [](const std::string&) { return true; }, "config.xml:2",
         "the grammar 'missing.dtd' cannot be read: No such file or directory"},
        {"grammar a symbolic link loop", withType("loop.dtd"),
         [](const std::string& m) { return symlink("loop.dtd", (m + "/loop.dtd").c_str()) == 0; },
         "config.xml:2", "the grammar 'loop.dtd' cannot be read: Too many levels of symbolic links"},
        // A broken grammar whose name holds a line break, named by a percent escape: the error is
        // still one line.
        {"broken grammar with a line break in its name", withType("bad%0Agrammar.dtd"),
         [](const std::string& m)
         {
             WriteFile(m + "/bad\ngrammar.dtd", "<!ELEMENT Config (Caption>\n");
             return true;
         },
         "bad\\x0Agrammar.dtd:1", "expected ',', '|', or ')'"},
        {"config.xml a symbolic link out of the medium", "",
         [](const std::string& m) { return symlink("/etc/hostname", (m + "/config.xml").c_str()) == 0; },
         "config.xml", "a symbolic link that leads out of the medium (config.xml), which is not followed"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempMedium medium;
        if (!c.document.empty())
            medium.Write("config.xml", c.document);
        // Rows that cannot be set up here are skipped with the reason. Making a character device
        // with mknod usually needs privileges the tests may not have.
        if (!c.make(medium.Dir()))
        {
            std::printf("skipped row '%s': %s\n", c.name, std::strerror(errno));
            continue;
        }
        const ChildResult result = RunInChild(medium.Dir(), PrintKeys({"Caption"}));
        EXPECT_EQ(result.status, 255) << result.out << result.err;
        EXPECT_EQ(result.out, kProblemBox);
        const std::vector<std::string> lines = Lines(result.err);
        EXPECT_EQ(lines.size(), 1u) << result.err;
        // The message must follow the expected place and its column exactly.
        EXPECT_TRUE(!lines.empty() && IsPlacedMessage(lines[0], c.place, c.message)) << result.err;
    }
}

TEST(ConfigConfinement, MediumFolderWhoseNameIsNotUtf8)
{
    TempFolder parent;
    // A folder name with bytes that are not valid UTF-8. The load must find config.xml through the
    // raw bytes.
    const std::string dir = parent / "medium-\xff\xfe-\xe9t\xe9";
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    WriteFile(dir + "/config.dtd", kDtd);
    // Not used by the first load. The second document reaches it through a file: URL.
    WriteFile(dir + "/grammars/config.xsd", kXsd);
    WriteFile(dir + "/config.xml", WithDtd("<Config><Caption>found</Caption></Config>"));
    ChildResult result = RunInChild(dir, PrintKeys({"Caption"}));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "Caption=<found>\n") << result.err;

    // A schema in a subfolder, by a file: URL that spells the folder's bytes as escapes.
    WriteFile(dir + "/config.xml",
              "<?xml version=\"1.0\"?>\n<Config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:noNamespaceSchemaLocation=\"file://" +
                  parent.Path() +
                  "/medium-%FF%FE-%E9t%E9/grammars/config.xsd\"><Caption>schema</Caption></Config>\n");
    // The same medium, with config.xml replaced. The schema is found through percent escapes that
    // spell the folder's raw bytes.
    result = RunInChild(dir, PrintKeys({"Caption"}));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "Caption=<schema>\n") << result.err;
}

namespace
{
constexpr std::size_t kMiB = 1024 * 1024;

// `document` with a comment after its root that makes it `size` bytes long.
std::string PaddedTo(const std::string& document, std::size_t size)
{
    // "<!--" and "-->\n" add 8 bytes, so the result is exactly `size` bytes: a 100-byte document
    // padded to 110 gets 2 'x's. `size` must be at least the document's length plus 8, or the
    // unsigned subtraction wraps.
    return document + "<!--" + std::string(size - document.size() - 8, 'x') + "-->\n";
}

// `count` levels of elements, Caption and Group in turn (each Group with `groupAttributes`),
// `inner` at the bottom.
std::string Levels(unsigned count, const std::string& inner = "", const std::string& groupAttributes = "")
{
    std::string open, close;
    for (unsigned level = 1; level <= count; ++level)
    {
        // Odd levels are Caption and even levels Group, the alternation the DTD allows. Three
        // levels give <Caption><Group><Caption>inner</Caption></Group></Caption>.
        const std::string name = level % 2 == 1 ? "Caption" : "Group";
        // Attributes go on Group elements only.
        open += "<" + name + (level % 2 == 1 ? "" : groupAttributes) + ">";
        // Close tags are prepended, so they come out in the reverse order of the open tags.
        close = "</" + name + ">" + close;
    }
    return open + inner + close;
}

// A Config root with `levels` levels of elements in all, itself included, and an AppName "ok".
std::string Nested(unsigned levels, const std::string& inner = "", const std::string& groupAttributes = "")
{
    // Config counts as one level, so Levels makes the other levels − 1. AppName follows the
    // nesting, so a lookup of "ok" shows the whole document was read.
    return "<Config>" + Levels(levels - 1, inner, groupAttributes) + "<AppName>ok</AppName></Config>";
}

// A document with the internal entity `e` of `length` characters, referenced `references` times.
std::string WithEntity(std::size_t length, int references)
{
    std::string refs;
    for (int i = 0; i < references; ++i)
        refs += "&e;";
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\" [\n<!ENTITY e \"" +
           std::string(length, 'x') + "\">\n]>\n<Config><Caption>" + refs +
           "</Caption><AppName>ok</AppName></Config>\n";
}

// `text` (ASCII, '\n' for line breaks) as UTF-16, little-endian, with a byte order mark and CRLF.
std::string Utf16WithCrlf(const std::string& text)
{
    // Starts with the little-endian byte order mark. Each character is followed by a NUL, and each
    // line break becomes CR LF: "a\n" becomes FF FE 61 00 0D 00 0A 00. Only ASCII input is encoded
    // correctly.
    std::string out = "\xFF\xFE";
    for (char c : text)
    {
        if (c == '\n')
            out += std::string("\r\0", 2);
        out += c;
        out += '\0';
    }
    return out;
}
} // namespace

TEST(ConfigLimits, DocumentsPastALimitAreRefusedNamingIt)
{
    // The size the oversized rows are padded to, 4 MiB + 1 = 4194305 bytes, as the expected
    // message names it.
    const std::string tooLarge = std::to_string(4 * kMiB + 1) + " bytes), which is not read";
    const std::string fileLimit = "larger than the limit of 4 MiB for config.xml and each file it reads (";
    const std::string deep =
        "elements are nested deeper than the limit of 256 levels, so the document is not "
        "loaded";
    const std::string entityText = "entities expand to more than the limit of 4 MiB of text in all, so the "
                                   "document is not loaded";
    const std::string withPart = "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\" [\n"
                                 "<!ENTITY part SYSTEM \"part.txt\">\n]>\n<Config><Caption>";
    // Each row passes a limit by one step. A file is one byte over 4 MiB. 65 references to a 64
    // KiB entity expand one entity past 4 MiB. Five reads of a 1 MiB external entity pass the
    // expansion limit although the file is under the size limit. 257 levels, or 300 through an
    // entity, pass 256. 100 references to a 1 MiB entity in an attribute value pass the memory
    // limit. The last three rows mislabel their encoding.
    const struct
    {
        const char* name;
        std::map<std::string, std::string> files; ///< below the medium, config.xml included
        std::string place;                        ///< "FILE:LINE", or "FILE" for a fault without a place
        std::string message;
    } cases[] = {
        {"config.xml one byte larger than the limit",
         {{"config.xml", PaddedTo(WithDtd("<Config><Caption>c</Caption></Config>\n"), 4 * kMiB + 1)}},
         "config.xml",
         fileLimit + tooLarge},
        {"a DTD one byte larger than the limit",
         {{"config.dtd", PaddedTo(kDtd, 4 * kMiB + 1)},
          {"config.xml", WithDtd("<Config><Caption>c</Caption></Config>\n")}},
         "config.xml:2",
         "the grammar 'config.dtd' is " + fileLimit + tooLarge},
        {"an XML Schema larger than the limit",
         {{"config.xsd", PaddedTo(kXsd, 4 * kMiB + 1)},
          {"config.xml",
           "<?xml version=\"1.0\"?>\n<Config xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"config.xsd\"><Caption>c</Caption></Config>\n"}},
         "config.xml:2",
         "the grammar 'config.xsd' is " + fileLimit + tooLarge},
        {"an external entity larger than the limit",
         {{"part.txt", std::string(4 * kMiB + 1, 'x')},
          {"config.xml", withPart + "&part;</Caption></Config>\n"}},
         "config.xml:5",
         "the entity 'part.txt' is " + fileLimit + tooLarge},
        {"an internal entity whose references expand past the limit",
         {{"config.xml", WithEntity(64 * 1024, 65)}},
         "config.xml:5",
         entityText},
        {"an external entity whose references expand past the limit",
         {{"part.txt", std::string(kMiB, 'x')},
          {"config.xml", withPart + "&part;&part;&part;&part;&part;</Caption></Config>\n"}},
         "config.xml:5",
         entityText},
        {"elements one level deeper than the limit",
         {{"config.xml", WithDtd(Nested(257) + "\n")}},
         "config.xml:3",
         deep},
        {"elements nested deep in an entity's text",
         {{"config.xml",
           "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\" [\n<!ENTITY deep \"" +
               Levels(299) + "\">\n]>\n<Config>&deep;</Config>\n"}},
         "config.xml:5",
         deep},
        {"elements nested 100,000 deep, in UTF-16",
         {{"config.xml", Utf16WithCrlf("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!DOCTYPE Config SYSTEM "
                                       "\"config.dtd\">\n" +
                                       Nested(100000) + "\n")}},
         "config.xml:3",
         deep},
        {"entity references in an attribute value, which expand out of the handlers' sight",
         {{"config.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\" [\n<!ENTITY e \"" +
                             std::string(kMiB, 'x') +
                             "\">\n<!ATTLIST Config a CDATA #IMPLIED>\n]>\n<Config a=\"" +
                             []
                             {
                                 // 100 references to the 1 MiB entity: about 100 MiB once the
                                 // attribute value is expanded.
                                 std::string refs;
                                 for (int i = 0; i < 100; ++i)
                                     refs += "&e;";
                                 return refs;
                             }() +
                             "\"><Caption>c</Caption></Config>\n"}},
         "config.xml",
         "the parser needs more than the limit of 48 MiB of memory for the document, so it is not loaded"},
        {"UTF-16 that declares UTF-8",
         {{"config.xml", Utf16WithCrlf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Config SYSTEM "
                                       "\"config.dtd\">\n<Config><Caption>c</Caption></Config>\n")
                             .substr(2)}},
         "config.xml:1",
         "the document is written in UTF-16 (little-endian), byte 0x00 at position 2, but declares encoding "
         "\"UTF-8\": its encoding is not the one it declares"},
        {"UTF-16 with a byte order mark that declares windows-1252",
         {{"config.xml", Utf16WithCrlf("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<!DOCTYPE Config "
                                       "SYSTEM \"config.dtd\">\n<Config><Caption>c</Caption></Config>\n")}},
         "config.xml:1",
         "the document begins with the byte order mark of UTF-16 (little-endian), 0xFF 0xFE, but declares "
         "encoding \"windows-1252\": its encoding is not the one it declares"},
        {"windows-1252 that declares UTF-8",
         {{"config.xml", WithDtd("<Config><Caption>caf\xE9 </Caption></Config>\n")}},
         "config.xml:1",
         "invalid byte 0x20 at position 2 of a 3-byte sequence: the document is not UTF-8, the encoding it "
         "declares (or is read in when it declares none)"},
    };
    // Every row must fail the same way: status 255, the one box, and a single placed line on
    // stderr.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempMedium medium;
        for (const auto& [name, text] : c.files)
            medium.Write(name, text);
        const ChildResult result = RunInChild(medium.Dir(), PrintKeys({"Caption"}));
        EXPECT_EQ(result.status, 255) << result.out << result.err;
        EXPECT_EQ(result.out, kProblemBox);
        const std::vector<std::string> lines = Lines(result.err);
        // Only the start of stderr is shown, since a failure line may quote the large documents
        // these rows build.
        EXPECT_EQ(lines.size(), 1u) << result.err.substr(0, 2000);
        EXPECT_TRUE(!lines.empty() && IsPlacedMessage(lines[0], c.place, c.message))
            << result.err.substr(0, 2000);
    }
}

TEST(ConfigLimits, DocumentsAtTheLimitsLoad)
{
    // Start tags in a comment, a CDATA section, a processing instruction and an attribute value of
    // the internal subset are no elements.
    const std::string tags = []
    {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "<Caption><Group a='>'>";
        return text;
    }();
    // Start tags inside a comment, a CDATA section and a processing instruction. With 600 of them,
    // counting any as elements would pass the 256-level limit.
    const std::string noElements = "<!--" + tags + "--><![CDATA[" + tags + "]]><?pi " + tags + "?>";
    // Each row sits exactly at a limit and must load. Rows include a 4 MiB file, 64 references to
    // a 64 KiB entity making exactly 4 MiB, and a 4 MiB external entity read once. Others hold 256
    // levels, with tag-like text in comments, CDATA, a processing instruction and attribute
    // values. Two rows use other encodings, where the nesting must be counted from the decoded
    // text.
    const struct
    {
        const char* name;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"config.xml as large as the limit",
         {{"config.xml", PaddedTo(WithDtd("<Config><AppName>ok</AppName></Config>\n"), 4 * kMiB)}}},
        {"a DTD as large as the limit",
         {{"config.dtd", PaddedTo(kDtd, 4 * kMiB)},
          {"config.xml", WithDtd("<Config><AppName>ok</AppName></Config>\n")}}},
        {"entity references that expand to the limit", {{"config.xml", WithEntity(64 * 1024, 64)}}},
        {"an external entity as large as the limit, read once",
         {{"part.txt", std::string(4 * kMiB, 'x')},
          {"config.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE Config SYSTEM \"config.dtd\" [\n"
                         "<!ENTITY part SYSTEM \"part.txt\">\n]>\n<Config><Caption>&part;</Caption>"
                         "<AppName>ok</AppName></Config>\n"}}},
        {"elements as deep as the limit", {{"config.xml", WithDtd(Nested(256) + "\n")}}},
        {"as deep as the limit, with tags in comments, CDATA and a processing instruction",
         {{"config.xml", WithDtd(Nested(256, noElements) + "\n")}}},
        {"as deep as the limit in UTF-16 with CRLF",
         {{"config.xml", Utf16WithCrlf("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!DOCTYPE Config SYSTEM "
                                       "\"config.dtd\">\n<!-- " +
                                       tags + " -->\n" + Nested(256, noElements) + "\n")}}},
        {"as deep as the limit in windows-1252, with '>' and '&lt;' in attribute values",
         {{"config.dtd", std::string(kDtd) + "<!ATTLIST Group a CDATA #IMPLIED>\n"},
          {"config.xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<!DOCTYPE Config SYSTEM "
                         "\"config.dtd\">\n" +
                             Nested(256, "caf\xE9 " + noElements, " a=\"&gt;> &lt;Group> '>'\"") + "\n"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempMedium medium;
        for (const auto& [name, text] : c.files)
            medium.Write(name, text);
        // AppName follows the deepest nesting, so seeing "ok" means the whole document was parsed
        // and validated.
        const ChildResult result = RunInChild(medium.Dir(), PrintKeys({"AppName"}));
        EXPECT_EQ(result.status, 0) << result.out << result.err.substr(0, 2000);
        EXPECT_EQ(result.out, "AppName=<ok>\n") << result.err.substr(0, 2000);
    }
}
