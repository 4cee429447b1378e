// The configuration document: a medium's config.xml (the working directory's, on the first lookup,
// or a named folder's), loaded and validated, and the error handler that records what the parser
// reported.
#pragma once

#include <wx/string.h>
#include <xercesc/sax/ErrorHandler.hpp>

#include <string>
#include <vector>

#include "platform/exit_status.h"

XERCES_CPP_NAMESPACE_BEGIN
class XercesDOMParser;
class DOMDocument;
class SAXParseException;
XERCES_CPP_NAMESPACE_END

/// The parser's UTF-16 text as a wxString, code point for code point, so that no text depends on
/// the process locale; null gives the empty string.
wxString FromXmlText(const XMLCh* text);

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

/// What happens when the document cannot be loaded. Without a handler of the program's own, each
/// message goes to standard error and the process ends with kLoadFailedStatus. The installer
/// installs one that shows message boxes; tools that load media for other reasons (the medium
/// checker, the fuzz target) install their own, before the first lookup.
class ConfigFailureHandler
{
public:
    virtual ~ConfigFailureHandler() = default;
    /// Hears of a failed load before the final message, with what the parser reported (null when
    /// the parser library did not start). The installer prints the first error to standard error
    /// as "config.xml:LINE:COLUMN: message" ("config.xml: message" when the fault has no line, as
    /// for a missing file), since its box cannot say why.
    virtual void LoadFailed(const DOMTreeError* reporter);
    /// Shows one message of the loader: an exception's text, or the final "Problem encountered" box.
    virtual void ShowMessage(const wxString& text, const wxString& caption) = 0;
    /// Ends the run after a failed load. The installer's handler does not return; when another
    /// handler does, every lookup of the process gives the empty string.
    virtual void EndRun(int status) = 0;
};

class xmlConfig
{
public:
    /// The value of `key`: the node value of the first child of the first element of that name
    /// below the root, in document order. Empty when the key is absent, has no text, the document
    /// did not load, or after Release. The first call loads config.xml from the working directory,
    /// which is then the medium: the grammar and every external entity are read only from files
    /// below it (MediumEntityResolver), never from elsewhere or from the network. A document past
    /// one of the limits of config_limits.h (size, entity text, depth, memory) does not load.
    static wxString Get(wxString key);

    /// Loads the config.xml of the folder `mediumFolder`, which is then the medium, in place of any
    /// document loaded before (also after Release); Get, Document and ErrorReporter then answer
    /// from it. True when the document loaded. A failed load goes to the failure handler as on the
    /// first lookup (the default handler ends the process). The working directory is not used.
    static bool LoadFrom(const std::string& mediumFolder);

    /// As LoadFrom, but the document is `text` itself instead of the folder's config.xml; the
    /// grammar and every external entity are still read only from below `mediumFolder`, and a
    /// reference in the text is resolved as if it stood in `mediumFolder`/config.xml.
    static bool Parse(const std::string& text, const std::string& mediumFolder);

    /// Frees the document, the parser and the parser library. A later Get returns the empty string
    /// until LoadFrom or Parse loads a document again.
    static void Release();

    /// Replaces the handler of a failed load; null restores the default (standard error, then the
    /// end of the process). Call it before the first lookup.
    static void SetFailureHandler(ConfigFailureHandler* handler);

    /// The loaded document and the error reporter, for tools that inspect a medium. Null before the
    /// first lookup and after Release; the document is null too when the load failed.
    static const xercesc::DOMDocument* Document();
    static const DOMTreeError* ErrorReporter();

private:
    /// Loads config.xml from `mediumFolder`, the folder that grammars and entities must lie in, or
    /// parses `text` in its place when it is not null.
    xmlConfig(const std::string& mediumFolder, const std::string* text);
    /// Replaces the loaded document with a new load; true when it loaded.
    static bool Load(const std::string& mediumFolder, const std::string* text);
    ~xmlConfig();

    static xmlConfig* s_instance;
    static xercesc::XercesDOMParser* s_parser;
    static DOMTreeError* s_errorReporter;
    static bool s_loadFailed;
    static bool s_released;
};
