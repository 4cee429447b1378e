// The version of Ferrule, as project() in CMakeLists.txt sets it, for --version and the record.
#pragma once

#ifndef FERRULE_VERSION
#error "FERRULE_VERSION is set by the build (project() in CMakeLists.txt)"
#endif

namespace platform
{
constexpr const char* kFerruleVersion = FERRULE_VERSION;
} // namespace platform
