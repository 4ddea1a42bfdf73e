// The answer to a refused new game on a game link: a concession, the one
// command by which the challenger's client hears that its match is over (it
// goes back to "Online" instead of waiting for a move that cannot come). A
// client that follows the protocol sets its match up after it has sent the
// new game, with waits in which it handles what arrives; a concession taken
// then would end a match its set-up is still building. So the answer goes
// out once the set-up has had its time, or as soon as the challenger sends
// anything more on the link (its set-up is over then). Then the link is
// closed. One list and one timer serve every link waiting for its answer.
#include "SocketHub.h"

#include "GameCommand.h"

#include <deque>

namespace hv::sockets {

namespace {

// Longer than the set-up of such a client takes from its new game to its
// match (two dialogue lines and the 2-s sound), with room to spare.
constexpr qint64 kAnswerDelayMs = 5000;

struct Waiting {
    int array = 0;
    int index = 0;
    quint64 generation = 0;
    qint64 due = 0;
};

struct Answers {
    std::deque<Waiting> waiting; // in the order they are due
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

// Sends the concession on the link, if it is still the one that was refused,
// and closes it.
void answer(const Waiting& w)
{
    Slot* s = slotOf(w.array, w.index);
    if (!s || !s->open || s->generation != w.generation || isMatchLink(s->element))
        return;
    if (s->element->State() == hv::WsConnected)
        s->element->SendData(GameCommand::CommandText(gcEndGame, QString()));
    s->element->Close();
}

void drain()
{
    Answers& a = answers();
    const qint64 now = hub().now();
    while (!a.waiting.empty() && a.waiting.front().due <= now) {
        const Waiting w = a.waiting.front();
        a.waiting.pop_front();
        answer(w);
    }
    if (!a.waiting.empty())
        a.timer.start(int(a.waiting.front().due - now));
}

} // namespace

bool answerRefusedNow(int array, int index, quint64 generation)
{
    std::deque<Waiting>& waiting = answers().waiting;
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it->array == array && it->index == index && it->generation == generation) {
            const Waiting w = *it;
            waiting.erase(it);
            answer(w);
            return true;
        }
    }
    return false;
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
        Answers& a = answers();
        for (const Waiting& w : a.waiting) {
            if (w.array == array && w.index == s->element->Index() && w.generation == s->generation)
                return; // answered once
        }
        a.waiting.push_back({array, element->Index(), s->generation, hub().now() + kAnswerDelayMs});
        if (!a.timer.isActive())
            a.timer.start(int(kAnswerDelayMs));
        return;
    }
    // An element of no link array: answered and closed at once.
    if (element->State() == hv::WsConnected)
        element->SendData(GameCommand::CommandText(gcEndGame, QString()));
    element->Close();
}
