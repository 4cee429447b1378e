// The configuration document: a medium's config.xml, loaded from the medium's folder and validated
// into a MediumConfig, the error handler that records what the parser reported, and xmlConfig, the
// lookup by key name over the configuration that the wizard loaded.
#pragma once

#include <wx/string.h>
#include <xercesc/sax/ErrorHandler.hpp>

#include <memory>
#include <string>
#include <vector>

#include "config/medium_config.h"

XERCES_CPP_NAMESPACE_BEGIN
class XercesDOMParser;
class DOMDocument;
class SAXParseException;
class SecurityManager;
XERCES_CPP_NAMESPACE_END

class MediumEntityResolver;

/// The parser's UTF-16 text as a wxString, code point for code point, so that no text depends on
/// the process locale; null gives the empty string.
wxString FromXmlText(const XMLCh* text);

/// Records every report of the parser. One error or fatal error is enough for the document to
/// count as not loaded; warnings are kept for authors but do not stop the load.
class DOMTreeError : public xercesc::ErrorHandler
{
public:
    DOMTreeError();
    ~DOMTreeError() override;
    void warning(const xercesc::SAXParseException& exc) override;
    void error(const xercesc::SAXParseException& exc) override;
    void fatalError(const xercesc::SAXParseException& exc) override;
    void resetErrors() override;

    bool errorSeen() const { return m_errorSeen; }
    const std::vector<ConfigDiagnostic>& Diagnostics() const { return m_diagnostics; }

private:
    void Record(ConfigDiagnostic::Severity severity, const xercesc::SAXParseException& exc);

    bool m_errorSeen;
    std::vector<ConfigDiagnostic> m_diagnostics;
};

/// A medium's config.xml, loaded and validated, and held with its document for tools that read the
/// document itself (the medium checker). The grammar and every external entity are read only from
/// files below the medium's folder (MediumEntityResolver), never from elsewhere or from the network;
/// a document past one of the limits of config_limits.h (size, entity text, depth, memory) does
/// not load. The working directory is not used, and a failed load ends nothing: it is told in
/// Config() (ReportLoadFailure says it as the installer does).
class ConfigDocument
{
public:
    /// Loads the config.xml of the folder `mediumRoot`, which is then the medium; with `text`, the
    /// document is that text instead, read as if it stood in `mediumRoot`/config.xml (its relative
    /// references resolve against the medium's folder).
    explicit ConfigDocument(const std::string& mediumRoot, const std::string* text = nullptr);
    ~ConfigDocument();
    ConfigDocument(const ConfigDocument&) = delete;
    ConfigDocument& operator=(const ConfigDocument&) = delete;

    /// The keys of the document, or why it did not load.
    const MediumConfig& Config() const { return m_config; }
    /// The loaded document; null when it did not load. It lives as long as this object.
    const xercesc::DOMDocument* Document() const;

private:
    void Parse(const std::string* text);

    MediumConfig m_config;
    bool m_libraryStarted = false;
    bool m_failed = false; ///< the parse was stopped (a refused reference, a limit passed)
    std::unique_ptr<xercesc::SecurityManager> m_securityManager;
    std::unique_ptr<DOMTreeError> m_errorReporter;
    std::unique_ptr<MediumEntityResolver> m_resolver;
    std::unique_ptr<xercesc::XercesDOMParser> m_parser;
};

/// The configuration of the medium whose root is the folder `mediumRoot` (ConfigDocument), as a
/// value that holds no parser.
MediumConfig LoadMediumConfig(const std::string& mediumRoot);

/// As LoadMediumConfig, but the document is `text` itself instead of the folder's config.xml; the
/// grammar and every external entity are still read only from below `mediumRoot`.
MediumConfig ParseMediumConfig(const std::string& text, const std::string& mediumRoot);

/// The configuration that the wizard loaded, looked up by key name: what the pages read.
class xmlConfig
{
public:
    /// The text of `key` in the configuration in use (ConfigValue::text of MediumConfig::Find).
    /// Empty before Use, after Release, for a configuration that did not load, and for a name that
    /// is not one of the keys.
    static wxString Get(wxString key);

    /// Makes `config` the configuration that Get answers from, in place of any before. The wizard
    /// calls it once, after loading its medium's configuration.
    static void Use(MediumConfig config);

    /// The configuration in use; an empty one (not loaded, every key empty) before Use and after
    /// Release.
    static const MediumConfig& Config();

    /// Drops the configuration in use. A later Get returns the empty string until Use.
    static void Release();

    /// The exit status of a failed load: -1, which a Linux parent process sees as 255.
    static constexpr int kLoadFailedStatus = ::kLoadFailedStatus;

private:
    static std::unique_ptr<MediumConfig> s_config;
};
