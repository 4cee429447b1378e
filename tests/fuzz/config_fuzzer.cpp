// Fuzz target: arbitrary bytes as config.xml, parsed from memory by the real loader beside the
// example medium's grammars, then every key looked up. A failed load must come back as a value that
// tells of it (reported to a failure handler), never as a crash, a hang or a leak.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/xml_config.h"

namespace
{
// Records nothing: here a failed load is an ordinary outcome.
class QuietFailureHandler : public ConfigFailureHandler
{
public:
    void ShowMessage(const wxString&, const wxString&) override {}
    void LoadFailed(const std::vector<ConfigDiagnostic>&) override {}
};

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
    MediumConfig config =
        ParseMediumConfig(std::string(reinterpret_cast<const char*>(data), size), MediumFolder());
    if (!config.Loaded())
    {
        QuietFailureHandler quiet;
        ReportLoadFailure(config, quiet);
    }
    xmlConfig::Use(std::move(config));
    for (const char* key : MediumConfig::KeyNames())
        xmlConfig::Get(key);
    xmlConfig::Release();
    return 0;
}
