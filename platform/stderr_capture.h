// Catching what a piece of work writes to the process's standard error, for a library that reports
// only there (an image decoder's reasons).
#pragma once

#include <functional>
#include <string>

namespace platform
{
/// Runs `work` with the process's standard error (descriptor 2, and stdio's stderr, flushed before
/// and after) sent to memory, then puts it back and stores what was written meanwhile in
/// `*written`. When the capture cannot be set up, `work` runs with standard error as it was and
/// false is returned, `*written` untouched. It cannot know which thread wrote: whatever any thread
/// writes to standard error while `work` runs is caught.
bool CatchStandardError(const std::function<void()>& work, std::string* written);
} // namespace platform
