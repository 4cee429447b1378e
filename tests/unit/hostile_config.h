// Hostile config.xml documents that try to make the parser fetch from the network or read files
// outside the medium, and the watchers that tell whether it did: a listener on 127.0.0.1 that
// records every connection, and a folder beside the medium whose files are watched for opening.
#pragma once

#include "test_support.h"

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hostile_config
{
/// A TCP listener on 127.0.0.1, on a free port, run by a process of its own (so that the test
/// process forks its loaders without any other thread alive). It records every connection with
/// the first line of its request, answers the paths given to Serve with their body, and never
/// answers any other request: it holds the connection open, as a grammar server does that
/// accepts and then hangs.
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
    /// Every connection made so far, as the first line of its request ("" when none came). Every
    /// connection that a finished process made is counted: the listener accepts all that wait
    /// before it answers.
    std::vector<std::string> Connections() const;

private:
    test_support::TempFolder m_folder; ///< the log and the bodies served
    int m_port = 0;
    pid_t m_pid = -1;
    int m_request = -1; ///< the test writes a byte here ...
    int m_reply = -1;   ///< ... and the listener answers here once it has logged every connection
};

/// A folder whose files the test watches with inotify: it tells whether any process opened or read
/// one of them after the watch began, by whatever path. Listing the folder does not count (the
/// medium's tree listing follows a link to a folder, which is not the parser's doing).
class WatchedFolder
{
public:
    explicit WatchedFolder(const std::string& path);
    ~WatchedFolder();
    WatchedFolder(const WatchedFolder&) = delete;
    WatchedFolder& operator=(const WatchedFolder&) = delete;

    /// The names of the files opened so far.
    std::vector<std::string> Opened();

private:
    int m_fd = -1;
    std::vector<std::string> m_opened;
};

/// One hostile document. Texts hold @PORT@ (the listener's port) and @OUTSIDE@ (the absolute folder
/// beside the medium, which holds the watched files "secret" and "config.dtd").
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
/// case's files and links, the watched outside folder the files "secret" (kSecret) and
/// "config.dtd", and the listener the case's DTD.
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
    /// The files outside the medium that were opened since the medium was made, one a line; empty
    /// when none was.
    std::string OutsideOpened();

private:
    const HostileCase& m_case;
    int m_port;
    test_support::TempFolder m_root;
    std::unique_ptr<WatchedFolder> m_outside;
};

/// The text of the outside file "secret".
extern const char* const kSecret;
} // namespace hostile_config
