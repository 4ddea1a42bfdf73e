#pragma once
// The main window's surface for the chat tests: the message box, the counts
// label, the flashes and the player search recorded.
#include "FakeSurface.h"
#include "ServerRows.h"

#include <functional>

namespace hvtest {

class ChatSurface : public FakeSurface {
public:
    QString MessageText() const override { return messageBox; }
    void SetMessageText(const QString& text) override { messageBox = text; }
    void SetUserStatusesText(const QString& text) override { statuses = text; }
    QString UserStatusesText() const override { return statuses; }
    void FlashWindow() override
    {
        ++windowFlashes;
        if (onFlash)
            onFlash();
    }
    void FlashTrayIcon() override { ++trayFlashes; }
    void ShowPlayerSearch() override { ++searchShown; }

    // The dialogue box's paragraphs, without the empty ones.
    QStringList lines() const
    {
        QStringList out;
        for (const QString& l : dialogue.toPlainText().split(QLatin1Char('\n')))
            if (!l.isEmpty())
                out << l;
        return out;
    }

    QString messageBox;
    QString statuses;
    int windowFlashes = 0;
    int trayFlashes = 0;
    int searchShown = 0;
    std::function<void()> onFlash;
};

} // namespace hvtest
