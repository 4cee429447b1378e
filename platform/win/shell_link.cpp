// Shell links made and read by the shell's own link object, through memory streams: the caller
// writes the bytes below the folder it opened, so no path is written through here.
#include "platform/shell_link.h"

#include <cerrno>
#include <cstring>

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/win/text.h"

namespace platform
{
namespace
{
// COM for the length of a call: initialised on this thread when it is not yet (and then
// uninitialised again); a thread already in another apartment keeps it.
class ComScope
{
public:
    ComScope() : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope()
    {
        if (SUCCEEDED(m_result))
            ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    /// COM can be used: initialised now, before, or in another apartment.
    bool Usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

// An interface pointer released when it goes.
template <typename Interface> class ComPointer
{
public:
    ComPointer() = default;
    ~ComPointer()
    {
        if (m_pointer != nullptr)
            m_pointer->Release();
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;
    Interface* operator->() const { return m_pointer; }
    Interface* Get() const { return m_pointer; }
    Interface** Out() { return &m_pointer; }
    void** OutVoid() { return reinterpret_cast<void**>(&m_pointer); }

private:
    Interface* m_pointer = nullptr;
};

// The errno value that stands for a failed COM status.
std::error_code ErrorFromResult(HRESULT result)
{
    if (HRESULT_FACILITY(result) == FACILITY_WIN32)
        return win::ErrorFromWin32(HRESULT_CODE(result));
    switch (result)
    {
    case E_OUTOFMEMORY:
        return std::make_error_code(std::errc::not_enough_memory);
    case E_INVALIDARG:
    case E_POINTER:
        return std::make_error_code(std::errc::invalid_argument);
    case E_ACCESSDENIED:
        return std::make_error_code(std::errc::permission_denied);
    case E_NOINTERFACE:
    case REGDB_E_CLASSNOTREG:
    case CLASS_E_NOAGGREGATION:
        return std::make_error_code(std::errc::not_supported);
    default:
        return std::make_error_code(std::errc::io_error);
    }
}

// `path` as Windows stores it in a link: UTF-16 with '\\' separators.
bool NativeWide(const std::string& path, std::wstring* wide)
{
    if (!win::ToWide(path, wide))
        return false;
    for (wchar_t& c : *wide)
        if (c == L'/')
            c = L'\\';
    return true;
}

// A path read from a link, in the program's form.
std::string ProgramForm(const wchar_t* text)
{
    std::string path = win::FromWide(text);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// The fields as UTF-16, checked against what a link holds whole.
std::error_code WideFields(const ShellLinkFields& link, std::wstring* target, std::wstring* folder,
                           std::wstring* description, std::wstring* icon)
{
    if (!NativeWide(link.target, target) || !NativeWide(link.workingFolder, folder) ||
        !win::ToWide(link.description, description) || !NativeWide(link.icon, icon))
        return win::IllegalNameError();
    if (target->empty())
        return std::make_error_code(std::errc::invalid_argument);
    if (target->size() > kLongestShellLinkPath || folder->size() > kLongestShellLinkPath ||
        icon->size() > kLongestShellLinkPath || description->size() > kLongestShellLinkDescription)
        return std::make_error_code(std::errc::filename_too_long);
    return {};
}
} // namespace

std::error_code ShellLinkBytes(const ShellLinkFields& link, std::string* bytes)
{
    bytes->clear();
    std::wstring target, folder, description, icon;
    if (const std::error_code error = WideFields(link, &target, &folder, &description, &icon))
        return error;
    const ComScope com;
    if (!com.Usable())
        return ErrorFromResult(com.Result());
    ComPointer<IShellLinkW> shellLink;
    HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                        shellLink.OutVoid());
    if (FAILED(result))
        return ErrorFromResult(result);
    if (FAILED(result = shellLink->SetPath(target.c_str())) ||
        FAILED(result = shellLink->SetWorkingDirectory(folder.c_str())) ||
        FAILED(result = shellLink->SetDescription(description.c_str())) ||
        (!icon.empty() && FAILED(result = shellLink->SetIconLocation(icon.c_str(), 0))))
        return ErrorFromResult(result);

    ComPointer<IPersistStream> persist;
    if (FAILED(result = shellLink->QueryInterface(IID_IPersistStream, persist.OutVoid())))
        return ErrorFromResult(result);
    ComPointer<IStream> stream;
    if (FAILED(result = ::CreateStreamOnHGlobal(nullptr, TRUE, stream.Out())) ||
        FAILED(result = persist->Save(stream.Get(), TRUE)))
        return ErrorFromResult(result);
    // The stream's memory may be larger than what was written: its size says how much was.
    STATSTG status{};
    HGLOBAL memory = nullptr;
    if (FAILED(result = stream->Stat(&status, STATFLAG_NONAME)) ||
        FAILED(result = ::GetHGlobalFromStream(stream.Get(), &memory)))
        return ErrorFromResult(result);
    const std::size_t size = static_cast<std::size_t>(status.cbSize.QuadPart);
    if (size > ::GlobalSize(memory))
        return std::make_error_code(std::errc::io_error);
    const void* data = ::GlobalLock(memory);
    if (data == nullptr)
        return win::LastWin32Error();
    bytes->assign(static_cast<const char*>(data), size);
    ::GlobalUnlock(memory);
    return {};
}

std::error_code ReadShellLinkBytes(const std::string& bytes, ShellLinkFields* link)
{
    *link = ShellLinkFields();
    if (bytes.empty() || bytes.size() > 0xFFFFFFFFu)
        return std::make_error_code(std::errc::invalid_argument);
    const ComScope com;
    if (!com.Usable())
        return ErrorFromResult(com.Result());
    ComPointer<IShellLinkW> shellLink;
    HRESULT result = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                        shellLink.OutVoid());
    if (FAILED(result))
        return ErrorFromResult(result);
    ComPointer<IPersistStream> persist;
    if (FAILED(result = shellLink->QueryInterface(IID_IPersistStream, persist.OutVoid())))
        return ErrorFromResult(result);

    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (memory == nullptr)
        return win::LastWin32Error();
    void* data = ::GlobalLock(memory);
    if (data == nullptr)
    {
        const std::error_code error = win::LastWin32Error();
        ::GlobalFree(memory);
        return error;
    }
    std::memcpy(data, bytes.data(), bytes.size());
    ::GlobalUnlock(memory);
    ComPointer<IStream> stream;
    // The stream owns the memory from here on, and frees it with itself.
    if (FAILED(result = ::CreateStreamOnHGlobal(memory, TRUE, stream.Out())))
    {
        ::GlobalFree(memory);
        return ErrorFromResult(result);
    }
    ULARGE_INTEGER size;
    size.QuadPart = bytes.size();
    if (FAILED(result = stream->SetSize(size)))
        return ErrorFromResult(result);
    if (FAILED(persist->Load(stream.Get())))
        return std::make_error_code(std::errc::invalid_argument);

    wchar_t path[MAX_PATH + 1] = {};
    wchar_t folder[MAX_PATH + 1] = {};
    wchar_t description[INFOTIPSIZE + 1] = {};
    wchar_t icon[MAX_PATH + 1] = {};
    int iconIndex = 0;
    // The path as stored, with no search for a target that moved.
    if (FAILED(result = shellLink->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)) ||
        FAILED(result = shellLink->GetWorkingDirectory(folder, MAX_PATH)) ||
        FAILED(result = shellLink->GetDescription(description, INFOTIPSIZE)) ||
        FAILED(result = shellLink->GetIconLocation(icon, MAX_PATH, &iconIndex)))
        return ErrorFromResult(result);
    link->target = ProgramForm(path);
    link->workingFolder = ProgramForm(folder);
    link->description = win::FromWide(description);
    link->icon = ProgramForm(icon);
    return {};
}

std::vector<std::string> ProgramsOfShellLink(const std::string& bytes)
{
    ShellLinkFields link;
    if (ReadShellLinkBytes(bytes, &link) || link.target.empty())
        return {};
    return {link.target};
}
} // namespace platform
