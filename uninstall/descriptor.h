// Open files and folders of the uninstaller: a descriptor closed when it goes out of scope, and
// the identity of a file (device and inode), by which a folder is known again after a question.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>

/// A descriptor that is closed when the object dies; -1 holds nothing.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

/// Which file a name or a descriptor leads to.
struct FileId
{
    dev_t device = 0;
    ino_t inode = 0;

    static FileId Of(const struct stat& info) { return FileId{info.st_dev, info.st_ino}; }
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
};
