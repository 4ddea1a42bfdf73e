#pragma once
// Fetching one resource of the product's web host into a local file.
#include <QString>
#include <QUrl>

namespace hv {

// Fetches the URL into the file (replaced whole; a failed fetch leaves no
// partial file behind). Runs a nested event loop until the reply ends, at
// most timeoutSeconds without any data arriving.
// True only for a complete answer with HTTP status 200. Shows nothing.
bool DownloadFile(const QUrl& url, const QString& localPath, int timeoutSeconds = 60);

} // namespace hv
