// Path rules shared by the pages and the engine.
#include "platform/path_rules.h"

#include <algorithm>

namespace platform
{
std::string FromConfigPath(const std::string& configPath)
{
    std::string native = configPath;
    std::replace(native.begin(), native.end(), '\\', kSeparator);
    return native;
}

std::string EnsureTrailingSeparator(const std::string& path)
{
    if (path.empty() || path.back() != kSeparator)
        return path + kSeparator;
    return path;
}

std::string CutAtLastSeparator(const std::string& path)
{
    const auto last = path.rfind(kSeparator);
    if (last == std::string::npos)
        return path;
    return path.substr(0, last);
}

bool HasSeparator(const std::string& path)
{
    return path.find(kSeparator) != std::string::npos;
}
} // namespace platform
