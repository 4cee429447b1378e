// The medium checker.
#include "check/medium_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "check/key_checks.h"
#include "check/name_rules.h"
#include "config/switch_rule.h"
#include "config/xml_config.h"
#include "engine/install_names.h"
#include "engine/seal.h"
#include "engine/tree_copy.h"
#include "platform/below_folder.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/icon_file.h"
#include "platform/launch_file.h"
#include "platform/path_rules.h"
#include "platform/program_kind.h"
#include "platform/shell_folders.h"

namespace check
{
namespace
{
constexpr const char* kConfigName = "config.xml";

using platform::ErrnoText;
using platform::kSideImageName;

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

std::string Shown(const std::string& value)
{
    return "'" + platform::DisplayName(value) + "'";
}

// What a file on the medium is, for starting it.
struct Startable
{
    bool exists = false;
    bool regular = false;
    bool folder = false;
    int error = 0;
    bool executeBit = false;
    bool elf = false;
    bool script = false;     ///< begins with "#!"
    std::string interpreter; ///< of a script: the path after "#!"
};

Startable Examine(const std::string& path)
{
    Startable result;
    platform::FileStatus st;
    if (const std::error_code error = platform::StatusOfPath(path, &st, true))
    {
        result.error = error.value();
        return result;
    }
    result.exists = true;
    result.folder = st.kind == platform::FileKind::Folder;
    result.regular = st.kind == platform::FileKind::File;
    if (!result.regular)
        return result;
    result.executeBit = (st.permissions & 0111) != 0;
    std::error_code openError;
    platform::FileDescriptor fd = platform::OpenPath(path, platform::OpenAs::Reading, &openError);
    if (fd.Valid())
    {
        const platform::ProgramKind kind = platform::SniffProgram(fd.Get());
        result.elf = kind == platform::ProgramKind::Elf;
        result.script = kind == platform::ProgramKind::Script;
        char head[256];
        std::size_t got = 0;
        if (result.script && platform::ReadAt(fd.Get(), head, sizeof head, 0, &got))
            got = 0;
        fd.Close();
        if (got > 2)
        {
            const std::string line(head + 2, got - 2);
            const std::size_t start = line.find_first_not_of(" \t");
            if (start != std::string::npos)
                result.interpreter = line.substr(start, line.find_first_of(" \t\r\n", start) - start);
        }
    }
    return result;
}

const char* const kNotAProgram = "is neither an ELF program nor a script that begins with \"#!\"";

// `relativePath` as an ISO 9660 image without Rock Ridge or Joliet shows it: each level cut to
// eight characters and an extension of three after its last dot, a leading dot made '_', in lower
// case (as Linux shows such names).
std::string CutTo83(const std::string& relativePath)
{
    std::string cut;
    for (const std::string& level : platform::SplitLevels(relativePath))
    {
        std::string name = level;
        if (!name.empty() && name[0] == '.')
            name[0] = '_';
        const std::size_t dot = name.rfind('.');
        std::string base = dot == std::string::npos ? name : name.substr(0, dot);
        std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        for (char& c : base)
            c = c == '.' ? '_' : c;
        base = base.substr(0, 8);
        extension = extension.substr(0, 3);
        std::string shown = base + (extension.empty() ? "" : "." + extension);
        for (char& c : shown)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        cut += (cut.empty() ? "" : "/") + shown;
    }
    return cut;
}

bool LeadsOut(const std::string& configPath)
{
    return !UnsafeInstallNames("", configPath, "").empty();
}

class MediumChecker
{
public:
    MediumChecker(const std::string& root, const ImageProbe& probe, const ImageProbe& pngProbe,
                  bool verifySeal)
        : m_mediumRoot(root), m_probe(probe), m_pngProbe(pngProbe), m_verifySeal(verifySeal)
    {
    }

    CheckReport Run()
    {
        // The listing first: the keys are judged against what the installer would copy.
        m_listing = ListTree(m_mediumRoot);
        for (const TreeEntry& entry : m_listing.files)
            m_index.emplace(entry.relativePath, &entry);
        const bool loaded = LoadConfig();
        if (loaded)
        {
            CheckProgram();
            CheckLaunchScript();
            // What was found in config.xml's keys, in the order of its lines; the keys found missing,
            // which have no line, last.
            std::stable_sort(m_report.findings.begin() + static_cast<std::ptrdiff_t>(m_keyFindingsBegin),
                             m_report.findings.end(),
                             [](const Finding& a, const Finding& b) {
                                 return std::make_tuple(a.line == 0, a.line, a.column) <
                                        std::make_tuple(b.line == 0, b.line, b.column);
                             });
        }
        CheckSideImage();
        CheckIcons();
        CheckUninstaller();
        CheckCutNames();
        m_seal = ReadSeal(m_mediumRoot);
        CheckListing();
        CheckSeal();
        m_report.fileCount = 0;
        for (const TreeEntry& entry : m_listing.files)
            m_report.fileCount += entry.copyable ? 1 : 0;
        m_report.byteCount = CopyableBytes(m_listing);
        return std::move(m_report);
    }

private:
    void Add(Severity severity, const std::string& file, unsigned long line, unsigned long column,
             const std::string& message)
    {
        m_report.findings.push_back({severity, file, line, column, message});
    }
    void AddAtKey(Severity severity, const std::string& key, const std::string& message)
    {
        const KeyValue& value = m_keys.keys[key];
        Add(severity, kConfigName, value.line, value.column, message);
    }

    // The parser's system id as a finding names it: relative to the medium when it is inside.
    std::string ShownFile(const std::string& systemId) const
    {
        std::string file = systemId;
        if (file.compare(0, 7, "file://") == 0)
            file.erase(0, 7);
        if (file.empty())
            return kConfigName;
        const std::string inside = m_mediumRoot == "/" ? m_mediumRoot : m_mediumRoot + "/";
        if (file.compare(0, inside.size(), inside) == 0)
            file.erase(0, inside.size());
        return platform::DisplayName(file);
    }

    // Loads config.xml as the installer does, with the medium's folder as the medium; true when the
    // installer would accept it. The keys are checked while the document is held.
    bool LoadConfig()
    {
        // The installer starts in the medium's folder, so a folder that cannot be entered is named
        // as such, before any load; the load itself never changes the working directory.
        if (const std::error_code why = platform::CheckEnterablePath(m_mediumRoot))
        {
            Add(Severity::Error, "", 0, 0,
                "cannot enter the medium folder " + platform::DisplayName(m_mediumRoot) + ": " +
                    ErrnoText(why.value()));
            return false;
        }
        const ConfigDocument loaded(m_mediumRoot);
        const MediumConfig& config = loaded.Config();
        for (const ConfigDiagnostic& d : config.diagnostics)
        {
            const std::string file = ShownFile(Utf8(d.file));
            const std::string message = Utf8(d.message);
            Add(d.severity == ConfigDiagnostic::Severity::Warning ? Severity::Warning : Severity::Error, file,
                d.line, d.column, message);
            // A grammar that lists the keys refuses a misspelt one before the keys are read.
            const std::string undeclared = "no declaration found for element '";
            if (message.compare(0, undeclared.size(), undeclared) == 0)
            {
                const std::string name = message.substr(
                    undeclared.size(), message.find('\'', undeclared.size()) - undeclared.size());
                const std::string nearest = NearestKey(name);
                if (!nearest.empty() && nearest != name)
                    Add(Severity::Note, file, d.line, d.column,
                        name + " is not a key that the installer reads; did you mean " + nearest + "?");
            }
        }
        // What the installer would show in its boxes: an exception's text (its final "Problem
        // encountered loading config.xml" box says nothing that the diagnostics do not).
        for (const ConfigMessage& message : config.exceptions)
            Add(Severity::Error, kConfigName, 0, 0, Utf8(message.caption) + ": " + Utf8(message.text));

        const xercesc::DOMDocument* document = loaded.Document();
        if (document != nullptr)
        {
            m_keyFindingsBegin = m_report.findings.size();
            m_keys = CheckKeys(*document, config, m_mediumRoot, kConfigName, m_listing);
            m_report.appName = m_keys.keys["AppName"].value;
            m_report.findings.insert(m_report.findings.end(), m_keys.findings.begin(), m_keys.findings.end());
        }
        else
        {
            Add(Severity::Note, kConfigName, 0, 0,
                "the installer refuses this document, so its keys and the files they name are not checked");
        }
        return document != nullptr;
    }

    bool RunsFromMedium(const std::string& key) const
    {
        const auto at = [this](const char* name) { return m_keys.keys.at(name).value; };
        if (!IsSwitchOn(wxString::FromUTF8(at("RunFromCD").c_str())))
            return false;
        return key == "LaunchScript" ? !at("LaunchScript").empty() : at("LaunchScript").empty();
    }

    void CheckProgram()
    {
        const std::string value = m_keys.keys["EXEPath"].value;
        // An empty value, one that leads out and a program that is not installed are reported
        // with the keys, by the installer's own rule.
        if (value.empty() || LeadsOut(value))
            return;
        for (const InstallNameFault& fault :
             UnworkableInstallNames(m_keys.keys["AppName"].value, value, m_listing))
            if (fault.key == "EXEPath")
                return;
        const std::string what = "EXEPath " + Shown(value);
        const std::string path = platform::ListedPath(value);
        const Startable file = Examine(m_mediumRoot + "/" + path);
        // Installed, the program gets an execute bit whatever the medium shows; it must still be
        // something that the kernel starts.
        if (!file.elf && !file.script)
        {
            AddAtKey(Severity::Error, "EXEPath", what + " " + kNotAProgram + ", so it cannot be started");
            return;
        }
        if (RunsFromMedium("EXEPath"))
            CheckStartFromMedium("EXEPath", what, file, " (installed, it gets one)");
    }

    // What Run from CD makes of a program without an execute bit on the medium: an ELF program
    // cannot start, a script runs under /bin/sh whatever its first line names.
    void CheckStartFromMedium(const std::string& key, const std::string& what, const Startable& file,
                              const std::string& installedNote)
    {
        if (file.executeBit)
            return;
        if (file.elf)
            AddAtKey(Severity::Warning, key,
                     "Run from CD cannot start " + what +
                         " from the medium: it is an ELF program without an execute bit" + installedNote);
        else if (file.script && file.interpreter != "/bin/sh" && file.interpreter != "/usr/bin/sh")
            AddAtKey(Severity::Warning, key,
                     "Run from CD runs " + what +
                         " with /bin/sh, since it has no execute bit on the medium, "
                         "though its first line names " +
                         Shown(file.interpreter));
    }

    void CheckLaunchScript()
    {
        const std::string value = m_keys.keys["LaunchScript"].value;
        if (value.empty())
            return;
        const std::string what = "LaunchScript " + Shown(value);
        if (!RunsFromMedium("LaunchScript"))
        {
            AddAtKey(Severity::Note, "LaunchScript", what + " is not used: RunFromCD is off");
            return;
        }
        // The wizard's own rule; only what it would start is examined.
        const platform::LaunchFile launched = platform::FindLaunchFile(m_mediumRoot, value);
        if (launched.verdict == platform::LaunchFile::Verdict::LeadsOut)
        {
            AddAtKey(Severity::Error, "LaunchScript", what + " cannot be started: " + launched.reason);
            return;
        }
        if (launched.verdict == platform::LaunchFile::Verdict::Unreachable)
        {
            AddAtKey(Severity::Error, "LaunchScript",
                     what + " is not on the medium: " + ErrnoText(launched.error));
            return;
        }
        const Startable file = Examine(launched.path);
        if (!file.exists)
            AddAtKey(Severity::Error, "LaunchScript",
                     what + " is not on the medium: " + ErrnoText(file.error));
        else if (file.folder)
            AddAtKey(Severity::Note, "LaunchScript",
                     what + " is a folder: Run from CD opens it in the file manager");
        else if (!file.regular)
            AddAtKey(Severity::Error, "LaunchScript", what + " is not a regular file");
        else if (file.executeBit && !file.elf && !file.script)
            AddAtKey(Severity::Warning, "LaunchScript",
                     what + " has an execute bit but " + kNotAProgram + ", so it cannot be started");
        else if (file.elf || file.script)
            CheckStartFromMedium("LaunchScript", what, file, "");
        else if (!file.executeBit)
            AddAtKey(Severity::Note, "LaunchScript",
                     what +
                         " is no program: Run from CD opens it with the desktop's application for its type");
    }

    void CheckSideImage()
    {
        const std::string path = m_mediumRoot + "/" + kSideImageName;
        // Found and read as the wizard reads it, so that a link out of the medium is not followed
        // and a FIFO is not waited on.
        std::string bytes;
        const std::string problem =
            platform::ReadFileBelowFolder(m_mediumRoot, kSideImageName, platform::kMaxSideImageBytes, &bytes);
        if (problem == ErrnoText(ENOENT))
        {
            Add(Severity::Warning, kSideImageName, 0, 0,
                "missing (" + problem +
                    "): the wizard shows an error about it, then runs without a side image");
            return;
        }
        if (!problem.empty())
        {
            Add(Severity::Warning, kSideImageName, 0, 0,
                "is not read (" + problem +
                    "): the wizard shows an error about it, then runs without a side image");
            return;
        }
        const std::string why = m_probe ? m_probe(path) : std::string();
        if (!why.empty())
            Add(Severity::Warning, kSideImageName, 0, 0,
                "does not load as a JPEG image (" + why +
                    "): the wizard shows an error about it, then runs without a side image");
    }

    // The program's icon: the installer names T/icon.png in the entries when it is a PNG, else
    // T/icon.svg when that is an SVG, else a themed icon.
    void CheckIcons()
    {
        bool pngUsed = false;
        const struct
        {
            const char* name;
            platform::IconFormat format;
            const char* what;
        } icons[] = {{platform::kPngIconName, platform::IconFormat::Png, "a PNG image"},
                     {platform::kSvgIconName, platform::IconFormat::Svg, "an SVG image"}};
        for (const auto& icon : icons)
        {
            const std::string path = m_mediumRoot + "/" + icon.name;
            platform::FileStatus st;
            if (platform::StatusOfPath(path, &st, false))
                continue;
            if (st.kind == platform::FileKind::Link)
            {
                // Followed only where the listing found that it leads to a file inside the
                // medium, which the installer then installs; a link that leads elsewhere is
                // reported by the listing and never opened here.
                const auto listed = m_index.find(icon.name);
                if (listed == m_index.end() || !listed->second->copyable ||
                    platform::StatusOfPath(path, &st, true))
                    continue;
            }
            if (st.kind != platform::FileKind::File)
            {
                Add(Severity::Warning, icon.name, 0, 0,
                    "is not a regular file: the menu entries show the generic program icon instead");
                continue;
            }
            std::error_code openError;
            platform::FileDescriptor fd = platform::OpenPath(path, platform::OpenAs::Reading, &openError);
            const platform::IconInspection inspection =
                !fd.Valid()
                    ? platform::IconInspection{false, 0, 0, "cannot be read: " + ErrnoText(openError.value())}
                    : platform::InspectIcon(fd.Get(), icon.format);
            if (fd.Valid())
                fd.Close();
            if (!inspection.ok)
            {
                Add(Severity::Warning, icon.name, 0, 0,
                    std::string("is not ") + icon.what + " (" + inspection.problem +
                        "): the menu entries show the generic program icon instead");
                continue;
            }
            if (icon.format == platform::IconFormat::Svg && pngUsed)
            {
                Add(Severity::Note, icon.name, 0, 0,
                    std::string("is not used: the menu entries show ") + platform::kPngIconName);
                continue;
            }
            if (icon.format != platform::IconFormat::Png)
                continue;
            pngUsed = true;
            if (const std::string why = m_pngProbe ? m_pngProbe(path) : std::string(); !why.empty())
                Add(Severity::Warning, icon.name, 0, 0,
                    "does not load as a PNG image (" + why +
                        "): the menu entries name it, and desktops show a broken or no icon");
            else if (inspection.width < platform::kSmallestSharpIcon ||
                     inspection.height < platform::kSmallestSharpIcon)
                Add(Severity::Note, icon.name, 0, 0,
                    "is " + std::to_string(inspection.width) + "\xC3\x97" +
                        std::to_string(inspection.height) +
                        " pixels: menus and launchers show icons at 48\xC3\x97"
                        "48 and larger, so at least that size is recommended");
        }
    }

    void CheckUninstaller()
    {
        const std::string name = platform::kUninstallerName;
        const Startable file = Examine(m_mediumRoot + "/" + name);
        const std::string none =
            ": an installation from this medium has no uninstaller and no Uninstall menu entry";
        if (!file.exists)
            Add(Severity::Error, name, 0, 0,
                "missing" + none + " (ferrule-make-medium adds Ferrule's uninstaller)");
        else if (!file.regular)
            Add(Severity::Error, name, 0, 0, "is not a file" + none);
        else if (!file.elf && !file.script)
            Add(Severity::Warning, name, 0, 0, std::string("cannot be started: it ") + kNotAProgram);
    }

    // A medium whose names were cut to 8.3 (an ISO 9660 image made without Rock Ridge or Joliet,
    // shown in lower case): the files that the installer looks for under their own names are
    // there under their cut names, which are installed as ordinary files.
    void CheckCutNames()
    {
        std::string found;
        for (const char* whole : {platform::kUninstallerName, kSideImageName, kSealPath})
        {
            const std::string name = whole;
            const std::string cut = CutTo83(name);
            platform::FileStatus st;
            if (cut == name || !platform::StatusOfPath(m_mediumRoot + "/" + name, &st, false) ||
                m_index.count(cut) == 0)
                continue;
            found += (found.empty() ? "" : ", ") + platform::DisplayName(cut) + " in place of " + name;
        }
        if (!found.empty())
            Add(Severity::Error, "", 0, 0,
                "the names of this medium were cut to 8.3 (" + found +
                    "): it was made as an ISO 9660 image without Rock Ridge or Joliet. The installer looks "
                    "for "
                    "these files under their whole names, so it installs the cut ones as ordinary files and "
                    "the installation has no uninstaller, seal or side image of its own. Make the image with "
                    "ferrule-make-medium --iso, which keeps the names");
    }

    // One name of the listing, checked once: its encoding, its portability and its case.
    void CheckName(const std::string& relativePath)
    {
        if (!m_checkedNames.insert(relativePath).second)
            return;
        const std::size_t slash = relativePath.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : relativePath.substr(0, slash);
        const std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
        const std::string shown = platform::DisplayName(relativePath);
        if (!platform::IsValidUtf8(name))
            Add(Severity::Warning, shown, 0, 0,
                "the name is not valid UTF-8: it is installed byte for byte, but shown garbled");
        else if (const std::string why = NonPortableReason(name); !why.empty())
            Add(Severity::Warning, shown, 0, 0, "the name " + why);

        auto& seen = m_foldedNames[folder];
        const auto [other, fresh] = seen.emplace(CaseFolded(name), relativePath);
        if (!fresh)
            Add(Severity::Warning, shown, 0, 0,
                "differs only in case from " + platform::DisplayName(other->second) +
                    ": a file system that ignores case, as on most USB sticks, keeps only one of them");
    }

    // A symbolic link that leads out of the medium is not installed, file or folder: on the
    // author's machine it leads to something of the author's, and on a medium it could be made to
    // lead to anything that the installing user (root too) may read. The target is named when it
    // can be found.
    std::string LeadsOutMessage(const std::string& relativePath) const
    {
        std::string message = "a symbolic link that leads out of the medium";
        if (std::string resolved; !platform::ResolvePath(m_mediumRoot + "/" + relativePath, &resolved))
            message += ", to " + platform::DisplayName(resolved);
        return message + ": the installer does not follow it, so it is not installed";
    }

    void CheckListing()
    {
        // Asked of through descriptors, as the installer reads them: a path of any length is.
        std::unordered_map<std::string, std::string> unreadable;
        for (CopyFailure& failure : UnreadableListedFiles(m_listing, m_mediumRoot))
            unreadable.emplace(std::move(failure.relativePath), std::move(failure.reason));
        for (const TreeEntry& entry : m_listing.files)
        {
            const std::string shown = platform::DisplayName(entry.relativePath);
            for (std::size_t slash = entry.relativePath.find('/'); slash != std::string::npos;
                 slash = entry.relativePath.find('/', slash + 1))
                CheckName(entry.relativePath.substr(0, slash));
            CheckName(entry.relativePath);
            if (!entry.copyable && entry.reason == kLeadsOutOfTheMedium)
                Add(Severity::Error, shown, 0, 0, LeadsOutMessage(entry.relativePath));
            else if (!entry.copyable)
                Add(Severity::Error, shown, 0, 0, "cannot be copied: " + entry.reason);
            else if (const auto found = unreadable.find(entry.relativePath); found != unreadable.end())
                Add(Severity::Error, shown, 0, 0, "cannot be read, so it cannot be copied: " + found->second);
        }
        for (const CopyFailure& folder : m_listing.unreadableFolders)
            Add(Severity::Error, platform::DisplayName(folder.relativePath), 0, 0,
                folder.reason + "; nothing in it is installed");
        for (const std::string& folder : m_listing.revisitedFolders)
            Add(Severity::Note, platform::DisplayName(folder), 0, 0,
                "a folder reached once more through a link: its files are installed once, at their first "
                "path");
        CheckInstallerList();
        for (const std::string& hidden : m_listing.hiddenNames)
        {
            // The seal's own folder is reported by CheckSeal.
            if (hidden == kSealFolder && m_seal.state != SealState::Absent)
                continue;
            platform::FileStatus st;
            const bool folder = !platform::StatusOfPath(m_mediumRoot + "/" + hidden, &st, true) &&
                                st.kind == platform::FileKind::Folder;
            Add(Severity::Note, platform::DisplayName(hidden), 0, 0,
                folder ? "a hidden folder: it is not installed, nor anything in it"
                       : "a hidden file: it is not installed");
        }
    }

    // The list of the installer's own files: a list that is not used, and each line that leaves
    // nothing out. The installer copies on all the same, so these are warnings.
    void CheckInstallerList()
    {
        const InstallerFileList& list = m_listing.installerList;
        if (!list.unusable.empty())
        {
            std::string reason = list.unusable;
            const std::string prefix = platform::FolderPrefix(m_mediumRoot);
            if (reason.compare(0, prefix.size(), prefix) == 0)
                reason.erase(0, prefix.size());
            Add(Severity::Warning, kInstallerFilesPath, 0, 0,
                "the list of the installer's own files cannot be used (" + reason +
                    "): the installer installs them with the product");
        }
        for (const CopyFailure& line : list.ignored)
            Add(Severity::Warning, kInstallerFilesPath, 0, 0,
                "'" + platform::DisplayName(line.relativePath) + "' is ignored: " + line.reason);
    }

    // The seal, .ferrule/SHA256SUMS: that it parses and names exactly the files that are
    // installed; with --verify, that each of them holds what the seal says.
    void CheckSeal()
    {
        if (m_seal.state == SealState::Absent)
        {
            if (m_verifySeal)
                Add(Severity::Note, "", 0, 0,
                    std::string("the medium has no seal (") + kSealPath +
                        "), so there is nothing to verify; ferrule-make-medium writes one");
            return;
        }
        if (m_seal.state == SealState::Unusable)
        {
            Add(Severity::Error, kSealPath, m_seal.line, m_seal.line > 0 ? 1 : 0,
                "the seal cannot be used (" + m_seal.reason +
                    "): the installer would install every file unverified and report the installation "
                    "incomplete");
            return;
        }
        const SealMismatch mismatch = CompareSealWithListing(m_seal.seal, m_listing);
        std::size_t faults = mismatch.missing.size();
        std::size_t verified = 0;
        // The list of the installer's own files was read whole by the listing: its digest is known.
        if (m_listing.installerList.present)
        {
            const Sha256Digest* sealed = m_seal.seal.Find(kInstallerFilesPath);
            if (sealed == nullptr)
                Add(Severity::Error, kInstallerFilesPath, 0, 0,
                    std::string(kInstallerListNotSealed).substr(2) +
                        ": the installer reports every installation from this medium incomplete");
            else if (*sealed != m_listing.installerList.digest)
                Add(Severity::Error, kInstallerFilesPath, 0, 0, std::string(kDamagedOnMedium).substr(2));
            else
                ++verified;
            faults += sealed == nullptr || *sealed != m_listing.installerList.digest ? 1 : 0;
        }
        if (m_verifySeal)
        {
            for (const ListedDigest& digest : DigestListedFiles(m_listing, m_mediumRoot))
            {
                const Sha256Digest* sealed = m_seal.seal.Find(digest.relativePath);
                if (sealed == nullptr)
                    continue;
                const std::string shown = platform::DisplayName(digest.relativePath);
                if (!digest.ok)
                {
                    Add(Severity::Error, shown, 0, 0, "cannot be checked against the seal: " + digest.reason);
                    ++faults;
                }
                else if (digest.digest != *sealed)
                {
                    Add(Severity::Error, shown, 0, 0, std::string(kDamagedOnMedium).substr(2));
                    ++faults;
                }
                else
                    ++verified;
            }
        }
        for (const std::string& name : mismatch.unsealed)
            Add(Severity::Warning, platform::DisplayName(name), 0, 0,
                std::string("not named by the seal (") + kSealPath + "): it is installed unverified");
        for (const std::string& name : mismatch.missing)
            Add(Severity::Error, platform::DisplayName(name), 0, 0,
                "missing: the seal names it, but the medium holds no such file to install, so the "
                "installation would be incomplete");
        if (m_verifySeal && faults == 0)
            Add(Severity::Note, kSealPath, 0, 0,
                "every one of the " + std::to_string(verified) + " files it names matches it" +
                    (mismatch.unsealed.empty() ? "" : "; the files it does not name are not verified"));
    }

    std::string m_mediumRoot;
    const ImageProbe& m_probe;
    const ImageProbe& m_pngProbe;
    bool m_verifySeal = false;
    SealRead m_seal;
    std::size_t m_keyFindingsBegin = 0;
    CheckReport m_report;
    KeyCheck m_keys;
    TreeListing m_listing;
    std::unordered_map<std::string, const TreeEntry*> m_index;
    std::set<std::string> m_checkedNames;
    std::map<std::string, std::map<std::string, std::string>> m_foldedNames;
};
} // namespace

CheckReport CheckMedium(const std::string& mediumRoot, const ImageProbe& probe, const ImageProbe& pngProbe,
                        bool verifySeal)
{
    std::string root;
    if (const std::error_code error = platform::ResolvePath(mediumRoot, &root))
    {
        CheckReport report;
        report.findings.push_back({Severity::Error, "", 0, 0,
                                   "cannot open the medium folder " + platform::DisplayName(mediumRoot) +
                                       ": " + ErrnoText(error.value())});
        return report;
    }
    platform::FileStatus st;
    if (platform::StatusOfPath(root, &st, true) || st.kind != platform::FileKind::Folder)
    {
        CheckReport report;
        report.findings.push_back({Severity::Error, "", 0, 0,
                                   "the medium " + platform::DisplayName(mediumRoot) + " is not a folder"});
        return report;
    }
    return MediumChecker(root, probe, pngProbe, verifySeal).Run();
}
} // namespace check
