// Progress reporting of the tree copy: the observer interface, and the throttle that keeps a
// window's repaints rare while the observer still hears of every file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

class CopyObserver
{
public:
    virtual ~CopyObserver() = default;
    /// Called once per listed file, in list order, before the file is copied (or reported as not
    /// copyable): `index` runs from 0 to `count` - 1 and never reaches `count`.
    virtual void OnFileStarting(std::size_t index, std::size_t count) = 0;
};

/// Decides when a progress display repaints: at the first file, then whenever at least the
/// interval has passed since the last repaint, and also before a file big enough that its copy
/// alone takes noticeable time (so a long copy never shows a stale count). A caller that repaints
/// when told always shows the newest value.
class RepaintThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    explicit RepaintThrottle(Clock::duration interval = std::chrono::milliseconds(50),
                             std::uint64_t bigFileBytes = 16u << 20)
        : m_interval(interval), m_bigFileBytes(bigFileBytes)
    {
    }

    /// True when the display should repaint now, for a file of `upcomingBytes` about to be
    /// copied; a true answer counts as a repaint at `now`.
    bool ShouldRepaint(Clock::time_point now, std::uint64_t upcomingBytes)
    {
        if (m_repainted && now - m_lastRepaint < m_interval && upcomingBytes < m_bigFileBytes)
            return false;
        m_repainted = true;
        m_lastRepaint = now;
        return true;
    }

private:
    Clock::duration m_interval;
    std::uint64_t m_bigFileBytes;
    bool m_repainted = false;
    Clock::time_point m_lastRepaint;
};
