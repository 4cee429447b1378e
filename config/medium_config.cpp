// The configuration value of a medium, and the report of a failed load.
#include "config/medium_config.h"

#include <cstdio>
#include <string>

#include "platform/path_rules.h"

namespace
{
constexpr const char* kConfigName = "config.xml";

struct KeyField
{
    const char* name;
    ConfigValue MediumConfig::*field;
};

const std::vector<KeyField>& KeyFields()
{
    static const std::vector<KeyField> fields = {
        {"Caption", &MediumConfig::caption},
        {"WelcomeText", &MediumConfig::welcomeText},
        {"RunFromCD", &MediumConfig::runFromCD},
        {"LaunchScript", &MediumConfig::launchScript},
        {"EXEPath", &MediumConfig::exePath},
        {"LicenseText", &MediumConfig::licenseText},
        {"LocationText", &MediumConfig::locationText},
        {"DefaultProgramPath", &MediumConfig::defaultProgramPath},
        {"AllowDesktopShortcut", &MediumConfig::allowDesktopShortcut},
        {"AllowLaunchOnInstalled", &MediumConfig::allowLaunchOnInstalled},
        {"AppName", &MediumConfig::appName},
        {"ShortcutPath", &MediumConfig::shortcutPath},
    };
    return fields;
}
} // namespace

const char* const kLoadFailedMessage = "Problem encountered loading config.xml\nApplication will now exit.";
const char* const kLoadFailedCaption = "Error";

const ConfigValue* MediumConfig::Find(const wxString& name) const
{
    for (const KeyField& key : KeyFields())
        if (name == key.name)
            return &(this->*key.field);
    return nullptr;
}

ConfigValue* MediumConfig::Find(const wxString& name)
{
    return const_cast<ConfigValue*>(static_cast<const MediumConfig*>(this)->Find(name));
}

const std::vector<const char*>& MediumConfig::KeyNames()
{
    static const std::vector<const char*> names = []
    {
        std::vector<const char*> list;
        for (const KeyField& key : KeyFields())
            list.push_back(key.name);
        return list;
    }();
    return names;
}

void ConfigFailureHandler::LoadFailed(const std::vector<ConfigDiagnostic>& diagnostics)
{
    for (const ConfigDiagnostic& d : diagnostics)
    {
        if (d.severity == ConfigDiagnostic::Severity::Warning)
            continue;
        // The parser's system ids are paths below the medium, given by the resolver, and its
        // messages may quote the document: neither may break the line or send a terminal controls.
        const std::string file =
            d.file.empty() ? std::string(kConfigName) : platform::DisplayName(std::string(d.file.utf8_str()));
        const std::string message = platform::DisplayName(std::string(d.message.utf8_str()));
        // A fault with no place in the file (it cannot be opened) is not given a line 0.
        if (d.line == 0)
            std::fprintf(stderr, "%s: %s\n", file.c_str(), message.c_str());
        else
            std::fprintf(stderr, "%s:%lu:%lu: %s\n", file.c_str(), d.line, d.column, message.c_str());
        return;
    }
}

int ReportLoadFailure(const MediumConfig& config, ConfigFailureHandler& handler)
{
    for (const ConfigMessage& exception : config.exceptions)
        handler.ShowMessage(exception.text, exception.caption);
    handler.LoadFailed(config.diagnostics);
    handler.ShowMessage(kLoadFailedMessage, kLoadFailedCaption);
    return kLoadFailedStatus;
}
