#include "WholeFile.h"

#include <QFile>
#include <QSaveFile>

namespace hv {

WholeFileResult WriteWholeFile(const QString& path, const QByteArray& data, QString* error, bool ownerOnly)
{
    auto fail = [&](QSaveFile& file, WholeFileResult result) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return result;
    };
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("No file name");
        return WholeFileResult::OpenFailed;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file, WholeFileResult::OpenFailed);
    // QSaveFile::commit() does not check the flush of its last buffer: a full
    // disk would otherwise turn into an empty file reported as written.
    if (!data.isEmpty() && file.write(data) != data.size())
        return fail(file, WholeFileResult::WriteFailed);
    if (!file.flush())
        return fail(file, WholeFileResult::WriteFailed);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return WholeFileResult::WriteFailed;
    }
    if (ownerOnly)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return WholeFileResult::Written;
}

} // namespace hv
