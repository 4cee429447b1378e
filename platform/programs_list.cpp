// The list of installed programs of a freedesktop system: there is none, and nothing to do.
#include "platform/programs_list.h"

namespace platform
{
std::error_code AddToProgramsList(const std::string&, const ProgramsListEntry&, Privilege,
                                  std::string* recordValue)
{
    recordValue->clear();
    return {};
}

std::error_code RemoveFromProgramsList(const std::string&, const std::string&, ProgramsListRemoval* outcome)
{
    *outcome = ProgramsListRemoval::Gone;
    return {};
}

std::error_code ReadProgramsListEntry(const std::string&, ProgramsListEntry*)
{
    return std::make_error_code(std::errc::not_supported);
}
} // namespace platform
