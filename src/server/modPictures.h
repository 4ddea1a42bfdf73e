#pragma once
// Player pictures from the product's web host, the main window's close guard,
// and the whole/fraction split of a number by way of its text.
#include <QString>
#include <QVariant>

namespace hv {
class MainSurface;
}

// Fetches "<web host>/pictures/<name>" (setting "MainServer"/"WebHost") and
// saves the bytes in the data folder under the name, without extension.
// Only a name of identifier form is accepted (anything else: False, no
// request). True only when the server answered 200 with a non-empty body of
// at most the size limit and the file was written; otherwise False and no new
// file (an existing file of that name is left as it was). The wait processes
// events and ends after the time limit.
bool DownloadPicture(const QString& fileName);

namespace hv {
// Limits of DownloadPicture; 0 restores the default (30 s, 4 MiB). For tests.
void SetPictureDownloadLimits(int timeoutMilliseconds, qint64 maxBytes);
} // namespace hv

// The window can then only be closed through the program's own Quit.
void DisableCloseButton(hv::MainSurface* window);

// The whole part of a number: 0 (16-bit) below 1; otherwise the text before the
// first "." of its text form, or the value itself when that has no ".".
// The text form always writes "." as decimal point, whatever the locale.
// A value that is no number: the standard error box and an invalid QVariant.
QVariant GetWholeValue(const QVariant& value);

// The fraction part: "." and what follows the first "." of the text form, or 0
// (16-bit) when it has none. A value without text form (null): the error box
// and an invalid QVariant.
QVariant GetDecimalValue(const QVariant& value);
