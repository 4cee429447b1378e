// read_shortcut FILE.lnk: prints what a shell link starts, read back by the shell's link object
// from the file itself (IPersistFile::Load), one field a line in UTF-8:
//   target=...  working-folder=...  description=...  icon=...
// Exit status 0 when the file was loaded, 2 when it could not be, 1 for a wrong command line.
#include <cstdio>
#include <string>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/win/text.h"

namespace
{
void Print(const char* field, const wchar_t* value)
{
    const std::string text = platform::win::FromWide(value);
    std::printf("%s=%s\n", field, text.c_str());
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: read_shortcut FILE.lnk\n");
        return 1;
    }
    if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    int status = 2;
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                        reinterpret_cast<void**>(&link));
    if (SUCCEEDED(result))
        result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(result))
        result = file->Load(argv[1], STGM_READ);
    wchar_t path[MAX_PATH + 1] = {};
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t description[INFOTIPSIZE + 1] = {};
    wchar_t icon[MAX_PATH + 1] = {};
    int index = 0;
    if (SUCCEEDED(result) && SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
        SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH)) &&
        SUCCEEDED(link->GetDescription(description, INFOTIPSIZE)) &&
        SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index)))
    {
        Print("target", path);
        Print("working-folder", folder);
        Print("description", description);
        Print("icon", icon);
        status = 0;
    }
    else
        std::fprintf(stderr, "read_shortcut: cannot load the shell link (0x%08lX)\n",
                     static_cast<unsigned long>(result));
    if (file != nullptr)
        file->Release();
    if (link != nullptr)
        link->Release();
    ::CoUninitialize();
    return status;
}
