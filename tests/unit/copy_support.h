// Helpers shared by the tests of the tree copy and of the installation.
#pragma once

#include <string>

#include "engine/tree_copy.h"

namespace copy_support
{
/// The copy step of an installation without a window: the source listed, then copied.
inline CopyResult CopyWithoutWindow(const std::string& source, const CopyTarget& target,
                                    const CopyOptions& options)
{
    return CopyListedFilesInto(ListTree(source), source, target, nullptr, options);
}

/// "automatic" or "named": a TempFileKind in test traces and folder names.
inline const char* KindName(TempFileKind kind)
{
    return kind == TempFileKind::Automatic ? "automatic" : "named";
}
} // namespace copy_support
