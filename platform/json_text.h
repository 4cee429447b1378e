// JSON text for the tools' machine-readable output.
#pragma once

#include <string>

namespace platform
{
/// `text`, valid UTF-8, as a JSON string literal: quotes and backslashes escaped, the control
/// characters (C0, DEL and C1 U+0080..U+009F, which a terminal that shows the JSON would obey) as
/// \u00XX; every other byte as it is.
std::string JsonString(const std::string& text);
} // namespace platform
