#pragma once
// The IP-echo service beside the program: with the embedded main server the
// echo host is this machine, and nothing else would answer there. The program
// starts the echo service it was installed with on that loopback address when
// nothing answers, and stops it again when it ends.
#include <QString>
#include <memory>

class QProcess;

namespace hv {

class LocalEchoService {
public:
    LocalEchoService();
    ~LocalEchoService(); // stops a service it started
    LocalEchoService(const LocalEchoService&) = delete;
    LocalEchoService& operator=(const LocalEchoService&) = delete;

    // Starts `program` (default: "halvoren-echo" in the program's own folder)
    // on "MainServer"/"EchoHost" and "EchoPort" when the main server is the
    // embedded one, the echo host is a loopback address, nothing answers there
    // and the program exists. True once a started service listens.
    bool StartIfNeeded(const QString& program = {});
    // True while a service started here runs.
    bool Running() const;
    void Stop();

    // The service's place beside the running program.
    static QString DefaultProgram();

private:
    std::unique_ptr<QProcess> m_process;
};

} // namespace hv
