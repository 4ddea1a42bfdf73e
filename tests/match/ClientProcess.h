#pragma once
// The second client of a test: halvoren_testclient in its own process, with
// its own data and settings folders, driven line by line.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QStringList>
#include <QTest>

namespace hvtest {

// The test's main-server database as halvoren_testclient takes it: the
// PostgreSQL database's name, or "sqlite:<file>" for the embedded file.
inline QString ClientDatabase(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QSQLITE") ? QStringLiteral("sqlite:") + db.databaseName()
                                                        : db.databaseName();
}

class ClientProcess {
public:
    ~ClientProcess() { Stop(); }

    // Starts the client on `address` as `userName`, on the main-server
    // database `database` (and any further arguments the program takes);
    // true once it has logged on.
    bool Start(const QString& program, const QString& address, const QString& userName, const QString& database,
               const QStringList& more = {})
    {
        m_process.setProgram(program);
        m_process.setArguments(QStringList{address, userName, database} + more);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        const QString ready = Answer(60000);
        if (!ready.startsWith(QLatin1String("ready ")))
            return false;
        m_id = ready.mid(6);
        return true;
    }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    // Ends the process with SIGKILL (nothing of it runs any more) or SIGTERM;
    // true once it has ended.
    bool Kill()
    {
        m_process.kill();
        return m_process.waitForFinished(5000);
    }
    bool Terminate(int ms = 15000)
    {
        m_process.terminate();
        return m_process.waitForFinished(ms);
    }
    // True once the process has ended by itself, within `ms`.
    bool WaitForExit(int ms = 15000)
    {
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(ms);
    }
    int ExitCode() const { return m_process.exitCode(); }
    bool CrashExit() const { return m_process.exitStatus() == QProcess::CrashExit; }

    QString Id() const { return m_id; }
    qint64 Pid() const { return m_process.processId(); }

    // Sends one command and returns its answer (without "> "); "<timeout>"
    // when none came. The event loop of this process runs meanwhile.
    QString Ask(const QString& command, int ms = 30000)
    {
        Post(command);
        return Answer(ms);
    }
    // Sends one command without waiting: its answer is taken with Answer.
    void Post(const QString& command) { m_process.write((command + QLatin1Char('\n')).toUtf8()); }

    // The value of one key of the state line ("board", "mate", ...).
    QString StateOf(const QString& key)
    {
        const QString state = Ask(QStringLiteral("state"));
        for (const QString& part : state.split(QLatin1Char(';')))
            if (part.startsWith(key + QLatin1Char('=')))
                return part.mid(key.size() + 1);
        return QStringLiteral("<none>");
    }

    // Waits until the state key reads `value`.
    bool WaitFor(const QString& key, const QString& value, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (StateOf(key) == value)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Announcements ("! ...") that came so far, taken out.
    QStringList TakeEvents()
    {
        readLines();
        QStringList out;
        out.swap(m_events);
        return out;
    }

    // Waits for the next announcement.
    QString NextEvent(int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            readLines();
            if (!m_events.isEmpty())
                return m_events.takeFirst();
            if (deadline.hasExpired())
                return QStringLiteral("<timeout>");
            m_process.waitForReadyRead(1);
            QCoreApplication::processEvents();
        }
    }

    // The next answer (without "> "), "<timeout>" when none came.
    QString Answer(int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            readLines();
            if (!m_answers.isEmpty())
                return m_answers.takeFirst();
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return QStringLiteral("<timeout>");
            m_process.waitForReadyRead(1);
            QCoreApplication::processEvents();
        }
    }

private:
    void readLines()
    {
        m_buffer += m_process.readAllStandardOutput();
        for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            if (line.startsWith(QLatin1String("> ")))
                m_answers << line.mid(2);
            else if (line.startsWith(QLatin1String("! ")))
                m_events << line.mid(2);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_answers;
    QStringList m_events;
    QString m_id;
};

} // namespace hvtest
