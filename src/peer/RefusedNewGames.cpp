// The answer to a refused new game on a game link: a concession, the one
// command by which the challenger's client hears that its match is over (it
// goes back to "Online" instead of waiting for a move that cannot come). A
// client that follows the protocol sets its match up after it has sent the
// new game, with waits in which it handles what arrives; a concession taken
// then would end a match its set-up is still building. So the answer goes
// out once the set-up has had its time, or as soon as the challenger sends
// anything more on the link (its set-up is over then). Then the link is
// closed. The time an answer is due is kept on the link's element (a link's
// end forgets it), so a refusal costs the same however many links were
// refused lately; one timer serves every link waiting for its answer.
#include "SocketHub.h"

#include "GameCommand.h"

namespace hv::sockets {

namespace {

// Longer than the set-up of such a client takes from its new game to its
// match (two dialogue lines and the 2-s sound), with room to spare.
constexpr qint64 kAnswerDelayMs = 5000;

struct Answers {
    QTimer timer;
    QObject context;
};

void drain();

// Made on first use and kept for the whole run.
Answers& answers()
{
    static Answers* a = [] {
        auto* made = new Answers;
        made->timer.setSingleShot(true);
        QObject::connect(&made->timer, &QTimer::timeout, &made->context, drain);
        return made;
    }();
    return *a;
}

// Sends the concession on the link that waits for it, and closes the link.
void answer(Slot& s)
{
    s.answerDue = -1;
    if (isMatchLink(s.element))
        return;
    if (s.element->State() == hv::WsConnected)
        s.element->SendData(GameCommand::CommandText(gcEndGame, QString()));
    s.element->Close();
}

// Answers the links whose time has come, and sets the timer for the next.
void drain()
{
    const qint64 now = hub().now();
    qint64 next = -1;
    for (int array : {Server, Connect}) {
        for (int i = 1; i <= hv::kSocketElements; ++i) {
            Slot* s = slotOf(array, i);
            if (!s || s->answerDue < 0)
                continue;
            if (!s->open)
                s->answerDue = -1;
            else if (s->answerDue <= now)
                answer(*s);
            else if (next < 0 || s->answerDue < next)
                next = s->answerDue;
        }
    }
    if (next >= 0)
        answers().timer.start(int(next - now));
}

} // namespace

bool answerRefusedNow(int array, int index, quint64 generation)
{
    Slot* s = slotOf(array, index);
    if (!s || !s->open || s->generation != generation || s->answerDue < 0)
        return false;
    answer(*s);
    return true;
}

} // namespace hv::sockets

void hv::AnswerRefusedNewGame(SocketElement* element, bool unread)
{
    using namespace hv::sockets;
    if (!element || element->Index() <= 0)
        return;
    for (int array : {Server, Connect}) {
        Slot* s = slotOf(array, element->Index());
        if (!s || s->element != element || !s->open)
            continue;
        if (isMatchLink(element))
            return; // the match's own link is never answered so
        s->refused = unread ? Slot::Refused::Unread : Slot::Refused::Read;
        if (s->answerDue >= 0)
            return; // answered once
        // Every answer is due as long after its refusal: a running timer is
        // due no later than this one.
        s->answerDue = hub().now() + kAnswerDelayMs;
        Answers& a = answers();
        if (!a.timer.isActive())
            a.timer.start(int(kAnswerDelayMs));
        return;
    }
    // An element of no link array: answered and closed at once.
    if (element->State() == hv::WsConnected)
        element->SendData(GameCommand::CommandText(gcEndGame, QString()));
    element->Close();
}
