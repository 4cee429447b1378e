// The accessible name and description of a window through IAccPropServices' window annotations.
#include "platform/win/accessible_text.h"

#include <oleacc.h>

#include "platform/win/text.h"

namespace platform::win
{
namespace
{
// Each call makes a new in-process service, and the caller owns its one reference and must Release
// it.
IAccPropServices* AnnotationService()
{
    IAccPropServices* service = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&service))))
        return nullptr;
    return service;
}

bool Annotate(HWND window, const MSAAPROPID& property, const std::string& text)
{
    std::wstring wide;
    // A null window or text that is not valid UTF-8 fails before any service is made.
    if (window == nullptr || !ToWide(text, &wide))
        return false;
    IAccPropServices* service = AnnotationService();
    if (service == nullptr)
        return false;
    // The annotation goes on the window's client object itself (OBJID_CLIENT, CHILDID_SELF), the
    // same target that ClearAccessibleText clears.
    const HRESULT result = service->SetHwndPropStr(window, OBJID_CLIENT, CHILDID_SELF, property, wide.c_str());
    // Released whether the set succeeded or not; only the HRESULT is kept for the result.
    service->Release();
    return SUCCEEDED(result);
}
} // namespace

bool SetAccessibleName(HWND window, const std::string& name)
{
    return Annotate(window, PROPID_ACC_NAME, name);
}

bool SetAccessibleDescription(HWND window, const std::string& description)
{
    return Annotate(window, PROPID_ACC_DESCRIPTION, description);
}

void ClearAccessibleText(HWND window)
{
    IAccPropServices* service = AnnotationService();
    if (service == nullptr)
        return;
    MSAAPROPID properties[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION};
    // The count 2 matches the array, so name and description are both cleared even if only one was
    // set; the result is not checked.
    service->ClearHwndProps(window, OBJID_CLIENT, CHILDID_SELF, properties, 2);
    service->Release();
}
} // namespace platform::win
