// The install sequence as the location page starts it: the platform folders, the busy cursor
// and the copy under the progress dialog.
#include "engine/ferrule_copier.h"

#include <wx/utils.h>

#include "platform/shell_folders.h"

InstallReport FerruleCopier::Install(const InstallPlan& plan, const TreeListing* listing)
{
    wxBusyCursor busy;

    InstallFolders folders;
    folders.userPrograms = platform::UserProgramsDir();
    folders.commonPrograms = platform::CommonProgramsDir();
    folders.desktop = platform::DesktopDir();

    // The same work as CopyTree, on the byte paths already at hand, and on the listing that sized
    // the copy when there is one: the medium is listed once per installation.
    const CopyStep copy = [listing](const std::string& from, const std::string& to)
    { return listing != nullptr ? CopyListing(*listing, from, to) : CopyListing(ListTree(from), from, to); };
    return InstallApplication(plan, folders, copy);
}
