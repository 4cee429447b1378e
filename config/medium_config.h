// A medium's configuration as a value: the text and place of each key that the installer reads
// from config.xml, or, when the document did not load, what the parser reported; and how a program
// tells of a failed load. Loading it is config/xml_config.h's part (LoadMediumConfig).
#pragma once

#include <wx/string.h>

#include <vector>

#include "platform/exit_status.h"

/// One report of the parser, with its place in the document.
struct ConfigDiagnostic
{
    enum class Severity
    {
        Warning,
        Error,
        Fatal
    };
    Severity severity;
    wxString file; ///< the system id the parser gave (the document or its grammar)
    unsigned long line;
    unsigned long column;
    wxString message;
};

/// A message of the loader that is not one of the parser's reports: the text of an exception that
/// stopped the load, and the caption of the box it is shown in ("XMLException", "DOMException",
/// "SAXException", "Unexpected Exception").
struct ConfigMessage
{
    wxString text;
    wxString caption;
};

/// One key of config.xml.
struct ConfigValue
{
    /// The node value of the first child of the first element of the key's name below the root, in
    /// document order; empty when there is no such element, its first child has no text, or the
    /// document did not load.
    wxString text;
    /// Where that element's content begins (just after its start tag), as the parser counts lines
    /// and columns in the file the element stands in (config.xml, or an external entity); 0 when
    /// the key is absent or the document did not load.
    unsigned long line = 0;
    unsigned long column = 0;
};

/// The configuration of one medium, loaded from its config.xml (LoadMediumConfig). A plain value:
/// copying it holds no parser, and two media's configurations live side by side.
struct MediumConfig
{
    ConfigValue caption;                ///< Caption: the wizard's title
    ConfigValue welcomeText;            ///< WelcomeText
    ConfigValue runFromCD;              ///< RunFromCD: a switch (IsSwitchOn)
    ConfigValue launchScript;           ///< LaunchScript
    ConfigValue exePath;                ///< EXEPath
    ConfigValue licenseText;            ///< LicenseText
    ConfigValue locationText;           ///< LocationText
    ConfigValue defaultProgramPath;     ///< DefaultProgramPath
    ConfigValue allowDesktopShortcut;   ///< AllowDesktopShortcut: a switch
    ConfigValue allowLaunchOnInstalled; ///< AllowLaunchOnInstalled: a switch
    ConfigValue appName;                ///< AppName
    ConfigValue shortcutPath;           ///< ShortcutPath

    /// True when the document loaded: no exception, no error or fatal error of the parser. Warnings
    /// alone do not stop a load.
    bool loaded = false;
    /// Every report of the parser in the order it made them, warnings included, also of a document
    /// that loaded.
    std::vector<ConfigDiagnostic> diagnostics;
    /// The texts of exceptions that stopped the load, in order; only a failed load has any.
    std::vector<ConfigMessage> exceptions;

    bool Loaded() const { return loaded; }

    /// The field of the key `name` ("Caption", "EXEPath", ...: the element names that the installer
    /// reads); null for any other name.
    const ConfigValue* Find(const wxString& name) const;
    ConfigValue* Find(const wxString& name);

    /// The names of the keys, in the order of the fields above.
    static const std::vector<const char*>& KeyNames();
};

/// The final message of a failed load and the caption of its box.
extern const char* const
    kLoadFailedMessage; ///< "Problem encountered loading config.xml\nApplication will now exit."
extern const char* const kLoadFailedCaption; ///< "Error"

/// How a program tells of a failed load (ReportLoadFailure): the installer shows message boxes,
/// ferrule-install writes lines of its own, a test records them.
class ConfigFailureHandler
{
public:
    virtual ~ConfigFailureHandler() = default;
    /// Hears of the parser's reports before the final message. By default prints the first error
    /// to standard error as "config.xml:LINE:COLUMN: message" ("config.xml: message" when the fault
    /// has no line, as for a missing file; the file is the one the parser named), since a box cannot
    /// say why; nothing when there is no error, as when the parser library did not start.
    virtual void LoadFailed(const std::vector<ConfigDiagnostic>& diagnostics);
    /// Shows one message of the loader: an exception's text, or the final kLoadFailedMessage.
    virtual void ShowMessage(const wxString& text, const wxString& caption) = 0;
};

/// Tells `handler` of the failed load `config`, in the order the loader has always kept: each
/// exception's text (ShowMessage, with its caption), then the parser's reports (LoadFailed), then
/// kLoadFailedMessage captioned kLoadFailedCaption. Ends nothing: returns kLoadFailedStatus, the
/// status that the caller's process ends with when it ends.
int ReportLoadFailure(const MediumConfig& config, ConfigFailureHandler& handler);
