// Fuzz target: arbitrary bytes as config.xml, loaded through the real loader beside the example
// medium's grammars, then every key looked up. A failed load must end in the failure handler,
// never in a crash, a hang or a leak.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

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

// A working folder of its own holding the grammars, made once per process.
const std::string& MediumFolder()
{
    static const std::string folder = []
    {
        char pattern[] = "/tmp/ferrule-fuzz-XXXXXX";
        std::string made = mkdtemp(pattern);
        Copy(std::string(FERRULE_EXAMPLE_MEDIUM) + "/config.dtd", made + "/config.dtd");
        Copy(std::string(FERRULE_EXAMPLE_MEDIUM) + "/config.xsd", made + "/config.xsd");
        if (chdir(made.c_str()) != 0)
            abort();
        return made;
    }();
    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietFailureHandler quiet;
    const std::string& folder = MediumFolder();
    std::ofstream(folder + "/config.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    xmlConfig::SetFailureHandler(&quiet);
    for (const char* key : kKeys)
        xmlConfig::Get(key);
    xmlConfig::Release();
    return 0;
}
