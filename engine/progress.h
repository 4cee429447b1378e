// Progress reporting of the tree copy: the observer interface, and the throttle that keeps a
// window's repaints rare while the observer still hears of every file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

/// Hears of the copy's progress. The copy may run on threads other than its caller's, and on
/// several at once; it never calls an observer from two threads at the same time, so an observer
/// needs no lock of its own for its calls, but whatever it shares with another thread (a window's)
/// must be handed over safely.
class CopyObserver
{
public:
    virtual ~CopyObserver() = default;
    /// Called once per listed file, in list order, before the file is copied (or reported as not
    /// copyable): `index` runs from 0 to `count` - 1 and never reaches `count`.
    virtual void OnFileStarting(std::size_t index, std::size_t count) = 0;
    /// Called while the data of file `index` are written, with the bytes of it written so far, at
    /// least once for each MiB and when it is whole, so that a large file moves a display while
    /// its bytes move. Nothing by default.
    virtual void OnBytesWritten(std::size_t index, std::uint64_t written)
    {
        (void)index;
        (void)written;
    }
    /// Called when the data of file `index` are written to its temporary file, before the copy
    /// checks that the source did not change meanwhile and gives the file its name. Nothing by
    /// default.
    virtual void OnFileWritten(std::size_t index) { (void)index; }
    /// Asked before each listed file: true stops the copy there, at a file boundary, with the rest
    /// of the listing not tried (CopyResult::stopped). Never by default.
    virtual bool StopRequested() const { return false; }
};

/// Decides when a progress display repaints: at the first file; then whenever at least the
/// interval has passed since the last repaint; and before a file that, at the speed seen so far,
/// will take at least the interval to copy, so that a long copy never shows a stale count (such a
/// repaint is followed by at least an interval of copying, so the rate stays near one per
/// interval). A caller that repaints when told always shows the newest value.
class RepaintThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    /// Ten repaints a second look smooth; under Xvfb on a busy machine, twenty already slowed a
    /// copy of many small files by a fifth (bench/README.md).
    explicit RepaintThrottle(Clock::duration interval = std::chrono::milliseconds(100)) : m_interval(interval)
    {
    }

    /// True when the display should repaint now, before a file of `upcomingBytes`, with
    /// `bytesBefore` bytes in the files before it; a true answer counts as a repaint at `now`.
    bool ShouldRepaint(Clock::time_point now, std::uint64_t bytesBefore, std::uint64_t upcomingBytes)
    {
        if (!m_started)
        {
            m_started = true;
            m_start = now;
            return Repaint(now);
        }
        if (now - m_lastRepaint >= m_interval)
            return Repaint(now);
        const std::chrono::duration<double> elapsed = now - m_start;
        if (bytesBefore > 0 && elapsed.count() > 0)
        {
            const double predicted = elapsed.count() * static_cast<double>(upcomingBytes) / bytesBefore;
            if (predicted >= std::chrono::duration<double>(m_interval).count())
                return Repaint(now);
        }
        return false;
    }

private:
    bool Repaint(Clock::time_point now)
    {
        m_lastRepaint = now;
        return true;
    }

    Clock::duration m_interval;
    bool m_started = false;
    Clock::time_point m_start;
    Clock::time_point m_lastRepaint;
};
