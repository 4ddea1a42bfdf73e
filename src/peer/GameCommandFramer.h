#pragma once
// Splits the bytes of one game link (or one relay row) into whole game
// commands and checks their payloads before anyone else sees them.
//
// A command is its six-character marker ("|-NG-|", "|-EG-|", "|-MP-|",
// "|-CL-|", "|-CK-|", "|-CM-|", "|-SM-|"), and for a new game, a move and a
// castling its payload followed by the same marker again. Commands come out in
// the order they arrived, whatever the segmentation: a command split over two
// reads waits for the rest, several in one read all come out, bytes between
// commands are skipped. A payload must have its exact form: an identifier
// "{8-4-4-4-12}" in upper-case hexadecimal, a move "from,to" with two numbers
// 0..63, or one of the four castling texts. Anything else is malformed and
// dropped.
//
// What is held between reads is bounded: only a command still waiting for its
// end is kept (at most kMaxCommand bytes); bytes that form no command are
// dropped as they are passed over, and more than kMaxPending of them in a row
// is reported as an overflow (a link that is not a match's is then closed).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVector>

namespace hv {

struct FramedCommand {
    int type = -1;   // gcNewGame .. gcStaleMate
    QString payload; // identifier, move or castling text; empty for the rest
    QString text;    // the whole command as received
};

class GameCommandFramer {
public:
    // Bytes in a row that may form no command before an overflow is reported.
    static constexpr qsizetype kMaxPending = 4096;
    // The longest command: a new game with its identifier.
    static constexpr qsizetype kMaxCommand = 6 + 38 + 6;

    struct Result {
        QVector<FramedCommand> commands; // in arrival order
        // Malformed commands, each shown as at most 60 printable characters.
        QStringList malformed;
        // More than kMaxPending bytes in a row formed no command. The
        // commands found are still given; the count starts again.
        bool overflow = false;
    };

    // Takes the bytes that arrived and gives the commands they complete.
    Result Feed(QByteArrayView bytes);
    // The end of the stream (a relay row): a command still waiting for its
    // closing marker is malformed.
    Result Finish();
    // Forgets everything held (a new link on the same element).
    void Reset();
    // Bytes held for a command not yet complete.
    qsizetype Pending() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    qsizetype m_skipped = 0; // bytes since the last whole command that formed none
};

// The payload checks, also for callers that hold a payload of their own.
bool IsMoveText(QStringView text);
bool IsCastlingText(QStringView text);
bool IsIdentifierText(QStringView text);

// A text from the network made fit for a log record or a dialogue line:
// printable ASCII kept, everything else as "\xNN", at most `limit` characters.
QString PrintableSample(QByteArrayView bytes, qsizetype limit = 60);

} // namespace hv
