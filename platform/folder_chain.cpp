// A chain of open folders with a bounded number of descriptors: the levels closed to keep within
// the bound are reopened, one name at a time, from the nearest open level above.
#include "platform/folder_chain.h"

#include <algorithm>
#include <cerrno>

#include "platform/file_ops.h"
#include "platform/file_system.h"

namespace platform
{
namespace
{
class ChainErrorCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "ferrule-folder-chain"; }
    std::string message(int) const override { return "no longer the folder it was when it was opened"; }
};
} // namespace

std::error_code FolderChangedError()
{
    static const ChainErrorCategory s_category;
    return std::error_code(1, s_category);
}

FolderChain::FolderChain(std::size_t maxOpen) : m_maxOpen(std::max<std::size_t>(maxOpen, 2)) {}

FolderChain::~FolderChain()
{
    Truncate(0);
}

void FolderChain::SetRoot(int rootFd)
{
    Truncate(0);
    m_rootFd = rootFd;
}

bool FolderChain::Push(const std::string& name, int fd, bool followed)
{
    FileDescriptor owned(fd);
    FileStatus st;
    m_pushError = StatusOf(owned.Get(), &st);
    if (m_pushError)
        return false;
    m_levels.push_back({name, followed, st.identity, FileDescriptor()});
    MarkOpen(m_levels.size(), std::move(owned));
    KeepWithinBound();
    return true;
}

void FolderChain::Truncate(std::size_t depth)
{
    while (!m_open.empty() && m_open.back() > depth)
    {
        m_levels[m_open.back() - 1].fd.Close();
        m_open.pop_back();
    }
    if (m_levels.size() > depth)
        m_levels.resize(depth);
}

int FolderChain::Deepest(std::error_code* error, std::size_t* failedDepth)
{
    if (m_levels.empty())
    {
        if (m_rootFd < 0)
            *error = std::error_code(EBADF, std::generic_category());
        return m_rootFd;
    }
    if (m_levels.back().fd.Valid())
        return m_levels.back().fd.Get();
    // The levels below the deepest open one, opened again one at a time; each must be the folder
    // that was there before.
    for (std::size_t depth = m_open.empty() ? 1 : m_open.back() + 1; depth <= m_levels.size(); ++depth)
    {
        const int parentFd = depth == 1 ? m_rootFd : m_levels[depth - 2].fd.Get();
        const Level& level = m_levels[depth - 1];
        std::error_code openError;
        FileDescriptor fd(OpenBelow(parentFd, level.name, OpenAs::Folder,
                                    level.followed ? Links::Follow : Links::Refuse, &openError));
        FileStatus st;
        if (!fd.Valid())
            *error = openError;
        else if (StatusOf(fd.Get(), &st) || st.identity != level.identity)
            *error = FolderChangedError();
        else
        {
            MarkOpen(depth, std::move(fd));
            KeepWithinBound();
            continue;
        }
        if (failedDepth)
            *failedDepth = depth;
        Truncate(depth - 1);
        return -1;
    }
    return m_levels.back().fd.Get();
}

std::size_t FolderChain::Shared(const std::vector<std::string>& levels) const
{
    std::size_t common = 0;
    while (common < m_levels.size() && common < levels.size() && m_levels[common].name == levels[common])
        ++common;
    return common;
}

void FolderChain::MarkOpen(std::size_t depth, FileDescriptor fd)
{
    m_levels[depth - 1].fd = std::move(fd);
    m_open.insert(std::upper_bound(m_open.begin(), m_open.end(), depth), depth);
}

// Closes open levels until at most m_maxOpen are: never one of the deepest half, which the walk
// is using; of the others, the one whose neighbours are closest, so that the open levels above
// stay spread evenly and no closed level is far from an open one.
void FolderChain::KeepWithinBound()
{
    const std::size_t keepDeepest = m_maxOpen / 2;
    while (m_open.size() > m_maxOpen)
    {
        const std::size_t candidates = m_open.size() - keepDeepest;
        std::size_t chosen = 0;
        std::size_t smallestGap = static_cast<std::size_t>(-1);
        for (std::size_t i = 0; i < candidates; ++i)
        {
            const std::size_t above = i == 0 ? 0 : m_open[i - 1];
            const std::size_t gap = m_open[i + 1] - above;
            if (gap <= smallestGap)
            {
                smallestGap = gap;
                chosen = i;
            }
        }
        m_levels[m_open[chosen] - 1].fd.Close();
        m_open.erase(m_open.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
}
} // namespace platform
