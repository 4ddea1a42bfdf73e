#include "UrlOpener.h"

#include <QDesktopServices>

namespace hv {

namespace {
std::function<void(const QUrl&)>& opener()
{
    static std::function<void(const QUrl&)> f;
    return f;
}
} // namespace

void SetUrlOpener(std::function<void(const QUrl&)> f) { opener() = std::move(f); }

void OpenUrl(const QUrl& url)
{
    if (opener()) {
        opener()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace hv
