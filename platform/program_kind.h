// Recognition of programs by their first bytes: an ELF program, a script that begins with "#!",
// or neither.
#pragma once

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

/// The ProgramKind of the file open for reading as `fd`, read with pread at offset 0 (the file
/// offset stays). A file that cannot be read, or is shorter than the marks, is None; when the read
/// fails and `readError` is given, it receives the errno (it is left alone otherwise).
ProgramKind SniffProgram(int fd, int* readError = nullptr);
} // namespace platform
