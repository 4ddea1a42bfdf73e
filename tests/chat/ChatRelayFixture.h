#pragma once
// The set-up of the chat tests on the main server: an active local profile
// "Me" whose contact list holds the players given (seeded on the server in
// that order), sounds and the chat's waits instant, the relay tables empty.
#include "Chat.h"
#include "ChatDelivery.h"
#include "ChatSurface.h"
#include "ContactList.h"
#include "MainServerFixture.h"
#include "MatchReset.h"
#include "SeedPlayers.h"
#include "Sound.h"
#include "TestSupport.h"
#include "UserProfile.h"
#include "Wait.h"
#include "modFirewallFunctions.h"
#include "modFunctions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>
#include <memory>

namespace hvtest {

class ChatRelayFixture {
protected:
    struct Contact {
        QString name;
        QString status;
        QString firewall; // "-1" behind a firewall, "0" not
    };

    // A player seeded on the server at 127.0.0.1, as a profile to list.
    static hv::UserProfilePtr seedContact(const QString& name, const QString& status, const QString& firewall)
    {
        SeedPlayer p;
        p.name = name;
        p.status = status;
        p.firewall = firewall;
        p.ip = QStringLiteral("127.0.0.1");
        if (!SeedRow(p))
            return nullptr;
        auto profile = std::make_shared<UserProfile>();
        profile->UniqueID = p.id;
        profile->UniqueUserName = name;
        profile->BehindFirewall = firewall == QLatin1String("-1");
        return profile;
    }

    // A relay message from `sender` to `recipient`, written as another client
    // writes it, on the test's own connection (not through the program's
    // runner or outbox).
    static bool seedMessage(const QString& recipient, const QString& sender, const QString& text)
    {
        return OwnExec(QStringLiteral("INSERT INTO T_HVMESSAGES (MessageUniqueID, RecipientUniqueID, SenderUniqueID, "
                                      "DateTime, MessageTxt) VALUES (?, ?, ?, ?, ?)"),
                       {CreateGUID(), recipient, sender, hv::RelayTimeStamp(), text}) == 1;
    }

    // From init: `listed` holds the contacts' profiles afterwards.
    void prepareTest(const QVector<Contact>& contacts)
    {
        MainServerFixture::UseEngine();
        ClearMainServer();
        QVERIFY(OwnExec(QStringLiteral("DELETE FROM T_HVMESSAGES")) >= 0);
        QVERIFY(OwnExec(QStringLiteral("DELETE FROM T_HVGAMECOMMANDS")) >= 0);
        surface = std::make_unique<ChatSurface>();
        ResetMatchProgramState(surface.get());
        hv::ResetRelayContactAdds();
        hv::ResetChatDelivery();
        Sound::SetDeviceCheck([] { return false; });
        hv::SetWaitFunction(hv::WaitKind::Sound, [](int) {});
        hv::SetWaitFunction(hv::WaitKind::Chat, [](int) {});
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(MakeActiveLocalProfile(*dir));

        listed.clear();
        for (const Contact& c : contacts) {
            listed << seedContact(c.name, c.status, c.firewall);
            QVERIFY(listed.last());
        }
        QFile file(dir->filePath(QStringLiteral("Me.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const auto& c : std::as_const(listed))
            file.write(c->SerializeToStr().toUtf8() + "\r\n");
        file.close();
        gContactList = std::make_shared<ContactList>();
        gContactList->Load(file.fileName(), surface->ListView1());
        QCOMPARE(gContactList->Count(), contacts.size());
        surface->dialogue.clear();
    }

    // From init: Ann online, Fay online behind a firewall, Oli offline.
    void prepareThreeContacts()
    {
        prepareTest({{QStringLiteral("Ann"), QStringLiteral("Online"), QStringLiteral("0")},
                     {QStringLiteral("Fay"), QStringLiteral("Online"), QStringLiteral("-1")},
                     {QStringLiteral("Oli"), QStringLiteral("Offline"), QStringLiteral("0")}});
        if (!QTest::currentTestFailed())
            QVERIFY(gContactList->Contact(2)->BehindFirewall);
    }
    hv::UserProfilePtr ann() const { return listed.at(0); }
    hv::UserProfilePtr fay() const { return listed.at(1); }

    // From cleanup.
    void endTest()
    {
        ResetMatchProgramState();
        surface.reset();
    }

    // From cleanupTestCase.
    static void endCase()
    {
        ResetProgramState();
        MainServerFixture::Stop();
    }

    QStringList lines() const { return surface->lines(); }

    std::unique_ptr<ChatSurface> surface;
    std::unique_ptr<QTemporaryDir> dir;
    QVector<hv::UserProfilePtr> listed;
};

} // namespace hvtest
