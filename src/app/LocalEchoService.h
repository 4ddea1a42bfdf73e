#pragma once
// The IP-echo service beside the program: with the embedded main server the
// echo host is this machine, and nothing else would answer there. The program
// starts the echo service it was installed with on that loopback address when
// nothing answers. Every client that relies on such a service, whichever
// client started it, holds a shared lock on the service's use file (in the
// user's runtime folder) while it runs; the service ends once none does, so a
// client that quits never takes the service from another one still running.
#include <QString>
#include <memory>

class QProcess;

namespace hv {

class LocalEchoService {
public:
    LocalEchoService();
    ~LocalEchoService(); // lets go of the service (see Stop)
    LocalEchoService(const LocalEchoService&) = delete;
    LocalEchoService& operator=(const LocalEchoService&) = delete;

    // Starts `program` (default: "halvoren-echo" in the program's own folder)
    // on "MainServer"/"EchoHost" and "EchoPort" when the main server is the
    // embedded one, the echo host is a loopback address, nothing answers there
    // and the program exists. True once a started service listens. A service
    // that answers already is used, not started: false.
    bool StartIfNeeded(const QString& program = {});
    // True while a service started here runs.
    bool Running() const;
    // This program no longer relies on the service: a service that has no
    // other user ends (one started without a use file is stopped here).
    void Stop();

    // The service's place beside the running program.
    static QString DefaultProgram();
    // The use file of the service on host:port.
    static QString UseFilePath(const QString& host, int port);

private:
    bool holdUse(const QString& host, int port);

    std::unique_ptr<QProcess> m_process; // a service started without a use file
    qint64 m_detached = 0;               // a service started with one
    int m_use = -1;                      // the use file, locked shared
};

} // namespace hv
