// The worker count of a copy, from the environment or the medium's block device in sysfs (Linux).
#include "platform/copy_workers.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace platform
{
namespace
{
// The first line of a sysfs attribute, or "" when it cannot be read.
std::string ReadAttribute(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// True when the block device whose sysfs folder is `device` (resolved, no trailing '/') reads
// slowly when it is read in several places at once.
bool SeeksOnConcurrentReads(const std::string& device)
{
    const std::string name = device.substr(device.rfind('/') + 1);
    if (name.compare(0, 2, "sr") == 0)
        return true;
    // A partition has no queue of its own: the whole disk, its parent folder, has.
    const std::string parent = device.substr(0, device.rfind('/'));
    for (const std::string& folder : {device, parent})
    {
        const std::string rotational = ReadAttribute(folder + "/queue/rotational");
        if (rotational.empty())
            continue;
        if (rotational == "1")
            return true;
        // SCSI peripheral type 5: a CD-ROM or DVD drive.
        return ReadAttribute(folder + "/removable") == "1" && ReadAttribute(folder + "/device/type") == "5";
    }
    return false;
}
} // namespace

std::size_t CopyWorkersFromEnvironment()
{
    const char* value = std::getenv("FERRULE_COPY_WORKERS");
    if (value == nullptr || *value == '\0')
        return 0;
    char* end = nullptr;
    const unsigned long count = std::strtoul(value, &end, 10);
    if (*end != '\0' || count < 1 || count > 64)
        return 0;
    return count;
}

std::size_t CopyWorkersFor(const std::string& path)
{
    if (const std::size_t asked = CopyWorkersFromEnvironment())
        return asked;
    const std::size_t several =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostCopyWorkers);
    struct stat st;
    if (::stat(path.empty() ? "." : path.c_str(), &st) != 0 || ::major(st.st_dev) == 0)
        return several;
    const std::string link = "/sys/dev/block/" + std::to_string(::major(st.st_dev)) + ":" +
                             std::to_string(::minor(st.st_dev));
    char* resolved = ::realpath(link.c_str(), nullptr);
    if (resolved == nullptr)
        return several;
    const std::string device(resolved);
    std::free(resolved);
    return SeeksOnConcurrentReads(device) ? 1 : several;
}
} // namespace platform
