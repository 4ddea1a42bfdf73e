// Arbitrary byte streams, cut at arbitrary places, through the game-command
// framing and payload checks into a recording command queue.
//
// Input: the first byte says how many cuts follow (at most 15), each cut
// one byte (a piece length); the rest is the stream. Every run checks that
// the pieces give exactly the commands the whole stream gives, that every
// command has a valid payload and its exact text, that no more than one
// command's worth is held between pieces, and that the queue runs the
// commands in the order they were found.
#include "FuzzSupport.h"
#include "GameCommandFramer.h"
#include "GameCommandQueue.h"
#include "PeerLink.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

QString markerOf(int type)
{
    switch (type) {
    case gcNewGame: return QStringLiteral("|-NG-|");
    case gcMovePiece: return QStringLiteral("|-MP-|");
    case gcEndGame: return QStringLiteral("|-EG-|");
    case gcCheck: return QStringLiteral("|-CK-|");
    case gcCheckMate: return QStringLiteral("|-CM-|");
    case gcCastle: return QStringLiteral("|-CL-|");
    case gcStaleMate: return QStringLiteral("|-SM-|");
    default: return {};
    }
}

void checkCommand(const hv::FramedCommand& c)
{
    const QString marker = markerOf(c.type);
    check(!marker.isEmpty());
    switch (c.type) {
    case gcNewGame: check(hv::IsIdentifierText(c.payload)); break;
    case gcMovePiece: check(hv::IsMoveText(c.payload)); break;
    case gcCastle: check(hv::IsCastlingText(c.payload)); break;
    default: check(c.payload.isEmpty());
    }
    check(c.text == (c.payload.isEmpty() ? marker : marker + c.payload + marker));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const hvfuzz::PiecedStream input = hvfuzz::SplitIntoPieces(data, size);
    const QByteArray& stream = input.stream;

    // The whole stream at once.
    hv::GameCommandFramer whole;
    auto all = whole.Feed(stream);
    const auto allEnd = whole.Finish();

    // The same stream in pieces, every command handed to the queue; the
    // second piece onwards arrives while a handler is busy.
    hv::GameCommandFramer pieces;
    QVector<QString> found, ran;
    for (const QByteArray& piece : input.pieces) {
        const auto r = pieces.Feed(piece);
        check(pieces.Pending() <= hv::GameCommandFramer::kMaxCommand);
        hv::GameCommandQueue::Busy batch;
        for (const hv::FramedCommand& c : r.commands) {
            checkCommand(c);
            found << c.text;
            hv::GameCommandQueue::Submit([&ran, text = c.text] { ran << text; });
        }
    }
    pieces.Finish();
    check(hv::GameCommandQueue::PendingCount() == 0 && !hv::GameCommandQueue::IsBusy());
    check(ran == found);

    QVector<QString> expected;
    for (const hv::FramedCommand& c : all.commands)
        expected << c.text;
    check(found == expected);
    (void)allEnd;
    return 0;
}
