// The worker count of a copy, from the environment or the medium's block device: in sysfs on
// Linux, from the drive's type and the disk's seek penalty on Windows.
#include "platform/copy_workers.h"

#ifdef _WIN32
#include <windows.h>

#include <winioctl.h>

#include "platform/win/text.h"
#else
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace platform
{
namespace
{
#ifdef _WIN32
// True when the volume that holds `path` is on a CD or DVD drive, or on a disk that says it pays
// for seeking (a rotating one).
bool SeeksOnConcurrentReads(const std::string& path)
{
    std::wstring wide;
    if (!win::ToWide(path.empty() ? "." : path, &wide))
        return false;
    wchar_t volume[MAX_PATH + 1];
    if (!GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1))
        return false;
    if (GetDriveTypeW(volume) == DRIVE_CDROM)
        return true;
    // The volume's device, "\\?\Volume{...}" without its trailing backslash, asked without any
    // access right, which needs no privilege.
    wchar_t name[MAX_PATH + 1];
    if (!GetVolumeNameForVolumeMountPointW(volume, name, MAX_PATH + 1))
        return false;
    std::wstring device = name;
    if (!device.empty() && device.back() == L'\\')
        device.pop_back();
    const HANDLE handle = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR penalty = {};
    DWORD returned = 0;
    const bool told = DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &penalty,
                                      sizeof penalty, &returned, nullptr) &&
                      returned >= sizeof penalty;
    CloseHandle(handle);
    return told && penalty.IncursSeekPenalty;
}
#else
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
#endif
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
#ifdef _WIN32
    return SeeksOnConcurrentReads(path) ? 1 : several;
#else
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
#endif
}
} // namespace platform
