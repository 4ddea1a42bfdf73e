/*
 * Answers the contact list's chat-link calls from fields a test sets and reads back. Socket states
 * come from a map keyed "name:index", where an absent key reads as 0; closing a socket logs its
 * key and sets its state to 0. Each message sent is logged, and succeeds unless the test installs
 * onSend.
 */
#pragma once
// A recording stand-in for the chat links the contact list uses.
#include "ChatLinks.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>
#include <functional>

namespace hvtest {

class FakeChatLinks : public hv::ChatLinks {
public:
    static QString Key(const QString& socketName, int socketIndex)
    {
        return socketName + QLatin1Char(':') + QString::number(socketIndex);
    }

    int ChatSocketState(const QString& socketName, int socketIndex) const override
    {
        return states.value(Key(socketName, socketIndex), 0);
    }
    void CloseChatSocket(const QString& socketName, int socketIndex) override
    {
        const QString key = Key(socketName, socketIndex);
        closed << key;
        states[key] = 0;
    }
    bool SendMessage(const QString& contactUniqueID, const QString& message) override
    {
        sent.append({contactUniqueID, message});
        // The message is logged before onSend runs, so a refused send is logged too; with no
        // onSend every send succeeds.
        return onSend ? onSend(contactUniqueID, message) : true;
    }

    QMap<QString, int> states; // "Server:3" -> state
    QStringList closed;        // "Server:3"
    QList<QPair<QString, QString>> sent; // (contact, text)
    std::function<bool(const QString&, const QString&)> onSend;
};

} // namespace hvtest
