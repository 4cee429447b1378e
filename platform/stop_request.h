// A request from outside to stop the work at its next safe point, in place of the process's end
// in the middle of a file: SIGINT or SIGTERM on Linux; Ctrl+C, Ctrl+Break or the closing of the
// console on Windows.
#pragma once

#include <csignal>

namespace platform
{
/// The signal numbers that StopRequest holds: SIGINT for an interruption from the terminal
/// (Ctrl+C), SIGTERM for a request to end.
constexpr int kStopInterrupt = SIGINT;
constexpr int kStopTerminate = SIGTERM;

/// Catches the requests to stop from now on: each sets the flag of StopRequest to its signal
/// number and the process goes on. Linux: SIGINT and SIGTERM, by sigaction with SA_RESTART.
/// Windows: a console control handler (SetConsoleCtrlHandler) takes Ctrl+C as kStopInterrupt and
/// Ctrl+Break, the console's closing, the user's logging off and the system's shutting down as
/// kStopTerminate; it cannot keep Windows from ending the process after the last three (some
/// seconds later), so work stopped there may not be finished. Either cannot know of a kill that
/// gives no signal (SIGKILL, TerminateProcess).
void CatchStopRequests();

/// The flag that a caught request sets: 0 until one came, then its signal number. Safe to read
/// from any thread at any time.
const volatile std::sig_atomic_t* StopRequest();
} // namespace platform
