// Checking the keys of config.xml.
#include "check/key_checks.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>

#include "check/name_rules.h"
#include "config/config_limits.h"
#include "config/medium_entity_resolver.h"
#include "config/switch_rule.h"
#include "config/xml_config.h"
#include "engine/install_names.h"
#include "engine/tree_copy.h"
#include "platform/path_rules.h"

using namespace xercesc;

namespace check
{
namespace
{
// The parser's UTF-16 text as UTF-8, without any locale in between.
std::string Utf8(const XMLCh* text)
{
    return std::string(FromXmlText(text).utf8_str());
}

// A value as a message shows it: in single quotes, control characters and bytes that are not
// UTF-8 as \xNN.
std::string Shown(const std::string& value)
{
    return "'" + platform::DisplayName(value) + "'";
}

struct Place
{
    std::string name;
    unsigned long line;
    unsigned long column;
};

// Thrown out of the second reading when the document passes the loader's limits: it changed since
// the loader read it.
struct PastTheLimits
{
};

// Records where each element's content begins, in document order. A document deeper, or with more
// text, than the loader lets through stops the reading.
class PlaceRecorder : public DefaultHandler
{
public:
    explicit PlaceRecorder(std::vector<Place>* places) : m_places(places) {}
    void setDocumentLocator(const Locator* const locator) override { m_locator = locator; }
    void startElement(const XMLCh* const, const XMLCh* const, const XMLCh* const qname,
                      const Attributes&) override
    {
        if (++m_depth > config_limits::kMaxElementDepth)
            throw PastTheLimits{};
        m_places->push_back({Utf8(qname),
                             m_locator ? static_cast<unsigned long>(m_locator->getLineNumber()) : 0,
                             m_locator ? static_cast<unsigned long>(m_locator->getColumnNumber()) : 0});
    }
    void endElement(const XMLCh* const, const XMLCh* const, const XMLCh* const) override { --m_depth; }
    void characters(const XMLCh* const, const XMLSize_t length) override
    {
        m_text += length;
        if (m_text > config_limits::kMaxFileBytes + config_limits::kMaxEntityText)
            throw PastTheLimits{};
    }
    // Faults were reported by the loader already; this pass only places elements.
    void error(const SAXParseException&) override {}
    void fatalError(const SAXParseException&) override {}

private:
    std::vector<Place>* m_places;
    const Locator* m_locator = nullptr;
    unsigned m_depth = 0;
    std::uint64_t m_text = 0;
};

// The elements of `mediumRoot`'s config.xml in document order with their places; empty when it cannot
// be read. The document, its grammar and its entities are read as the loader reads them, through
// the resolver that keeps the parser below the medium's folder and off the network.
std::vector<Place> ElementPlaces(const std::string& mediumRoot)
{
    std::vector<Place> places;
    SecurityManager limits; // outlives the reader, which keeps a pointer to it
    limits.setEntityExpansionLimit(config_limits::kMaxEntityExpansions);
    MediumEntityResolver resolver(mediumRoot, nullptr);
    // The reader itself, not the factory's interface, takes an XMLEntityResolver, which learns the
    // base and the kind of each reference.
    std::unique_ptr<SAX2XMLReaderImpl> reader(new SAX2XMLReaderImpl);
    reader->setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader->setFeature(XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader->setProperty(XMLUni::fgXercesSecurityManager, &limits);
    reader->setXMLEntityResolver(&resolver);
    PlaceRecorder recorder(&places);
    reader->setContentHandler(&recorder);
    reader->setErrorHandler(&recorder);
    std::string why;
    const std::unique_ptr<InputSource> source(resolver.OpenFile("config.xml", &why));
    if (source == nullptr)
        return places;
    try
    {
        reader->parse(*source);
    }
    catch (...)
    {
        places.clear();
    }
    return places;
}

// Every element below `node`, in document order, entity references' contents included.
void CollectElements(const DOMNode* node, std::vector<const DOMElement*>* elements)
{
    for (const DOMNode* child = node->getFirstChild(); child != nullptr; child = child->getNextSibling())
    {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE)
            elements->push_back(static_cast<const DOMElement*>(child));
        CollectElements(child, elements);
    }
}

bool HasElementChild(const DOMElement* element)
{
    return element->getFirstElementChild() != nullptr;
}

// What a node that ends or replaces a value is, for a message.
std::string Describe(const DOMNode* node)
{
    switch (node->getNodeType())
    {
    case DOMNode::ELEMENT_NODE:
        return "the element <" + Utf8(node->getNodeName()) + ">";
    case DOMNode::ENTITY_REFERENCE_NODE:
        return "the entity reference &" + Utf8(node->getNodeName()) + ";";
    case DOMNode::COMMENT_NODE:
        return "a comment";
    case DOMNode::CDATA_SECTION_NODE:
        return "a CDATA section";
    case DOMNode::PROCESSING_INSTRUCTION_NODE:
        return "a processing instruction";
    default:
        return "another node";
    }
}

bool IsBlank(const std::string& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// The first node after the value that carries something the installer does not read: text that
// is not blank, an element or an entity reference. Comments and processing instructions alone
// lose nothing.
const DOMNode* FirstLostNode(const DOMNode* value)
{
    for (const DOMNode* node = value->getNextSibling(); node != nullptr; node = node->getNextSibling())
    {
        switch (node->getNodeType())
        {
        case DOMNode::COMMENT_NODE:
        case DOMNode::PROCESSING_INSTRUCTION_NODE:
            continue;
        case DOMNode::TEXT_NODE:
        case DOMNode::CDATA_SECTION_NODE:
            if (IsBlank(Utf8(node->getNodeValue())))
                continue;
            return node;
        default:
            return node;
        }
    }
    return nullptr;
}

// The node that ends the value: the first sibling after it that is not text. Text after a comment
// is lost, and it is the comment that cut the value.
const DOMNode* CuttingNode(const DOMNode* value)
{
    const DOMNode* lost = FirstLostNode(value);
    if (lost == nullptr)
        return nullptr;
    for (const DOMNode* node = value->getNextSibling(); node != nullptr; node = node->getNextSibling())
        if (node->getNodeType() != DOMNode::TEXT_NODE)
            return node;
    return lost;
}

bool IsSwitch(const std::string& key)
{
    return key == "RunFromCD" || key == "AllowDesktopShortcut" || key == "AllowLaunchOnInstalled";
}

std::string ToLowerAscii(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::size_t EditDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool IsAbsolute(const std::string& configPath)
{
    const std::string native = platform::FromConfigPath(configPath);
    const bool driveLetter =
        native.size() >= 2 && std::isalpha(static_cast<unsigned char>(native[0])) && native[1] == ':';
    return (!native.empty() && native[0] == '/') || driveLetter;
}

class KeyChecker
{
public:
    KeyChecker(const MediumConfig& config, const std::string& shownName, const TreeListing& listing)
        : m_config(config), m_file(shownName), m_listing(listing)
    {
    }

    KeyCheck Run(const DOMDocument& document, const std::string& mediumRoot)
    {
        for (const std::string& key : InstallerKeys())
            m_result.keys[key];
        const DOMElement* root = document.getDocumentElement();
        if (root == nullptr)
            return m_result;

        std::vector<const DOMElement*> elements;
        CollectElements(root, &elements);
        // The places of the second reading, root first; they are used only when both readings
        // saw the same elements.
        std::vector<Place> places = ElementPlaces(mediumRoot);
        const bool placed =
            places.size() == elements.size() + 1 &&
            std::equal(elements.begin(), elements.end(), places.begin() + 1,
                       [](const DOMElement* e, const Place& p) { return Utf8(e->getTagName()) == p.name; });

        for (std::size_t i = 0; i < elements.size(); ++i)
        {
            const Place where = placed ? places[i + 1] : Place{"", 0, 0};
            CheckElement(elements[i], where);
        }
        CheckValues();
        return m_result;
    }

private:
    void Add(Severity severity, unsigned long line, unsigned long column, const std::string& message)
    {
        m_result.findings.push_back({severity, m_file, line, column, message});
    }

    void CheckElement(const DOMElement* element, const Place& where)
    {
        const std::string name = Utf8(element->getTagName());
        auto key = m_result.keys.find(name);
        if (key == m_result.keys.end())
        {
            // An element with elements inside groups keys, and one inside a key is part of its
            // value; only a leaf outside the keys can be a misspelt key.
            if (HasElementChild(element) || InsideKey(element))
                return;
            const std::string nearest = NearestKey(name);
            Add(Severity::Warning, where.line, where.column,
                name + " is not a key that the installer reads" +
                    (nearest.empty() ? std::string() : "; did you mean " + nearest + "?"));
            return;
        }
        KeyValue& value = key->second;
        if (value.present)
        {
            Add(Severity::Warning, where.line, where.column,
                name + " appears again; the installer reads only the first" +
                    (value.line > 0 ? ", on line " + std::to_string(value.line) : std::string()));
            return;
        }
        value.present = true;
        value.line = where.line;
        value.column = where.column;
        value.value = std::string(m_config.Find(wxString::FromUTF8(name.c_str()))->text.utf8_str());

        const DOMNode* first = element->getFirstChild();
        if (first == nullptr)
            return;
        switch (first->getNodeType())
        {
        case DOMNode::TEXT_NODE:
        case DOMNode::CDATA_SECTION_NODE:
            if (const DOMNode* cut = CuttingNode(first))
            {
                // Text right after a CDATA section is cut off by the section's end.
                const std::string at = cut->getNodeType() == DOMNode::TEXT_NODE
                                           ? "the end of its first " + Describe(first).substr(2)
                                           : Describe(cut);
                Add(Severity::Warning, where.line, where.column,
                    name + " is cut short at " + at + ": the installer reads only " + Shown(value.value));
            }
            break;
        case DOMNode::COMMENT_NODE:
            Add(Severity::Warning, where.line, where.column,
                name + " reads as the text of a comment, " + Shown(value.value) +
                    ": its first child is a comment");
            break;
        default:
            Add(Severity::Warning, where.line, where.column,
                name + " reads as empty: its first child is " + Describe(first));
            break;
        }
    }

    bool InsideKey(const DOMElement* element) const
    {
        for (const DOMNode* up = element->getParentNode(); up != nullptr; up = up->getParentNode())
            if (up->getNodeType() == DOMNode::ELEMENT_NODE &&
                m_result.keys.count(Utf8(up->getNodeName())) > 0)
                return true;
        return false;
    }

    void CheckValues()
    {
        const auto at = [this](const std::string& key) -> const KeyValue& { return m_result.keys[key]; };
        const auto missing = [&](const std::string& key, Severity severity, const std::string& consequence)
        {
            const KeyValue& value = at(key);
            if (!value.value.empty())
                return;
            Add(severity, value.line, value.column,
                key + (value.present ? " is empty: " : " is missing: ") + consequence);
        };
        // What the installer refuses as an installation that would not work, by its own rule.
        for (const InstallNameFault& fault :
             UnworkableInstallNames(at("AppName").value, at("EXEPath").value, m_listing))
        {
            const KeyValue& value = at(fault.key);
            if (fault.empty)
                Add(Severity::Error, value.line, value.column,
                    fault.key + (value.present ? " is empty: " : " is missing: ") + fault.consequence);
            else
                Add(Severity::Error, value.line, value.column, fault.reason);
        }
        missing("Caption", Severity::Warning, "the wizard has no title");

        for (const std::string& key : InstallerKeys())
        {
            const KeyValue& value = at(key);
            if (!value.present || !IsSwitch(key) || IsSwitchOn(wxString::FromUTF8(value.value.c_str())))
                continue;
            const std::string lower = ToLowerAscii(value.value);
            if (value.value.empty() || lower == "false" || value.value == "0")
                continue;
            Add(Severity::Warning, value.line, value.column,
                key + " is off: " + Shown(value.value) + " is not \"true\" or \"1\"");
        }

        const struct
        {
            const char* key;
            std::string reason;
        } refused[] = {
            {"AppName", UnsafeInstallNames(at("AppName").value, "", "")},
            {"EXEPath", UnsafeInstallNames("", at("EXEPath").value, "")},
            {"ShortcutPath", UnsafeInstallNames("", "", at("ShortcutPath").value)},
        };
        for (const auto& r : refused)
            if (!r.reason.empty())
                Add(Severity::Error, at(r.key).line, at(r.key).column,
                    "the installer refuses this: " + r.reason);

        const KeyValue& defaultPath = at("DefaultProgramPath");
        if (const std::string why = UnsafeDefaultProgramPath(defaultPath.value); !why.empty())
            Add(Severity::Error, defaultPath.line, defaultPath.column,
                "the installer does not use this: " + why + " The wizard offers the install base instead.");

        const KeyValue& appName = at("AppName");
        if (refused[0].reason.empty() && !appName.value.empty())
        {
            const std::string why = NonPortableReason(appName.value);
            if (!why.empty())
                Add(Severity::Warning, appName.line, appName.column,
                    "AppName " + Shown(appName.value) + " " + why + "; it names the installed folder");
        }
        for (const char* key : {"DefaultProgramPath", "ShortcutPath"})
        {
            const KeyValue& value = at(key);
            if (IsAbsolute(value.value))
                Add(Severity::Warning, value.line, value.column,
                    std::string(key) + " " + Shown(value.value) +
                        " is absolute; the installer appends it all the same, below " +
                        (std::string(key) == "ShortcutPath" ? "the menu folders" : "the install base"));
        }
    }

    const MediumConfig& m_config;
    std::string m_file;
    const TreeListing& m_listing;
    KeyCheck m_result;
};
} // namespace

const std::vector<std::string>& InstallerKeys()
{
    static const std::vector<std::string> keys = {
        "Caption",     "WelcomeText",  "RunFromCD",          "LaunchScript",         "EXEPath",
        "LicenseText", "LocationText", "DefaultProgramPath", "AllowDesktopShortcut", "AllowLaunchOnInstalled",
        "AppName",     "ShortcutPath"};
    return keys;
}

std::string NearestKey(const std::string& name)
{
    const std::string folded = ToLowerAscii(name);
    std::string best;
    std::size_t bestDistance = 3;
    for (const std::string& key : InstallerKeys())
    {
        const std::size_t distance = EditDistance(folded, ToLowerAscii(key));
        if (distance < bestDistance)
        {
            best = key;
            bestDistance = distance;
        }
    }
    return best;
}

KeyCheck CheckKeys(const DOMDocument& document, const MediumConfig& config, const std::string& mediumRoot,
                   const std::string& shownName, const TreeListing& listing)
{
    return KeyChecker(config, shownName, listing).Run(document, mediumRoot);
}
} // namespace check
