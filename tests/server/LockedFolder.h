#pragma once
// Makes a folder refuse new files for a while, so that a rewrite through
// QSaveFile fails there: owner-only read permission, or (for root, whom
// permissions do not stop) the immutable attribute. Locked() is false when
// neither works on this file system.
#include <QDir>
#include <QFile>
#include <QProcess>

namespace hvtest {

class LockedFolder {
public:
    explicit LockedFolder(const QString& dir) : m_dir(dir)
    {
        QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (!canCreate()) {
            m_locked = true;
            return;
        }
        m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_dir}) == 0;
        m_locked = m_immutable && !canCreate();
    }
    ~LockedFolder()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_dir});
        QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool Locked() const { return m_locked; }

private:
    bool canCreate() const
    {
        QFile probe(m_dir + QStringLiteral("/.probe"));
        const bool ok = probe.open(QIODevice::WriteOnly);
        if (ok) {
            probe.close();
            probe.remove();
        }
        return ok;
    }

    QString m_dir;
    bool m_locked = false;
    bool m_immutable = false;
};

} // namespace hvtest
