// Hostile config.xml documents that try to make the parser fetch from the network or read files
// outside the medium, and the watchers that tell whether it did: a listener on 127.0.0.1 that
// records every connection, and FIFOs beside the medium that notice being opened.
#pragma once

#include "test_support.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostile_config
{
/// A TCP listener on 127.0.0.1, on a free port, run by a thread of the test process. It records
/// every connection with the first line of its request, answers the paths given to Serve with
/// their body, and never answers any other request: it holds the connection open, as a grammar
/// server does that accepts and then hangs.
class RecordingListener
{
public:
    RecordingListener();
    ~RecordingListener();
    RecordingListener(const RecordingListener&) = delete;
    RecordingListener& operator=(const RecordingListener&) = delete;

    int Port() const { return m_port; }
    /// Answers GET `path` from now on with `body`.
    void Serve(const std::string& path, const std::string& body);
    /// Every connection accepted so far, as the first line of its request ("" when none came yet).
    std::vector<std::string> Connections() const;

private:
    void Run();

    int m_listenFd = -1;
    int m_port = 0;
    int m_stop[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_connections;
    std::map<std::string, std::string> m_served;
    std::thread m_thread;
};

/// A FIFO that notices being opened: a thread waits to open it for writing, which the kernel lets
/// happen only once a reader has opened it; it then writes `text` and closes it, so that a reader
/// gets the text as if from a file. Opened() tells whether any reader came.
class WatchedFifo
{
public:
    WatchedFifo(const std::string& path, const std::string& text);
    ~WatchedFifo();
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    bool Opened() const { return m_opened; }

private:
    std::string m_path;
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_releasing{false};
    std::thread m_thread;
};

/// One hostile document. Texts hold @PORT@ (the listener's port) and @OUTSIDE@ (the absolute folder
/// beside the medium, which holds the watched FIFOs "secret" and "config.dtd").
struct HostileCase
{
    std::string name;
    std::map<std::string, std::string> files; ///< below the medium, config.xml included
    std::map<std::string, std::string> links; ///< symbolic links made on the medium -> their targets
    std::string servedDtd;                    ///< what the listener answers for /evil.dtd, if anything
    std::string place;                        ///< the file and line of the refusal, "config.xml:2"
    std::string message;                      ///< the reason given after "FILE:LINE:COLUMN: "
};

/// The hostile documents: an external DTD by URL (also over https, ftp and a file: URL with a
/// host), XML Schema by URL through noNamespaceSchemaLocation and schemaLocation, a local schema
/// that includes, imports or redefines one by URL, external general and parameter entities by a
/// file: URL and an absolute path outside, the exfiltration chain (a parameter entity that loads
/// a DTD from the server which builds a URL from a local file's text), ".." paths, and symbolic
/// links on the medium that lead out.
const std::vector<HostileCase>& HostileCases();

/// A folder holding `medium/` and `outside/`: the medium gets the example's config.dtd and the
/// case's files and links, the outside folder the watched FIFOs, and the listener the case's DTD.
class HostileMedium
{
public:
    HostileMedium(const HostileCase& hostile, RecordingListener& listener);

    std::string Medium() const { return m_root / "medium"; }
    std::string Outside() const { return m_root / "outside"; }
    /// The case's text with @PORT@ and @OUTSIDE@ replaced.
    std::string Expand(const std::string& text) const;
    /// The line that reports the refusal, "FILE:LINE:COLUMN: message", with `severity` ("error: ")
    /// after the place; false with the reason in `*why` when `line` is not that.
    bool IsRefusal(const std::string& line, const std::string& severity, std::string* why) const;
    /// True when anything opened a FIFO outside the medium.
    bool OutsideOpened() const;

private:
    const HostileCase& m_case;
    int m_port;
    test_support::TempFolder m_root;
    std::vector<std::unique_ptr<WatchedFifo>> m_fifos;
};

/// The text that the outside FIFO "secret" gives a reader.
extern const char* const kSecret;
} // namespace hostile_config
