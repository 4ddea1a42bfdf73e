#include "ChatPresenceLinks.h"

#include "Chat.h"
#include "MatchTurn.h"
#include "PictureBox.h"
#include "ProfileActivation.h"
#include "Presence.h"
#include "RelayCommandPoll.h"
#include "frmMain.h"

#include <QPushButton>
#include <QTimer>

void hv::ConnectChatAndPresence(frmMain* form)
{
    hv::InstallChatReceiver();
    hv::InstallChatLinks();
    // Another profile: its own stale relay commands go, and the old contacts'
    // chat links close before the new contact list comes.
    hv::AddProfileActivatedHandler([] {
        hv::PurgeStaleRelayCommands();
        hv::CloseAllChatLinks();
    });
    QObject::connect(form->TimerControl(hv::MainSurface::Timer::tmrCommandListener), &QTimer::timeout, form,
                     [] { tmrCommandListener_Timer(); });
    QObject::connect(form->TimerControl(hv::MainSurface::Timer::tmrMessageListener), &QTimer::timeout, form,
                     [] { tmrMessageListener_Timer(); });
    QObject::connect(form->TimerControl(hv::MainSurface::Timer::tmrRefreshContactList), &QTimer::timeout, form,
                     [] {
                         tmrRefreshContactList_Timer();
                         // A relayed opponent is looked for at each refresh.
                         hv::MatchTurn::CheckOpponentPresence();
                     });
    if (hv::PictureBox* image = form->Picture(QStringLiteral("imgSendTo")))
        QObject::connect(image, &hv::PictureBox::clicked, form, [] { imgSendTo_Click(); });
    if (auto* button = form->findChild<QPushButton*>(QStringLiteral("cmdSendTo")))
        QObject::connect(button, &QPushButton::clicked, form, [] { cmdSendTo_Click(); });
}
