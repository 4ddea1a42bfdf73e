// Game-command rows of the database relay: the text of a claimed row handed
// to the peer link as the relay poll does, and the commands that reach the
// dispatcher.
//
// Input: byte 0 picks the row's sender (bits 0-1) and match (bits 2-3) among
// four identifiers; the rest is the row's command text (UTF-8, any characters
// a writer could store).
//
// Checked on every run: exactly the commands the framing finds in the row's
// trimmed text reach the handler, once each, in order; each carries the
// relay as its source, no link, and the row's sender and match; its payload
// has its exact form and its text is the marker with that payload, found in
// the row in that order.
#include "FuzzApplication.h"
#include "FuzzSupport.h"
#include "GameCommandFramer.h"
#include "GameCommandQueue.h"
#include "PeerLink.h"
#include "PeerSockets.h"

#include <QVector>

#include <cstddef>
#include <cstdint>

namespace {

QVector<hv::ReceivedGameCommand> received;

const QString kSenders[] = {
    QStringLiteral("{0B7E3A51-1C2D-4E5F-8A9B-0C1D2E3F4A5B}"),
    QStringLiteral("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"),
    QString(),
    QStringLiteral("not an identifier"),
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    hvfuzz::StartApplication(argc, argv);
    hv::SetGameCommandHandler([](const hv::ReceivedGameCommand& c) { received << c; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QString sender = kSenders[data[0] & 3];
    const QString match = kSenders[(data[0] >> 2) & 3];
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    received.clear();
    hv::SubmitRelayCommandText(text, sender, match);
    HV_FUZZ_CHECK(hv::GameCommandQueue::PendingCount() == 0 && !hv::GameCommandQueue::IsBusy());

    hv::GameCommandFramer framer;
    const QByteArray row = text.trimmed().toUtf8();
    const auto expected = framer.Feed(row).commands;
    HV_FUZZ_CHECK(received.size() == expected.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i < received.size(); ++i) {
        const hv::ReceivedGameCommand& c = received.at(i);
        HV_FUZZ_CHECK(c.type == expected.at(i).type && c.text == expected.at(i).text);
        HV_FUZZ_CHECK(c.source == hv::CommandSource::Relay && !c.element && c.elementIndex == 0);
        HV_FUZZ_CHECK(c.senderID == sender && c.matchID == match);
        switch (c.type) {
        case gcNewGame: HV_FUZZ_CHECK(hv::IsIdentifierText(c.payload)); break;
        case gcMovePiece: HV_FUZZ_CHECK(hv::IsMoveText(c.payload)); break;
        case gcCastle: HV_FUZZ_CHECK(hv::IsCastlingText(c.payload)); break;
        default: HV_FUZZ_CHECK(c.payload.isEmpty() && c.text.size() == 6);
        }
        if (!c.payload.isEmpty())
            HV_FUZZ_CHECK(c.text == c.text.left(6) + c.payload + c.text.left(6));
        const qsizetype found = row.indexOf(c.text.toLatin1(), from);
        HV_FUZZ_CHECK(found >= 0);
        from = found + c.text.size();
    }
    hvtest::Boxes::Clear();
    return 0;
}
