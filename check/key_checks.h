// The keys of a loaded config.xml, read the way the installer reads them, and what in them an
// author probably did not mean.
#pragma once

#include "check/check_report.h"

#include <map>
#include <string>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
XERCES_CPP_NAMESPACE_END

struct MediumConfig;
struct TreeListing;

namespace check
{
/// Where a key stands and what the installer reads from it.
struct KeyValue
{
    bool present = false;   ///< an element of this name exists below the root
    std::string value;      ///< UTF-8; the key's text in the MediumConfig
    unsigned long line = 0; ///< where the first element's content begins; 0 when unknown
    unsigned long column = 0;
};

struct KeyCheck
{
    std::map<std::string, KeyValue> keys; ///< every key that the installer reads, present or not
    std::vector<Finding> findings;        ///< in document order, then the missing keys
};

/// The keys that the installer reads, in the order of the table of keys.
const std::vector<std::string>& InstallerKeys();

/// The key nearest to `name` by edit distance, ignoring case, when it is near enough to be a
/// misspelling of it (at most two edits, or the same letters in another case); else empty.
std::string NearestKey(const std::string& name);

/// Checks the keys of `document`, the installer's loaded config.xml, whose configuration is `config`
/// (ConfigDocument::Config: the values come from its fields). The config.xml of the folder `mediumRoot` is
/// read once more, without validation, with the loader's limit on entity expansions and its confinement to
/// the medium (MediumEntityResolver), only to learn the line and column of each element; when that
/// reading fails, the findings have no places. Findings are filed under `shownName`. Finds: what
/// UnworkableInstallNames refuses in AppName and EXEPath against `listing`, the medium's listing
/// (errors: empty or missing values, a program that is not installed), Caption missing or empty (a
/// warning); a switch that is off without being plainly off;
/// a key whose first child is not text (it reads as empty, or as a comment's text) or whose text is cut short
/// by a comment, an element, an entity reference or a CDATA section; a key that appears again;
/// an element without child elements whose name is no key (with the nearest key); names that the
/// installer refuses (errors); a DefaultProgramPath that the wizard does not use (an error); an
/// AppName that is no portable folder name; DefaultProgramPath and ShortcutPath that are absolute.
KeyCheck CheckKeys(const xercesc::DOMDocument& document, const MediumConfig& config,
                   const std::string& mediumRoot, const std::string& shownName, const TreeListing& listing);
} // namespace check
