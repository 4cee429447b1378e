// Shell links on a freedesktop system: there are none, and no object that could make or read one.
#include "platform/shell_link.h"

namespace platform
{
std::error_code ShellLinkBytes(const ShellLinkFields&, std::string* bytes)
{
    bytes->clear();
    return std::make_error_code(std::errc::not_supported);
}

std::error_code ReadShellLinkBytes(const std::string&, ShellLinkFields*)
{
    return std::make_error_code(std::errc::not_supported);
}

std::vector<std::string> ProgramsOfShellLink(const std::string&)
{
    return {};
}
} // namespace platform
