// The requests to stop on Windows: the console's control events.
#include "platform/stop_request.h"

#include <windows.h>

namespace platform
{
namespace
{
volatile std::sig_atomic_t s_stopSignal = 0;

// Runs on a thread that Windows starts for the event: it only sets the flag.
BOOL WINAPI AskToStop(DWORD event)
{
    switch (event)
    {
    case CTRL_C_EVENT:
        s_stopSignal = kStopInterrupt;
        return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        s_stopSignal = kStopTerminate;
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

void CatchStopRequests()
{
    SetConsoleCtrlHandler(AskToStop, TRUE);
}

const volatile std::sig_atomic_t* StopRequest()
{
    return &s_stopSignal;
}
} // namespace platform
