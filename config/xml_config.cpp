// The configuration document: loading, validation and lookup of config.xml.
#include "config/xml_config.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLEntityDecl.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "config/config_limits.h"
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

// The parser's memory, counted: an allocation that would take it past kMaxParserMemory fails with
// the parser library's OutOfMemoryException, which ends the parse.
class BudgetMemoryManager : public MemoryManager
{
public:
    MemoryManager* getExceptionMemoryManager() override { return XMLPlatformUtils::fgMemoryManager; }
    void* allocate(XMLSize_t size) override
    {
        if (size > config_limits::kMaxParserMemory - m_used)
            throw OutOfMemoryException();
        void* block = ::operator new(size + kHeader, std::nothrow);
        if (block == nullptr)
            throw OutOfMemoryException();
        *static_cast<XMLSize_t*>(block) = size;
        m_used += size;
        return static_cast<char*>(block) + kHeader;
    }
    void deallocate(void* p) override
    {
        if (p == nullptr)
            return;
        char* block = static_cast<char*>(p) - kHeader;
        m_used -= std::min<std::uint64_t>(m_used, *reinterpret_cast<XMLSize_t*>(block));
        ::operator delete(block);
    }
    /// Starts the count again for a new parser, the one before deleted: whatever the parser library
    /// does not give back (tests/fuzz/lsan.supp names a block of its DTD scanner per document) must
    /// not add up over the loads of one process, such as the fuzz target's. The count is the
    /// process's: documents that are held at once (ConfigDocument) share it.
    void Reset() { m_used = 0; }

private:
    // Each block starts with its size, in a header that keeps the block's alignment.
    static constexpr std::size_t kHeader = alignof(std::max_align_t);
    std::uint64_t m_used = 0;
};

BudgetMemoryManager s_parserMemory;

// The parser of config.xml, which tells the resolver which system id names the DTD's external
// subset, so that a refusal of it speaks of a grammar, and holds the document to the limits of
// config_limits.h as the scanner meets it: each expansion of an internal entity counts its text
// with the resolver (external entities count their bytes as they are read), and an element deeper
// than kMaxElementDepth stops the parse before its node is made. The scanner's cost grows with the
// square of the depth, so it stops after a bounded amount of work whatever follows.
class MediumDOMParser : public XercesDOMParser
{
public:
    MediumDOMParser() : XercesDOMParser(nullptr, &s_parserMemory) {}
    void SetResolver(MediumEntityResolver* resolver)
    {
        m_resolver = resolver;
        setXMLEntityResolver(resolver);
    }
    /// Where the first element of each key's name below the root begins its content goes into the
    /// key's line and column in `config`.
    void SetPlaces(MediumConfig* config)
    {
        m_config = config;
        m_placed.assign(MediumConfig::KeyNames().size(), false);
    }
    void doctypeDecl(const DTDElementDecl& elemDecl, const XMLCh* const publicId, const XMLCh* const systemId,
                     const bool hasIntSubset, const bool hasExtSubset) override
    {
        if (m_resolver != nullptr)
            m_resolver->SetDocumentTypeSystemId(hasExtSubset ? systemId : nullptr);
        XercesDOMParser::doctypeDecl(elemDecl, publicId, systemId, hasIntSubset, hasExtSubset);
    }
    void startEntityReference(const XMLEntityDecl& entDecl) override
    {
        if (m_resolver != nullptr && !entDecl.isExternal())
            m_resolver->AddEntityText(entDecl.getValueLen(), getScanner()->getLocator());
        XercesDOMParser::startEntityReference(entDecl);
    }
    void startElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const XMLCh* const elemPrefix,
                      const RefVectorOf<XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override
    {
        if (m_depth + 1 > config_limits::kMaxElementDepth)
            TooDeep();
        // An empty element gets no endElement.
        if (!isEmpty)
            ++m_depth;
        if (!isRoot)
            RecordPlace(elemDecl, elemPrefix);
        XercesDOMParser::startElement(elemDecl, urlId, elemPrefix, attrList, attrCount, isEmpty, isRoot);
    }
    void endElement(const XMLElementDecl& elemDecl, const unsigned int urlId, const bool isRoot,
                    const XMLCh* const elemPrefix) override
    {
        --m_depth;
        XercesDOMParser::endElement(elemDecl, urlId, isRoot, elemPrefix);
    }

private:
    // Records the scanner's place, just after the start tag, when the element is the first of a
    // key's name. The name is the one the document's node gets (the prefix, when there is one, a
    // colon and the local name), which is the name that the lookup of a key compares.
    void RecordPlace(const XMLElementDecl& elemDecl, const XMLCh* const elemPrefix)
    {
        if (m_config == nullptr)
            return;
        std::u16string name;
        if (elemPrefix != nullptr && *elemPrefix != 0)
        {
            name = reinterpret_cast<const char16_t*>(elemPrefix);
            name += u':';
        }
        name += reinterpret_cast<const char16_t*>(elemDecl.getBaseName());
        const std::vector<const char*>& keys = MediumConfig::KeyNames();
        for (std::size_t i = 0; i < keys.size(); ++i)
        {
            if (!SameName(name, keys[i]))
                continue;
            if (!m_placed[i])
            {
                m_placed[i] = true;
                ConfigValue* value = m_config->Find(keys[i]);
                const Locator* where = getScanner()->getLocator();
                value->line = static_cast<unsigned long>(where->getLineNumber());
                value->column = static_cast<unsigned long>(where->getColumnNumber());
            }
            return;
        }
    }

    static bool SameName(const std::u16string& name, const char* key)
    {
        std::size_t i = 0;
        for (; i < name.size() && key[i] != 0; ++i)
            if (name[i] != static_cast<char16_t>(key[i]))
                return false;
        return i == name.size() && key[i] == 0;
    }

    [[noreturn]] void TooDeep()
    {
        const std::u16string text = ToXmlText("elements are nested deeper than the limit of " +
                                              std::to_string(config_limits::kMaxElementDepth) +
                                              " levels, so the document is not loaded");
        if (ErrorHandler* errors = getErrorHandler())
            errors->fatalError(SAXParseException(AsXmlCh(text), *getScanner()->getLocator()));
        throw MediumReferenceRefused{};
    }

    MediumEntityResolver* m_resolver = nullptr;
    MediumConfig* m_config = nullptr;
    std::vector<bool> m_placed;
    unsigned m_depth = 0;
};

constexpr const char* kConfigName = "config.xml";

// The parser's UTF-8 decoder puts the byte that breaks a sequence raw into its message ("invalid byte
// '<byte>' at position 2 of a 3-byte sequence"), so that a 0x00 shows as nothing and others as
// whatever a terminal makes of them. The message with the byte in hexadecimal and the cause named;
// any other message as it is.
wxString WithByteInHex(const wxString& message)
{
    const wxString before = "invalid byte '";
    const wxString after = "' at position ";
    if (!message.StartsWith(before))
        return message;
    const size_t end = message.find(after, before.size());
    if (end == wxString::npos || end > before.size() + 1)
        return message;
    const wxUint32 byte = end == before.size() ? 0 : message[before.size()].GetValue();
    if (byte > 0xFF)
        return message;
    return wxString::Format("invalid byte 0x%02X", static_cast<unsigned>(byte)) + message.substr(end + 1) +
           ": the document is not UTF-8, the encoding it declares (or is read in when it declares none)";
}

// The first bytes of `document` when they show UTF-16 (by a byte order mark, or by "<?" in two-byte
// units) while its declaration names an encoding of single bytes, such as UTF-8: the parser would
// read it in the declared encoding and fail at a byte that says nothing of the cause. Empty when
// the bytes and the declaration agree, or there is no declaration to go by.
std::string EncodingMismatch(const InputSource& document)
{
    const std::unique_ptr<BinInputStream> stream(document.makeStream());
    if (stream == nullptr)
        return {};
    XMLByte bytes[512];
    XMLSize_t length = 0;
    for (XMLSize_t got;
         length < sizeof bytes && (got = stream->readBytes(bytes + length, sizeof bytes - length)) > 0;)
        length += got;
    bool bigEndian = false;
    std::size_t start = 0;
    std::string shown;
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE &&
        !(length >= 4 && bytes[2] == 0 && bytes[3] == 0))
        start = 2, shown = "begins with the byte order mark of UTF-16 (little-endian), 0xFF 0xFE,";
    else if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        start = 2, bigEndian = true,
        shown = "begins with the byte order mark of UTF-16 (big-endian), 0xFE 0xFF,";
    else if (length >= 4 && bytes[0] == '<' && bytes[1] == 0 && bytes[2] == '?' && bytes[3] == 0)
        shown = "is written in UTF-16 (little-endian), byte 0x00 at position 2,";
    else if (length >= 4 && bytes[0] == 0 && bytes[1] == '<' && bytes[2] == 0 && bytes[3] == '?')
        bigEndian = true, shown = "is written in UTF-16 (big-endian), byte 0x00 at position 1,";
    else
        return {};
    // The declaration, as far as it is ASCII.
    std::string declaration;
    for (std::size_t i = start; i + 1 < length; i += 2)
    {
        const unsigned unit = bigEndian ? bytes[i] << 8 | bytes[i + 1] : bytes[i + 1] << 8 | bytes[i];
        if (unit == 0 || unit >= 0x80)
            break;
        declaration += static_cast<char>(unit);
        if (declaration.size() >= 2 && declaration.compare(declaration.size() - 2, 2, "?>") == 0)
            break;
    }
    if (declaration.compare(0, 5, "<?xml") != 0)
        return {};
    const std::size_t name = declaration.find("encoding");
    const std::size_t quote = name == std::string::npos ? name : declaration.find_first_of("\"'", name);
    if (quote == std::string::npos)
        return {};
    const std::size_t close = declaration.find(declaration[quote], quote + 1);
    if (close == std::string::npos)
        return {};
    const std::string encoding = declaration.substr(quote + 1, close - quote - 1);
    std::string upper;
    for (char c : encoding)
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const char* twoByte : {"UTF-16", "UTF16", "UCS-2", "UCS2", "ISO-10646-UCS-2", "UNICODE"})
        if (upper.compare(0, std::strlen(twoByte), twoByte) == 0)
            return {};
    return "the document " + shown + " but declares encoding \"" + encoding +
           "\": its encoding is not the one it declares";
}

// The value of `key` in `document`: the node value of the first child of the first element of
// that name below the root, in document order.
wxString KeyText(const DOMDocument* document, const char* key)
{
    wxString result;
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
} // namespace

DOMTreeError::DOMTreeError() : m_errorSeen(false) {}
DOMTreeError::~DOMTreeError() = default;

void DOMTreeError::Record(ConfigDiagnostic::Severity severity, const SAXParseException& exc)
{
    m_diagnostics.push_back(ConfigDiagnostic{
        severity, FromXmlText(exc.getSystemId()), static_cast<unsigned long>(exc.getLineNumber()),
        static_cast<unsigned long>(exc.getColumnNumber()), WithByteInHex(FromXmlText(exc.getMessage()))});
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

ConfigDocument::ConfigDocument(const std::string& mediumRoot, const std::string* text)
{
    try
    {
        XMLPlatformUtils::Initialize();
        m_libraryStarted = true;
    }
    catch (const XMLException& exc)
    {
        // Without the parser library there is nothing to look up: the load fails with the
        // exception's text alone.
        m_config.exceptions.push_back({FromXmlText(exc.getMessage()), "XMLException"});
        return;
    }

    s_parserMemory.Reset();
    MediumDOMParser* parser = new MediumDOMParser;
    m_parser.reset(parser);
    m_parser->setValidationScheme(XercesDOMParser::Val_Always);
    m_parser->setDoNamespaces(true);
    m_parser->setDoSchema(true);
    m_parser->setIncludeIgnorableWhitespace(false);
    // Entities that expand into each other ("billion laughs") would otherwise hold the installer for
    // minutes and eat the memory; the parser reports a document over the limit as an error.
    m_securityManager.reset(new SecurityManager);
    m_securityManager->setEntityExpansionLimit(config_limits::kMaxEntityExpansions);
    m_parser->setSecurityManager(m_securityManager.get());

    m_errorReporter.reset(new DOMTreeError);
    m_parser->setErrorHandler(m_errorReporter.get());

    // The parser reads only what the medium holds: every grammar and external entity goes through
    // the resolver, which opens files below the medium's folder and refuses the network and
    // everything outside; with its own resolution switched off, the parser never opens a file or
    // a URL itself.
    m_resolver.reset(new MediumEntityResolver(mediumRoot, m_errorReporter.get()));
    parser->SetResolver(m_resolver.get());
    parser->SetPlaces(&m_config);
    m_parser->setDisableDefaultEntityResolution(true);

    Parse(text);
    parser->SetPlaces(nullptr);

    m_config.diagnostics = m_errorReporter->Diagnostics();
    m_config.loaded = m_config.exceptions.empty() && !m_failed && !m_errorReporter->errorSeen();
    const DOMDocument* document = Document();
    for (const char* key : MediumConfig::KeyNames())
    {
        ConfigValue* value = m_config.Find(key);
        if (document == nullptr)
            *value = ConfigValue{};
        else
            value->text = KeyText(document, key);
    }
}

void ConfigDocument::Parse(const std::string* text)
{
    // config.xml is opened by the resolver too, relative to the medium's folder, so that the
    // folder's name never passes through a conversion; a FIFO, a folder or a device is not parsed
    // (the parser would wait for ever on a FIFO) and is reported as a file that cannot be opened.
    // A text given in memory stands for the medium's config.xml: its system id is the same, so
    // that its relative references resolve against the medium's folder.
    std::string why;
    // A text in memory is held to the size of a file, as config.xml on the medium is.
    if (text != nullptr && text->size() > config_limits::kMaxFileBytes)
    {
        why = config_limits::FileTooLarge(text->size());
        text = nullptr;
    }
    const std::unique_ptr<InputSource> document(
        !why.empty() ? nullptr
        : text != nullptr
            ? new MemBufInputSource(reinterpret_cast<const XMLByte*>(text->data()), text->size(), kConfigName)
            : m_resolver->OpenFile(kConfigName, &why));
    if (document == nullptr)
    {
        const std::u16string systemId = ToXmlText(kConfigName);
        const std::u16string message = ToXmlText(wxString::FromUTF8(why.c_str()));
        m_errorReporter->fatalError(SAXParseException(AsXmlCh(message), nullptr, AsXmlCh(systemId), 0, 0));
        return;
    }
    try
    {
        const std::string mismatch = EncodingMismatch(*document);
        if (!mismatch.empty())
        {
            const std::u16string systemId = ToXmlText(kConfigName);
            const std::u16string message = ToXmlText(wxString::FromUTF8(mismatch.c_str()));
            m_errorReporter->fatalError(
                SAXParseException(AsXmlCh(message), nullptr, AsXmlCh(systemId), 1, 1));
        }
        else
        {
            m_parser->parse(*document);
        }
    }
    catch (const MediumReferenceRefused&)
    {
        // The resolver reported why, at the reference, before it stopped the parse.
        m_failed = true;
    }
    catch (const OutOfMemoryException&)
    {
        const std::u16string systemId = ToXmlText(kConfigName);
        const std::u16string message = ToXmlText("the parser needs more than the limit of " +
                                                 config_limits::LimitText(config_limits::kMaxParserMemory) +
                                                 " of memory for the document, so it is not loaded");
        m_errorReporter->fatalError(SAXParseException(AsXmlCh(message), nullptr, AsXmlCh(systemId), 0, 0));
        m_failed = true;
    }
    catch (const XMLException& exc)
    {
        m_config.exceptions.push_back({FromXmlText(exc.getMessage()), "XMLException"});
    }
    catch (const DOMException& exc)
    {
        m_config.exceptions.push_back({FromXmlText(exc.getMessage()), "DOMException"});
    }
    catch (const SAXException& exc)
    {
        m_config.exceptions.push_back({FromXmlText(exc.getMessage()), "SAXException"});
    }
    catch (...)
    {
        m_config.exceptions.push_back(
            {"Unexpected Exception in xmlConfig::xmlConfig().", "Unexpected Exception"});
    }
}

ConfigDocument::~ConfigDocument()
{
    // The parser goes before the objects it points to, and all of them before the library.
    m_parser.reset();
    m_errorReporter.reset();
    m_securityManager.reset();
    m_resolver.reset();
    if (m_libraryStarted)
        XMLPlatformUtils::Terminate();
}

const DOMDocument* ConfigDocument::Document() const
{
    if (!m_config.loaded || m_parser == nullptr)
        return nullptr;
    return m_parser->getDocument();
}

MediumConfig LoadMediumConfig(const std::string& mediumRoot)
{
    return ConfigDocument(mediumRoot).Config();
}

MediumConfig ParseMediumConfig(const std::string& text, const std::string& mediumRoot)
{
    return ConfigDocument(mediumRoot, &text).Config();
}

std::unique_ptr<MediumConfig> xmlConfig::s_config;

wxString xmlConfig::Get(wxString key)
{
    const ConfigValue* value = Config().Find(key);
    return value != nullptr ? value->text : wxString();
}

void xmlConfig::Use(MediumConfig config)
{
    s_config = std::make_unique<MediumConfig>(std::move(config));
}

const MediumConfig& xmlConfig::Config()
{
    static const MediumConfig s_none;
    return s_config != nullptr ? *s_config : s_none;
}

void xmlConfig::Release()
{
    s_config.reset();
}
