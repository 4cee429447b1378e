// The requests to stop on Linux: SIGINT and SIGTERM.
#include "platform/stop_request.h"

#include <signal.h>

namespace platform
{
namespace
{
volatile std::sig_atomic_t s_stopSignal = 0;

void AskToStop(int signal)
{
    s_stopSignal = signal;
}
} // namespace

void CatchStopRequests()
{
    struct sigaction action = {};
    action.sa_handler = AskToStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

const volatile std::sig_atomic_t* StopRequest()
{
    return &s_stopSignal;
}
} // namespace platform
