// The course of an uninstallation, with its dialogs behind UninstallUi.
#include "uninstall/uninstall_flow.h"

#include <algorithm>

#include "engine/manifest.h"
#include "platform/path_rules.h"
#include "uninstall/removal.h"

using platform::DisplayName;

namespace
{
constexpr std::size_t kProblemsShown = 10;
constexpr std::size_t kNamesShown = 5;

// What the dialogs call the application: its name, or the installed folder when it has none.
std::string ShownName(const std::string& appName, const std::string& target)
{
    return DisplayName(appName.empty() ? target : appName);
}
} // namespace

std::string UninstallQuestion(const std::string& appName)
{
    return "Remove " + DisplayName(appName) + " and its shortcuts?";
}

std::string DescribeRemoval(const std::string& appName, const RemovalReport& report)
{
    const std::string name = DisplayName(appName);
    if (report.Complete())
        return name + " has been removed.";

    std::string text = name + " has been removed, except for what is listed here.";
    if (!report.problems.empty())
    {
        text += "\n\nNot removed:";
        const std::size_t shown = std::min(report.problems.size(), kProblemsShown);
        for (std::size_t i = 0; i < shown; ++i)
            text +=
                "\n" + DisplayName(report.problems[i].path) + ": " + DisplayName(report.problems[i].reason);
        if (report.problems.size() > shown)
            text += "\n... and " + std::to_string(report.problems.size() - shown) + " more.";
    }
    if (!report.remaining.empty())
    {
        text += "\n\nStill there, with files that the installation did not put there:";
        for (const RemainingFolder& folder : report.remaining)
        {
            text += "\n" + DisplayName(folder.path) + " still holds ";
            if (folder.entries.empty())
            {
                text += "what could not be listed";
                continue;
            }
            const std::size_t shown = std::min(folder.entries.size(), kNamesShown);
            for (std::size_t i = 0; i < shown; ++i)
                text += (i == 0 ? "" : ", ") + DisplayName(folder.entries[i]);
            if (folder.entries.size() > shown)
                text += " and " + std::to_string(folder.entries.size() - shown) + " more";
        }
    }
    return text;
}

int RunUninstall(const std::string& selfPath, UninstallUi& ui)
{
    const std::size_t slash = selfPath.rfind('/');
    const std::string target = slash == 0 ? std::string("/") : selfPath.substr(0, slash);
    const std::string selfName = selfPath.substr(slash + 1);
    const std::string recordPath = target + "/" + kManifestName;

    const ManifestRead read = ReadManifest(recordPath);
    if (!read.ok)
    {
        const std::string text =
            read.missing ? "Cannot uninstall: " + DisplayName(target) +
                               " holds no record of an installation.\n\n" + DisplayName(read.error)
                         : "Cannot uninstall: the record of the installation cannot be used.\n\n" +
                               DisplayName(read.error) + "\n\nNothing was removed.";
        ui.ShowMessage(UninstallUi::Kind::Error, "Uninstall", text);
        return kUninstallRefused;
    }

    const Manifest& manifest = read.manifest;
    const std::string title = "Uninstall " + ShownName(manifest.appName, target);
    if (!ui.AskYesNo(title, UninstallQuestion(manifest.appName.empty() ? target : manifest.appName)))
        return kUninstallRefused;

    ui.BeginProgress(title, "Removing " + ShownName(manifest.appName, target) + "...",
                     RemovalSteps(manifest, selfName));
    const RemovalReport report =
        RemoveInstallation(target, manifest, selfName,
                           [&ui](std::size_t step, std::size_t, const std::string& path)
                           { ui.ShowProgress(step, DisplayName(path)); });
    ui.EndProgress();

    const bool complete = report.Complete();
    ui.ShowMessage(complete ? UninstallUi::Kind::Information : UninstallUi::Kind::Warning, title,
                   DescribeRemoval(manifest.appName.empty() ? target : manifest.appName, report));
    return complete ? kUninstallComplete : kUninstallIncomplete;
}
