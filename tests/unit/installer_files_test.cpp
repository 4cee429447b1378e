// The installer's own files of a medium (.ferrule/installer-files): the listing leaves out what the
// list names but the uninstaller, a medium without the list is copied whole, a hostile list never
// makes the copy read or skip anything outside the medium, and the seal covers the list.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/medium_check.h"
#include "engine/seal.h"
#include "engine/tree_copy.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "copy_support.h"
#include "test_support.h"

using test_support::TempFolder;
using test_support::WriteFile;

namespace
{
// The files of a medium that ferrule-make-medium made for both systems: the product's, then the
// installer's.
const std::vector<std::string> kProductFiles = {"bin/hello", "config.xml", "data/readme.txt"};
const std::vector<std::string> kInstallerFiles = {"Uninstall.exe", "autorun.inf", "autorun.sh",
                                                  "ferrule",       "ferrule-install", "ferrule-install.exe",
                                                  "ferrule.exe"};
const std::string kToolsList = "# the installer's own files\nferrule\nferrule-install\nautorun.sh\n"
                               "ferrule.exe\nferrule-install.exe\nUninstall.exe\nautorun.inf\nuninstall\n";

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Plus(std::vector<std::string> names, const std::vector<std::string>& more)
{
    names.insert(names.end(), more.begin(), more.end());
    return Sorted(std::move(names));
}

std::vector<std::string> Names(const std::vector<TreeEntry>& entries)
{
    std::vector<std::string> names;
    for (const TreeEntry& entry : entries)
        names.push_back(entry.relativePath);
    return Sorted(std::move(names));
}

// A medium at root/medium, with root/outside beside it: a file and a folder holding a list of its
// own, which no listing may read or follow.
struct Medium
{
    TempFolder root;
    std::string path = root / "medium";

    Medium()
    {
        for (const std::string& name : kProductFiles)
            WriteFile(path + "/" + name, "product: " + name + "\n");
        for (const std::string& name : kInstallerFiles)
            WriteFile(path + "/" + name, "installer: " + name + "\n");
        WriteFile(path + "/" + platform::kUninstallerName, "#!/bin/sh\n", 0755);
        WriteFile(root / "outside/secret", "outside\n");
        WriteFile(root / "outside/.ferrule/installer-files", "config.xml\n");
    }
    void List(const std::string& text) const { WriteFile(path + "/" + kInstallerFilesPath, text); }
};

enum class ListAs
{
    None,          ///< no list at all
    File,          ///< the text as the list
    LinkOut,       ///< the list a symbolic link to a file outside the medium holding the text
    FolderLinkOut, ///< .ferrule a symbolic link to a folder outside holding a list
    Folder,        ///< a folder where the list belongs
};

struct ListingCase
{
    const char* name;
    ListAs as;
    std::string text;
    std::vector<std::string> installed;     ///< the listing's files
    std::vector<std::string> leftOut;       ///< its installer files
    std::vector<std::string> ignored;       ///< "name: reason" of each ignored line, sorted
    bool unusable;
};

const std::string kNoFile = "names no file of the medium that would be installed";

std::vector<ListingCase> ListingCases()
{
    const std::vector<std::string> all = Plus(Plus(kProductFiles, kInstallerFiles), {platform::kUninstallerName});
    return {
        {"no list: the whole medium", ListAs::None, "", all, {}, {}, false},
        {"the tool's list: the uninstaller kept", ListAs::File, kToolsList,
         Plus(kProductFiles, {platform::kUninstallerName}), Sorted(kInstallerFiles), {}, false},
        {"hostile lines leave nothing out", ListAs::File,
         "../outside/secret\n/etc/passwd\n./config.xml\nbin//hello\nbin/\nbin\nmissing.txt\n"
         ".ferrule/installer-files\nbin/../config.xml\n\n# config.xml\n",
         all,
         {},
         Sorted({"../outside/secret: climbs out through \"..\"",
                 "/etc/passwd: an absolute path, which leads out of the medium",
                 "./config.xml: not a plain relative path (an empty level or \".\")",
                 "bin//hello: not a plain relative path (an empty level or \".\")",
                 "bin/: not a plain relative path (an empty level or \".\")",
                 "bin: " + kNoFile,
                 "missing.txt: " + kNoFile,
                 ".ferrule/installer-files: " + kNoFile,
                 "bin/../config.xml: climbs out through \"..\""}),
         false},
        {"a last line without its newline, and a carriage return kept", ListAs::File, "ferrule\r\nferrule.exe",
         Plus(kProductFiles, {platform::kUninstallerName, "Uninstall.exe", "autorun.inf", "autorun.sh",
                              "ferrule", "ferrule-install", "ferrule-install.exe"}),
         {"ferrule.exe"},
         {"ferrule\r: " + kNoFile},
         false},
        {"a list that is a link out of the medium", ListAs::LinkOut, "config.xml\n", all, {}, {}, true},
        {"a list folder that is a link out of the medium", ListAs::FolderLinkOut, "", all, {}, {}, true},
        {"a folder in the list's place", ListAs::Folder, "", all, {}, {}, true},
        {"a NUL byte", ListAs::File, std::string("ferrule\n\0config.xml\n", 20), all, {}, {}, true},
    };
}
} // namespace

TEST(InstallerFiles, TheListingLeavesOutWhatTheListNamesAndNothingElse)
{
    for (const ListingCase& row : ListingCases())
    {
        SCOPED_TRACE(row.name);
        Medium medium;
        switch (row.as)
        {
        case ListAs::None:
            break;
        case ListAs::File:
            medium.List(row.text);
            break;
        case ListAs::LinkOut:
            WriteFile(medium.root / "outside/list", row.text);
            ASSERT_EQ(mkdir((medium.path + "/.ferrule").c_str(), 0755), 0);
            ASSERT_EQ(symlink((medium.root / "outside/list").c_str(), (medium.path + "/" + kInstallerFilesPath).c_str()), 0);
            break;
        case ListAs::FolderLinkOut:
            ASSERT_EQ(symlink((medium.root / "outside/.ferrule").c_str(), (medium.path + "/.ferrule").c_str()), 0);
            break;
        case ListAs::Folder:
            ASSERT_EQ(mkdir((medium.path + "/.ferrule").c_str(), 0755), 0);
            ASSERT_EQ(mkdir((medium.path + "/" + kInstallerFilesPath).c_str(), 0755), 0);
            break;
        }
        const TreeListing listing = ListTree(medium.path);
        EXPECT_EQ(Names(listing.files), row.installed);
        EXPECT_EQ(Names(listing.installerFiles), row.leftOut);
        std::vector<std::string> ignored;
        for (const CopyFailure& line : listing.installerList.ignored)
            ignored.push_back(line.relativePath + ": " + line.reason);
        EXPECT_EQ(Sorted(ignored), row.ignored);
        EXPECT_EQ(!listing.installerList.unusable.empty(), row.unusable) << listing.installerList.unusable;
        EXPECT_EQ(listing.installerList.present, row.as == ListAs::File && !row.unusable);
        if (row.unusable)
        {
            EXPECT_NE(listing.installerList.unusable.find(medium.path + "/.ferrule"), std::string::npos)
                << "the reason names the list: " << listing.installerList.unusable;
        }
    }
}

namespace
{
struct SealCase
{
    const char* name;
    std::string listBeforeSeal; ///< the list when the medium is sealed ("": none)
    std::string listAfterSeal;  ///< the list when it is installed ("": as sealed)
    std::vector<std::string> failures;
};
} // namespace

// Installed from a sealed medium: the installed tree holds the product and the uninstaller alone,
// the seal names every file of the medium but the hidden ones, and a list changed after the seal
// fails the installation.
TEST(InstallerFiles, TheCopyInstallsTheProductAloneAndTheSealCoversTheList)
{
    const std::vector<SealCase> cases = {
        {"sealed with the list", kToolsList, "", {}},
        {"the list changed after the seal", kToolsList, kToolsList + "# changed\n",
         {std::string(kInstallerFilesPath) + ": /medium/" + kInstallerFilesPath + kDamagedOnMedium}},
        {"the list added after the seal", "", kToolsList,
         {std::string(kInstallerFilesPath) + ": /medium/" + kInstallerFilesPath + kInstallerListNotSealed}},
    };
    for (const SealCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        Medium medium;
        if (!row.listBeforeSeal.empty())
            medium.List(row.listBeforeSeal);
        const SealWriting writing = WriteSeal(medium.path);
        ASSERT_TRUE(writing.written) << (writing.failures.empty() ? "" : writing.failures[0]);
        if (!row.listAfterSeal.empty())
            medium.List(row.listAfterSeal);

        const SealRead seal = ReadSeal(medium.path);
        ASSERT_EQ(seal.state, SealState::Usable) << seal.error;
        std::vector<std::string> sealed;
        for (std::size_t i = 0; i < seal.seal.Size(); ++i)
            sealed.emplace_back(seal.seal.Name(i));
        const std::vector<std::string> everyFile = Plus(kProductFiles, kInstallerFiles);
        EXPECT_EQ(sealed, Plus(everyFile, row.listBeforeSeal.empty()
                                              ? std::vector<std::string>{platform::kUninstallerName}
                                              : std::vector<std::string>{platform::kUninstallerName,
                                                                         kInstallerFilesPath}));

        CopyOptions options;
        options.seal = &seal.seal;
        const std::string checked = medium.root / "installed";
        ASSERT_EQ(mkdir(checked.c_str(), 0755), 0);
        std::error_code error;
        const platform::FileDescriptor fd(platform::OpenPath(checked, platform::OpenAs::Folder, &error));
        ASSERT_TRUE(fd.Valid()) << error.message();
        const CopyResult verified =
            copy_support::CopyWithoutWindow(medium.path, {checked, fd.Get(), {}}, options);
        std::vector<std::string> failures;
        for (const CopyFailure& failure : verified.failures)
        {
            std::string reason = failure.reason;
            if (reason.compare(0, medium.root.Path().size(), medium.root.Path()) == 0)
                reason.erase(0, medium.root.Path().size());
            failures.push_back(failure.relativePath + ": " + reason);
        }
        EXPECT_EQ(failures, row.failures);
        EXPECT_EQ(Sorted(std::vector<std::string>(verified.copiedFiles)), Plus(kProductFiles, {platform::kUninstallerName}));
        EXPECT_EQ(test_support::AllBelow(checked),
                  Sorted({"bin", "bin/hello", "config.xml", "data", "data/readme.txt", platform::kUninstallerName}));
        EXPECT_EQ(verified.verifiedFiles, kProductFiles.size() + 1);
    }
}

namespace
{
struct CheckCase
{
    const char* name;
    std::string listBeforeSeal; ///< "": none; "-": the medium is not sealed
    std::string listAfterSeal;  ///< "": as sealed
    bool folderAsList;          ///< a folder in the list's place
    std::vector<std::string> findings; ///< "severity file: message" of each finding about the list
};

const char* SeverityName(check::Severity severity)
{
    return severity == check::Severity::Error ? "error" : severity == check::Severity::Warning ? "warning" : "note";
}
} // namespace

// ferrule-check reports a list that leaves nothing out where it names a file, that cannot be used,
// or that the seal does not hold, and verifies the list with the rest.
TEST(InstallerFiles, TheCheckerReportsTheListsFaults)
{
    const std::string list = kInstallerFilesPath;
    const std::vector<CheckCase> cases = {
        {"hostile lines", "-", "../outside/secret\n/etc/passwd\nnothing\nferrule\n", false,
         {"warning " + list + ": '../outside/secret' is ignored: climbs out through \"..\"",
          "warning " + list + ": '/etc/passwd' is ignored: an absolute path, which leads out of the medium",
          "warning " + list + ": 'nothing' is ignored: " + kNoFile}},
        {"a folder as the list", "-", "", true,
         {"warning " + list + ": the list of the installer's own files cannot be used (" + list +
          ": not a regular file): the installer installs them with the product"}},
        {"sealed with the list", kToolsList, "", false,
         {"note .ferrule/SHA256SUMS: every one of the 12 files it names matches it"}},
        {"the list added after the seal", "", kToolsList, false,
         {"error " + list + ": " + std::string(kInstallerListNotSealed).substr(2) +
          ": the installer reports every installation from this medium incomplete"}},
        {"the list changed after the seal", kToolsList, kToolsList + "# changed\n", false,
         {"error " + list + ": " + std::string(kDamagedOnMedium).substr(2)}},
    };
    for (const CheckCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        Medium medium;
        if (row.listBeforeSeal != "-")
        {
            if (!row.listBeforeSeal.empty())
                medium.List(row.listBeforeSeal);
            ASSERT_TRUE(WriteSeal(medium.path).written);
        }
        if (!row.listAfterSeal.empty())
            medium.List(row.listAfterSeal);
        if (row.folderAsList)
        {
            ASSERT_EQ(mkdir((medium.path + "/.ferrule").c_str(), 0755), 0);
            ASSERT_EQ(mkdir((medium.path + "/" + list).c_str(), 0755), 0);
        }
        const check::ImageProbe probe = [](const std::string&) { return std::string(); };
        const check::CheckReport report = check::CheckMedium(medium.path, probe, nullptr, true);
        std::vector<std::string> found;
        for (const check::Finding& finding : report.findings)
            if (finding.file == list || finding.file == kSealPath)
                found.push_back(std::string(SeverityName(finding.severity)) + " " + finding.file + ": " + finding.message);
        EXPECT_EQ(found, row.findings);
    }
}
