// The configuration loader: lookup semantics, grammars, failed loads and their exit status.
// xmlConfig holds process-wide state, so every case loads its document in a child process.
#include "config/xml_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace
{
const char* const kDtd = R"(<!ELEMENT Config (Group|Caption|WelcomeText|LicenseText|AppName|Config)*>
<!ELEMENT Group (Caption?)>
<!ELEMENT Caption (#PCDATA|Group)*>
<!ELEMENT WelcomeText (#PCDATA)>
<!ELEMENT LicenseText (#PCDATA)>
<!ELEMENT AppName (#PCDATA)>
<!ENTITY vendor "Example Vendor">
)";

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

class TempMedium
{
public:
    TempMedium()
    {
        char pattern[] = "/tmp/ferrule-config-XXXXXX";
        m_dir = mkdtemp(pattern);
        Write("config.dtd", kDtd);
        Write("config.xsd", kXsd);
    }
    ~TempMedium() { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << text;
    }
    const std::string& Dir() const { return m_dir; }

private:
    std::string m_dir;
};

// Records the loader's messages and ends the child with the status the loader asks for.
class RecordingFailureHandler : public ConfigFailureHandler
{
public:
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        std::printf("BOX[%s|%s]\n", caption.utf8_str().data(), text.utf8_str().data());
    }
    void EndRun(int status) override
    {
        std::fflush(stdout);
        _exit(status);
    }
};

struct ChildResult
{
    int status;
    std::string out;
    std::string err;
};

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

// Runs `body` in a child whose working directory is `dir`; its stdout and stderr are captured.
ChildResult RunInChild(const std::string& dir, const std::function<void()>& body)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {-1, "", "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        static RecordingFailureHandler handler;
        xmlConfig::SetFailureHandler(&handler);
        if (chdir(dir.c_str()) != 0)
            _exit(99);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    close(out[1]);
    close(err[1]);
    ChildResult result;
    result.err = ReadAll(err[0]);
    result.out = ReadAll(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Prints the value of every key in `keys` as KEY=<value> lines, UTF-8 encoded.
// Prints each key's value, looked up under the C locale, set in both the environment and the
// process, so that a conversion that depends on the locale (or on LANG, as ICU's does) shows.
std::function<void()> PrintKeys(std::vector<std::string> keys)
{
    return [keys]
    {
        setenv("LC_ALL", "C", 1);
        setenv("LANG", "C", 1);
        unsetenv("LC_CTYPE");
        std::setlocale(LC_ALL, "C");
        for (const auto& key : keys)
            std::printf("%s=<%s>\n", key.c_str(), xmlConfig::Get(key).utf8_str().data());
    };
}
} // namespace

TEST(ConfigLookup, ValuesFollowTheFirstChildRule)
{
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
        TempMedium medium;
        medium.Write("config.xml", c.document);
        const ChildResult result = RunInChild(medium.Dir(), PrintKeys({c.key}));
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out, std::string(c.key) + "=<" + c.expected + ">\n") << result.err;
    }
}

TEST(ConfigLoad, FailedLoadsShowTheErrorBoxAndExitWith255)
{
    const char* const kProblemBox =
        "BOX[Error|Problem encountered loading config.xml\nApplication will now exit.]\n";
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
        if (c.document != nullptr)
            medium.Write("config.xml", c.document);
        const std::string special = medium.Dir() + "/config.xml";
        if (c.special == S_IFIFO)
        {
            ASSERT_EQ(mkfifo(special.c_str(), 0644), 0);
        }
        if (c.special == S_IFDIR)
        {
            ASSERT_EQ(mkdir(special.c_str(), 0755), 0);
        }
        const ChildResult result = RunInChild(medium.Dir(), PrintKeys({"Caption", "Caption"}));
        EXPECT_EQ(result.status, 255);
        // The one box, and no lookup afterwards.
        EXPECT_EQ(result.out, kProblemBox);
        EXPECT_EQ(result.err.rfind(c.stderrPlace, 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

TEST(ConfigLoad, WarningsAloneDoNotStopTheLoad)
{
    // An attribute list for an undeclared element draws only a warning from the validator.
    TempMedium medium;
    medium.Write("config.dtd", std::string(kDtd) + "<!ATTLIST Undeclared a CDATA #IMPLIED>\n");
    medium.Write("config.xml", WithDtd("<Config><Caption>ok</Caption></Config>"));
    const ChildResult result =
        RunInChild(medium.Dir(),
                   []
                   {
                       std::printf("%s\n", xmlConfig::Get("Caption").utf8_str().data());
                       const auto& diagnostics = xmlConfig::ErrorReporter()->Diagnostics();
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
                   []
                   {
                       static struct : ConfigFailureHandler
                       {
                           void ShowMessage(const wxString&, const wxString&) override {}
                           void EndRun(int) override {}
                       } quiet;
                       xmlConfig::SetFailureHandler(&quiet);
                       xmlConfig::Get("Caption");
                       for (const auto& d : xmlConfig::ErrorReporter()->Diagnostics())
                           std::printf("%s|%s\n", d.file.utf8_str().data(), d.message.utf8_str().data());
                   });
    ASSERT_EQ(access("/config.xml", F_OK), -1) << "this test needs a root without config.xml";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("'/config.xml'"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("//config.xml"), std::string::npos) << result.out;
}

TEST(ConfigLoad, LookupAfterReleaseIsEmpty)
{
    TempMedium medium;
    medium.Write("config.xml", WithDtd("<Config><Caption>c</Caption></Config>"));
    const ChildResult result =
        RunInChild(medium.Dir(),
                   []
                   {
                       std::printf("<%s>", xmlConfig::Get("Caption").utf8_str().data());
                       xmlConfig::Release();
                       std::printf("<%s>", xmlConfig::Get("Caption").utf8_str().data());
                       xmlConfig::Release();
                       std::printf("%s\n", xmlConfig::Document() == nullptr ? "released" : "still loaded");
                   });
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "<c><>released\n");
}
