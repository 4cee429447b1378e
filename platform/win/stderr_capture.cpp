// Catching standard error in memory on Windows: a pipe put in place of descriptor 2 for the work's
// length, emptied by a thread of its own so that a long text cannot fill it and stop the writer.
#include "platform/stderr_capture.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <system_error>
#include <thread>
#include <utility>

namespace platform
{
bool CatchStandardError(const std::function<void()>& work, std::string* written)
{
    std::fflush(stderr);
    int ends[2];
    if (_pipe(ends, 65536, _O_BINARY | _O_NOINHERIT) != 0)
    {
        work();
        return false;
    }
    const int saved = _dup(2);
    if (saved < 0 || _dup2(ends[1], 2) != 0)
    {
        if (saved >= 0)
            _close(saved);
        _close(ends[0]);
        _close(ends[1]);
        work();
        return false;
    }
    _close(ends[1]);
    std::string text;
    std::thread reader;
    try
    {
        reader = std::thread(
            [&text, readEnd = ends[0]]
            {
                char buffer[1024];
                int got;
                while ((got = _read(readEnd, buffer, sizeof buffer)) > 0)
                    text.append(buffer, static_cast<std::size_t>(got));
            });
    }
    catch (const std::system_error&)
    {
        // No thread: the pipe is taken away again before anything could fill it.
        _dup2(saved, 2);
        _close(saved);
        _close(ends[0]);
        work();
        return false;
    }
    work();
    std::fflush(stderr);
    // Descriptor 2 given back closes the pipe's last writing end: the reader sees its end.
    _dup2(saved, 2);
    _close(saved);
    reader.join();
    _close(ends[0]);
    *written = std::move(text);
    return true;
}
} // namespace platform
