// JSON text for the tools' machine-readable output.
#pragma once

#include <string>

namespace platform
{
/// `text`, valid UTF-8, as a JSON string literal: quotes and backslashes escaped, control
/// characters as \u00XX; every other byte as it is.
std::string JsonString(const std::string& text);
} // namespace platform
