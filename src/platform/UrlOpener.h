#pragma once
// Web pages are handed to the desktop's browser through here, so that tests
// can capture the address instead of starting a browser.
#include <QUrl>
#include <functional>

namespace hv {

// Opens the address in the user's browser, without waiting for the page.
// False when it could not be handed on: the page's host does not answer on
// its port, or the desktop has no browser for it.
bool OpenUrl(const QUrl& url);

// True when something accepts a connection on the address's host and port
// (80 for http, 443 for https unless the address names one) within `ms`
// milliseconds; events run meanwhile.
bool WebHostAnswers(const QUrl& url, int ms = 3000);

// Tests install an opener that records the address and says whether it was
// opened; an empty function restores the desktop's own.
void SetUrlOpener(std::function<bool(const QUrl&)> opener);

} // namespace hv
