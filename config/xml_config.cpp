// The configuration document: loading, validation and lookup of config.xml.
#include "config/xml_config.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "config/medium_entity_resolver.h"
#include "platform/path_rules.h"

using namespace xercesc;

// Values go from the parser's UTF-16 straight into wxString, so that no text depends on the
// process locale: a caption with "é" reads the same under LANG=C.
wxString FromXmlText(const XMLCh* text)
{
    wxString result;
    if (text == nullptr)
        return result;
    for (const XMLCh* p = text; *p != 0; ++p)
    {
        char32_t unit = *p;
        if (unit >= 0xD800 && unit <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF)
        {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        result += wxUniChar(static_cast<wxUint32>(unit));
    }
    return result;
}

namespace
{
std::u16string ToXmlText(const wxString& text)
{
    std::u16string result;
    for (wxUniChar ch : text)
    {
        const wxUint32 code = ch.GetValue();
        if (code >= 0x10000)
        {
            result += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            result += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
        {
            result += static_cast<char16_t>(code);
        }
    }
    return result;
}

const XMLCh* AsXmlCh(const std::u16string& text)
{
    return reinterpret_cast<const XMLCh*>(text.c_str());
}

// Without a handler of the program's own: each message on standard error, then the end of the
// process with the loader's status.
class StandardErrorFailureHandler : public ConfigFailureHandler
{
public:
    void ShowMessage(const wxString& text, const wxString& caption) override
    {
        // An exception's text may quote the document; our own final message has two lines.
        std::fprintf(stderr, "%s: %s\n", caption.utf8_str().data(),
                     platform::DisplayText(std::string(text.utf8_str()), platform::TextForm::Lines).c_str());
    }
    void EndRun(int status) override
    {
        std::fflush(stderr);
        _exit(status);
    }
};

StandardErrorFailureHandler s_standardError;

// The parser of config.xml, which tells the resolver which system id names the DTD's external
// subset, so that a refusal of it speaks of a grammar.
class MediumDOMParser : public XercesDOMParser
{
public:
    void SetResolver(MediumEntityResolver* resolver)
    {
        m_resolver = resolver;
        setXMLEntityResolver(resolver);
    }
    void doctypeDecl(const DTDElementDecl& elemDecl, const XMLCh* const publicId, const XMLCh* const systemId,
                     const bool hasIntSubset, const bool hasExtSubset) override
    {
        if (m_resolver != nullptr)
            m_resolver->SetDocumentTypeSystemId(hasExtSubset ? systemId : nullptr);
        XercesDOMParser::doctypeDecl(elemDecl, publicId, systemId, hasIntSubset, hasExtSubset);
    }

private:
    MediumEntityResolver* m_resolver = nullptr;
};

constexpr const char* kConfigName = "config.xml";

// Far more entity expansions than any real configuration uses, far fewer than a hostile one needs.
constexpr XMLSize_t kEntityExpansionLimit = 1000;
SecurityManager* s_securityManager = nullptr;
MediumEntityResolver* s_resolver = nullptr;
ConfigFailureHandler* s_failureHandler = &s_standardError;

} // namespace

void ConfigFailureHandler::LoadFailed(const DOMTreeError* reporter)
{
    if (reporter == nullptr)
        return;
    for (const ConfigDiagnostic& d : reporter->Diagnostics())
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

DOMTreeError::DOMTreeError() : m_errorSeen(false) {}
DOMTreeError::~DOMTreeError() = default;

void DOMTreeError::Record(ConfigDiagnostic::Severity severity, const SAXParseException& exc)
{
    m_diagnostics.push_back(ConfigDiagnostic{
        severity, FromXmlText(exc.getSystemId()), static_cast<unsigned long>(exc.getLineNumber()),
        static_cast<unsigned long>(exc.getColumnNumber()), FromXmlText(exc.getMessage())});
}

void DOMTreeError::warning(const SAXParseException& exc)
{
    Record(ConfigDiagnostic::Severity::Warning, exc);
}

void DOMTreeError::error(const SAXParseException& exc)
{
    m_errorSeen = true;
    Record(ConfigDiagnostic::Severity::Error, exc);
}

void DOMTreeError::fatalError(const SAXParseException& exc)
{
    m_errorSeen = true;
    Record(ConfigDiagnostic::Severity::Fatal, exc);
}

void DOMTreeError::resetErrors()
{
    m_errorSeen = false;
    m_diagnostics.clear();
}

xmlConfig* xmlConfig::s_instance = nullptr;
XercesDOMParser* xmlConfig::s_parser = nullptr;
DOMTreeError* xmlConfig::s_errorReporter = nullptr;
bool xmlConfig::s_loadFailed = false;
bool xmlConfig::s_released = false;

void xmlConfig::SetFailureHandler(ConfigFailureHandler* handler)
{
    s_failureHandler = handler != nullptr ? handler : &s_standardError;
}

xmlConfig::xmlConfig(const std::string& mediumFolder, const std::string* text)
{
    try
    {
        XMLPlatformUtils::Initialize();
    }
    catch (const XMLException& exc)
    {
        s_failureHandler->ShowMessage(FromXmlText(exc.getMessage()), "XMLException");
        // Without the parser library there is nothing to look up: end like any other failed load.
        s_loadFailed = true;
        s_failureHandler->LoadFailed(nullptr);
        s_failureHandler->ShowMessage("Problem encountered loading config.xml\nApplication will now exit.",
                                      "Error");
        s_failureHandler->EndRun(kLoadFailedStatus);
        return;
    }

    MediumDOMParser* parser = new MediumDOMParser;
    s_parser = parser;
    s_parser->setValidationScheme(XercesDOMParser::Val_Always);
    s_parser->setDoNamespaces(true);
    s_parser->setDoSchema(true);
    s_parser->setIncludeIgnorableWhitespace(false);
    // Entities that expand into each other ("billion laughs") would otherwise hold the installer for
    // minutes and eat the memory; the parser reports a document over the limit as an error.
    s_securityManager = new SecurityManager;
    s_securityManager->setEntityExpansionLimit(kEntityExpansionLimit);
    s_parser->setSecurityManager(s_securityManager);

    s_errorReporter = new DOMTreeError;
    s_parser->setErrorHandler(s_errorReporter);

    // The parser reads only what the medium holds: every grammar and external entity goes through
    // the resolver, which opens files below the medium's folder and refuses the network and
    // everything outside; with its own resolution switched off, the parser never opens a file or
    // a URL itself.
    s_resolver = new MediumEntityResolver(mediumFolder, s_errorReporter);
    parser->SetResolver(s_resolver);
    s_parser->setDisableDefaultEntityResolution(true);

    s_loadFailed = false;
    // config.xml is opened by the resolver too, relative to the medium's folder, so that the
    // folder's name never passes through a conversion; a FIFO, a folder or a device is not parsed
    // (the parser would wait for ever on a FIFO) and is reported as a file that cannot be opened.
    // A text given in memory stands for the medium's config.xml: its system id is the same, so
    // that its relative references resolve against the medium's folder.
    std::string why;
    const std::unique_ptr<InputSource> document(
        text != nullptr
            ? new MemBufInputSource(reinterpret_cast<const XMLByte*>(text->data()), text->size(), kConfigName)
            : s_resolver->OpenFile(kConfigName, &why));
    if (document == nullptr)
    {
        const std::u16string systemId = ToXmlText(kConfigName);
        const std::u16string message = ToXmlText(wxString::FromUTF8(why.c_str()));
        s_errorReporter->fatalError(SAXParseException(AsXmlCh(message), nullptr, AsXmlCh(systemId), 0, 0));
    }
    else
    {
        try
        {
            s_parser->parse(*document);
        }
        catch (const MediumReferenceRefused&)
        {
            // The resolver reported why, at the reference, before it stopped the parse.
            s_loadFailed = true;
        }
        catch (const XMLException& exc)
        {
            s_failureHandler->ShowMessage(FromXmlText(exc.getMessage()), "XMLException");
            s_loadFailed = true;
        }
        catch (const DOMException& exc)
        {
            s_failureHandler->ShowMessage(FromXmlText(exc.getMessage()), "DOMException");
            s_loadFailed = true;
        }
        catch (const SAXException& exc)
        {
            s_failureHandler->ShowMessage(FromXmlText(exc.getMessage()), "SAXException");
            s_loadFailed = true;
        }
        catch (...)
        {
            s_failureHandler->ShowMessage("Unexpected Exception in xmlConfig::xmlConfig().",
                                          "Unexpected Exception");
            s_loadFailed = true;
        }
    }

    if (s_loadFailed || s_errorReporter->errorSeen())
    {
        s_failureHandler->LoadFailed(s_errorReporter);
        s_failureHandler->ShowMessage("Problem encountered loading config.xml\nApplication will now exit.",
                                      "Error");
        s_failureHandler->EndRun(kLoadFailedStatus);
    }
}

xmlConfig::~xmlConfig()
{
    if (s_parser != nullptr)
    {
        delete s_parser;
        s_parser = nullptr;
    }
    if (s_errorReporter != nullptr)
    {
        delete s_errorReporter;
        s_errorReporter = nullptr;
    }
    delete s_securityManager;
    s_securityManager = nullptr;
    delete s_resolver;
    s_resolver = nullptr;
    XMLPlatformUtils::Terminate();
}

wxString xmlConfig::Get(wxString key)
{
    wxString result;
    if (s_released)
        return result;
    if (s_instance == nullptr)
        Load(".", nullptr);
    if (s_loadFailed || s_errorReporter == nullptr || s_errorReporter->errorSeen())
        return result;

    DOMDocument* document = s_parser->getDocument();
    DOMElement* root = document != nullptr ? document->getDocumentElement() : nullptr;
    if (root == nullptr)
        return result;

    const std::u16string name = ToXmlText(key);
    DOMNodeList* matches = root->getElementsByTagName(AsXmlCh(name));
    if (matches == nullptr || matches->getLength() == 0)
        return result;

    DOMNode* child = matches->item(0)->getFirstChild();
    if (child != nullptr)
        result = FromXmlText(child->getNodeValue());
    return result;
}

void xmlConfig::Release()
{
    if (s_instance != nullptr)
    {
        delete s_instance;
        s_instance = nullptr;
    }
    s_released = true;
}

bool xmlConfig::Load(const std::string& mediumFolder, const std::string* text)
{
    if (s_instance != nullptr)
    {
        delete s_instance;
        s_instance = nullptr;
    }
    s_released = false;
    s_instance = new xmlConfig(mediumFolder, text);
    return Document() != nullptr;
}

bool xmlConfig::LoadFrom(const std::string& mediumFolder)
{
    return Load(mediumFolder, nullptr);
}

bool xmlConfig::Parse(const std::string& text, const std::string& mediumFolder)
{
    return Load(mediumFolder, &text);
}

const DOMDocument* xmlConfig::Document()
{
    if (s_parser == nullptr || s_loadFailed || s_errorReporter == nullptr || s_errorReporter->errorSeen())
        return nullptr;
    return s_parser->getDocument();
}

const DOMTreeError* xmlConfig::ErrorReporter()
{
    return s_errorReporter;
}
