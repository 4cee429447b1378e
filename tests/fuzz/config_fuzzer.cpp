// Fuzz target: arbitrary bytes as config.xml, parsed from memory by the real loader beside the
// example medium's grammars, then every key looked up. A failed load must end in the failure handler,
// never in a crash, a hang or a leak.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "config/xml_config.h"

namespace
{
// Records nothing and lets the run go on: here a failed load is an ordinary outcome.
class QuietFailureHandler : public ConfigFailureHandler
{
public:
    void ShowMessage(const wxString&, const wxString&) override {}
    void LoadFailed(const DOMTreeError*) override {}
    void EndRun(int) override {}
};

const char* const kKeys[] = {
    "Caption",     "WelcomeText",  "RunFromCD",          "LaunchScript",         "EXEPath",
    "LicenseText", "LocationText", "DefaultProgramPath", "AllowDesktopShortcut", "AllowLaunchOnInstalled",
    "AppName",     "ShortcutPath"};

void Copy(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream(to, std::ios::binary) << in.rdbuf();
}

// A folder of its own holding the grammars, made once per process; it stands for the medium.
const std::string& MediumFolder()
{
    static const std::string folder = []
    {
        char pattern[] = "/tmp/ferrule-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            abort();
        Copy(std::string(FERRULE_EXAMPLE_MEDIUM) + "/config.dtd", std::string(made) + "/config.dtd");
        Copy(std::string(FERRULE_EXAMPLE_MEDIUM) + "/config.xsd", std::string(made) + "/config.xsd");
        return std::string(made);
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietFailureHandler quiet;
    xmlConfig::SetFailureHandler(&quiet);
    xmlConfig::Parse(std::string(reinterpret_cast<const char*>(data), size), MediumFolder());
    for (const char* key : kKeys)
        xmlConfig::Get(key);
    xmlConfig::Release();
    return 0;
}
