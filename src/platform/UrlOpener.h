#pragma once
// Web pages are handed to the desktop's browser through here, so that tests
// can capture the address instead of starting a browser.
#include <QUrl>
#include <functional>

namespace hv {

// Opens the address in the user's browser; does not wait and reports nothing.
void OpenUrl(const QUrl& url);

// Tests install an opener that records the address; an empty function
// restores the desktop's own.
void SetUrlOpener(std::function<void(const QUrl&)> opener);

} // namespace hv
