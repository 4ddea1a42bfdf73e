#include "modPictures.h"

#include "Download.h"
#include "ErrorBox.h"
#include "Folders.h"
#include "GUID.h"
#include "MainSurface.h"
#include "ProfilePicture.h"
#include "Settings.h"
#include "WholeFile.h"

#include <QLocale>
#include <QUrl>

namespace {
constexpr int kDefaultTimeoutMs = 30000;
constexpr qint64 kDefaultMaxBytes = 4 * 1024 * 1024;
int sPictureTimeoutMs = kDefaultTimeoutMs;
qint64 sPictureMaxBytes = kDefaultMaxBytes;

QUrl pictureUrl(const QString& fileName)
{
    QString host = hv::GetSettingText(hv::setting::MainServerWebHost).trimmed();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    QUrl url(host + QStringLiteral("/pictures/") + fileName);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}
// Only a body that decodes as a picture of a profile picture's size is kept:
// an error page, any other file served under the picture's name, or a
// picture too large to show is dropped.
bool readsAsImage(const QByteArray& data) { return !hv::ReadProfilePicture(data).isNull(); }
} // namespace

void hv::SetPictureDownloadLimits(int timeoutMilliseconds, qint64 maxBytes)
{
    sPictureTimeoutMs = timeoutMilliseconds > 0 ? timeoutMilliseconds : kDefaultTimeoutMs;
    sPictureMaxBytes = maxBytes > 0 ? maxBytes : kDefaultMaxBytes;
}

bool DownloadPicture(const QString& fileName)
{
    // The name becomes a file in the data folder: only identifiers are taken.
    if (!hv::IsGUIDText(fileName))
        return false;
    const QUrl url = pictureUrl(fileName);
    if (!url.isValid())
        return false;

    QByteArray data;
    const bool ok = hv::HttpGet(url, data, {sPictureMaxBytes, sPictureTimeoutMs}) == hv::DownloadOutcome::Complete &&
        !data.isEmpty();
    if (!ok || !readsAsImage(data))
        return false;

    return hv::WriteWholeFile(hv::DataFile(fileName), data) == hv::WholeFileResult::Written;
}

void DisableCloseButton(hv::MainSurface* window)
{
    if (window)
        window->SetCloseAllowed(false);
}

namespace {
// The text form of a value; false when it has none (a null value).
bool textForm(const QVariant& value, QString& text)
{
    if (!value.isValid()) {
        text.clear();
        return true; // nothing stored: the empty text
    }
    if (value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Up to 15 significant digits, exponent form for very small or large
        // numbers (1.5E-05), always "." as decimal point.
        text = QString::asprintf("%.15G", value.toDouble());
        return true;
    case QMetaType::Bool:
        text = value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        return true;
    default:
        if (!value.canConvert<QString>())
            return false;
        text = value.toString();
        return true;
    }
}

void typeMismatch(const QString& procedure)
{
    hv::ShowErrorBox(QStringLiteral("modFunctions"), procedure, hv::err::TypeMismatch, QStringLiteral("Type mismatch"));
}

// The value read as a number, locale-independent.
bool numberForm(const QVariant& value, double& number)
{
    if (!value.isValid()) {
        number = 0;
        return true;
    }
    if (value.isNull())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
        number = value.toBool() ? -1 : 0;
        return true;
    case QMetaType::QString: {
        bool ok = false;
        number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        return ok;
    }
    default: {
        bool ok = false;
        number = value.toDouble(&ok);
        return ok;
    }
    }
}
} // namespace

QVariant GetWholeValue(const QVariant& value)
{
    double number = 0;
    if (!numberForm(value, number)) {
        typeMismatch(QStringLiteral("GetWholeValue"));
        return {};
    }
    if (number < 1)
        return QVariant::fromValue<qint16>(0);
    QString text;
    if (!textForm(value, text)) {
        typeMismatch(QStringLiteral("GetWholeValue"));
        return {};
    }
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        return text.left(point);
    return value;
}

QVariant GetDecimalValue(const QVariant& value)
{
    QString text;
    if (!textForm(value, text)) {
        typeMismatch(QStringLiteral("GetDecimalValue"));
        return {};
    }
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        return QStringLiteral(".") + text.mid(point + 1);
    return QVariant::fromValue<qint16>(0);
}
