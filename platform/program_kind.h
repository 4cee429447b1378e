// Recognition of programs by their first bytes: an ELF program, a script that begins with "#!",
// or neither.
#pragma once

#include <cstddef>

namespace platform
{
/// What the first bytes of a file show it to be, for starting it: an ELF program, a script that
/// begins with "#!", or neither.
enum class ProgramKind
{
    None,
    Elf,
    Script
};

/// The ProgramKind of the file open for reading as `fd`, read at offset 0 (pread; ReadAt on Windows; the file
/// offset stays). A file that cannot be read, or is shorter than the marks, is None; when the read
/// fails and `readError` is given, it receives the errno (it is left alone otherwise).
ProgramKind SniffProgram(int fd, int* readError = nullptr);

/// The ProgramKind of a file whose first `length` bytes (all of them, when the file is shorter
/// than 4 bytes) are `head`. Reads nothing.
ProgramKind SniffProgramHead(const char* head, std::size_t length);
} // namespace platform
