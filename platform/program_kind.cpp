// Recognition of programs by their first bytes.
#include "platform/program_kind.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include "platform/file_system.h"
#endif

namespace platform
{
// Reads at most 4 bytes at offset 0 with a positioned read, so the caller's file offset does not
// move; the count actually read goes on to SniffProgramHead, so a file shorter than a mark is
// judged only on the bytes it has.
ProgramKind SniffProgram(int fd, int* readError)
{
    char head[4];
#ifdef _WIN32
    std::size_t read = 0;
    if (const std::error_code error = ReadAt(fd, head, sizeof head, 0, &read))
    {
        if (readError != nullptr)
            *readError = error.value();
        return ProgramKind::None;
    }
    return SniffProgramHead(head, read);
#else
    ssize_t got;
    do
        got = ::pread(fd, head, sizeof head, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
    {
        if (readError != nullptr)
            *readError = errno;
        return ProgramKind::None;
    }
    // An empty file gives 0 bytes here and so is None.
    return SniffProgramHead(head, static_cast<std::size_t>(got));
#endif
}

ProgramKind SniffProgramHead(const char* head, std::size_t length)
{
    if (length >= 2 && head[0] == '#' && head[1] == '!')
        return ProgramKind::Script;
    if (length >= 4 && std::memcmp(head,
                                   "\x7f"
                                   "ELF",
                                   4) == 0)
        return ProgramKind::Elf;
    return ProgramKind::None;
}
} // namespace platform
