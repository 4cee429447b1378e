// Catching standard error in memory: a memfd put in place of descriptor 2 for the work's length.
#include "platform/stderr_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/file_ops.h"
#include "platform/file_system.h"

namespace platform
{
// Standard error is caught only if the memfd is made, descriptor 2 is copied and the copy is
// redirected; otherwise both are dropped and `work` runs uncaptured.
bool CatchStandardError(const std::function<void()>& work, std::string* written)
{
    // Flushed first so that text stdio buffered before the call reaches the real standard error,
    // not the capture.
    std::fflush(stderr);
    FileDescriptor caught(::memfd_create("ferrule-check-stderr", MFD_CLOEXEC));
    FileDescriptor saved(caught.Valid() ? ::dup(2) : -1);
    if (!saved.Valid() || ::dup2(caught.Get(), 2) < 0)
    {
        caught = FileDescriptor();
        saved = FileDescriptor();
        work();
        return false;
    }
    work();
    std::fflush(stderr);
    ::dup2(saved.Get(), 2);
    saved.Close();
    std::string text;
    char buffer[1024];
    std::size_t got = 0;
    // ReadAt takes its offset from text.size(), so the memfd's position, left at its end by the
    // writes, does not matter; a read error or zero bytes ends the loop.
    while (!ReadAt(caught.Get(), buffer, sizeof buffer, text.size(), &got) && got > 0)
        text.append(buffer, got);
    *written = std::move(text);
    return true;
}
} // namespace platform
