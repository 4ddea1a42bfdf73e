// Splitting received game data into whole, checked commands, whatever the
// segmentation: every row is fed whole, byte by byte and cut in two at every
// place, and must give the same commands each time.
#include "GameCommandFramer.h"
#include "PeerLink.h"
#include "TestSupport.h"

namespace {

// A braced, upper-case identifier used as the new-game payload; the rows below also feed its
// lower-case form and a damaged copy, and both must be rejected.
const QByteArray kID = "{0C1D2E3F-4A5B-4C6D-8E7F-90A1B2C3D4E5}";

// Renders a command as its two-letter name, then a space and the payload if there is one, so
// results compare as plain strings: type 1 with payload "52,36" gives "MP 52,36".
QString describe(const hv::FramedCommand& c)
{
    // The index is the command type, in the same order as the send types 0 to 6; a type outside
    // the table prints "?" and so fails the comparison instead of indexing past the array.
    static const char* names[] = {"NG", "MP", "EG", "CK", "CM", "CL", "SM"};
    const QString name = c.type >= 0 && c.type < 7 ? QLatin1String(names[c.type]) : QStringLiteral("?");
    return c.payload.isEmpty() ? name : name + QLatin1Char(' ') + c.payload;
}

// What one run over all pieces gathered: the commands, plus any diagnostic lines, the malformed
// count summed over every Feed call, and whether any call reported overflow.
struct Outcome {
    QStringList commands;
    int malformed = 0;
    bool overflow = false;
};

Outcome feed(const QList<QByteArray>& pieces)
{
    // A fresh framer for each run, so bytes held from one segmentation never reach another.
    hv::GameCommandFramer framer;
    Outcome out;
    for (const QByteArray& piece : pieces) {
        const auto r = framer.Feed(piece);
        for (const auto& c : r.commands) {
            out.commands << describe(c);
            // The command's text is exactly the bytes it came as.
            const QString rebuilt = c.payload.isEmpty() ? c.text : c.text.mid(6, c.payload.size());
            // A mismatch adds a line to the command list, which makes the caller's comparison fail
            // and print the offending text.
            if (!c.payload.isEmpty() && rebuilt != c.payload)
                out.commands << QStringLiteral("text does not hold its payload: ") + c.text;
        }
        // Summed, so a bad command counts the same whether its call reports it in the first piece
        // or in a later one.
        out.malformed += int(r.malformed.size());
        // Once any call reports overflow, the run counts as overflowed.
        out.overflow = out.overflow || r.overflow;
        // After every piece the held bytes must stay within kMaxCommand, even while junk or an
        // unfinished command is waiting.
        if (framer.Pending() > hv::GameCommandFramer::kMaxCommand)
            out.commands << QStringLiteral("holds too much: ") + QString::number(framer.Pending());
    }
    return out;
}

} // namespace

class TestFramer : public QObject {
    Q_OBJECT
private slots:
    void split_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("malformed");
        QTest::addColumn<bool>("overflow");

        // The expected list for rows that must deliver no command.
        const QStringList none;
        // A marker is a two-letter name between "|-" and "-|"; a command with a payload repeats
        // its marker after the payload.
        QTest::newRow("move then check") << QByteArray("|-MP-|52,36|-MP-||-CK-|") << QStringList{"MP 52,36", "CK"} << 0 << false;
        QTest::newRow("check then move: arrival order")
            << QByteArray("|-CK-||-MP-|52,36|-MP-|") << QStringList{"CK", "MP 52,36"} << 0 << false;
        QTest::newRow("two moves in one read")
            << QByteArray("|-MP-|52,36|-MP-||-MP-|12,28|-MP-|") << QStringList{"MP 52,36", "MP 12,28"} << 0 << false;
        // Stray bytes and fragments such as "x|y-|" and " |-" are skipped without being counted as
        // malformed.
        QTest::newRow("junk before and between")
            << QByteArray("hello|-MP-|52,36|-MP-|x|y-|-CK-| |-|-SM-|") << QStringList{"MP 52,36", "CK", "SM"} << 0 << false;
        QTest::newRow("new game") << (QByteArray("|-NG-|") + kID + "|-NG-|") << QStringList{"NG " + QString::fromLatin1(kID)} << 0 << false;
        QTest::newRow("new game, then a move in the same read")
            << (QByteArray("|-NG-|") + kID + "|-NG-||-MP-|6,21|-MP-|")
            << QStringList{"NG " + QString::fromLatin1(kID), "MP 6,21"} << 0 << false;
        QTest::newRow("concession") << QByteArray("|-EG-|") << QStringList{"EG"} << 0 << false;
        QTest::newRow("check") << QByteArray("|-CK-|") << QStringList{"CK"} << 0 << false;
        QTest::newRow("checkmate") << QByteArray("|-CM-|") << QStringList{"CM"} << 0 << false;
        QTest::newRow("stalemate") << QByteArray("|-SM-|") << QStringList{"SM"} << 0 << false;
        // An opening marker with nothing after it is neither delivered nor counted while more
        // bytes may still come.
        QTest::newRow("new-game marker alone waits") << QByteArray("|-NG-|") << none << 0 << false;
        QTest::newRow("move marker alone waits") << QByteArray("|-MP-|") << none << 0 << false;
        QTest::newRow("castling marker alone waits") << QByteArray("|-CL-|") << none << 0 << false;
        // Lower and mixed-case markers are not recognised and count as neither commands nor
        // malformed.
        QTest::newRow("markers compare case") << QByteArray("|-ck-||-Mp-|1,2|-Mp-|") << none << 0 << false;
        QTest::newRow("four castlings")
            << QByteArray("|-CL-|4,2-0,3|-CL-||-CL-|4,6-7,5|-CL-||-CL-|60,58-56,59|-CL-||-CL-|60,62-63,61|-CL-|")
            << QStringList{"CL 4,2-0,3", "CL 4,6-7,5", "CL 60,58-56,59", "CL 60,62-63,61"} << 0 << false;
        // A castling payload outside the four accepted ones counts once as malformed, and framing
        // resumes at the following check.
        QTest::newRow("castling that is none of the four")
            << QByteArray("|-CL-|60,62-63,60|-CL-||-CK-|") << QStringList{"CK"} << 1 << false;
        QTest::newRow("identifier with an injected quote")
            << QByteArray("|-NG-|{0C1D2E3F-4A5B-4C6D-8E7F-90A1B2C3D4E'}|-NG-||-CK-|") << QStringList{"CK"} << 1 << false;
        QTest::newRow("identifier in lower case")
            << (QByteArray("|-NG-|") + kID.toLower() + "|-NG-|") << none << 1 << false;
        // With no closing marker, the identifier ends where the next command begins; it counts as
        // malformed and the check after it is still delivered.
        QTest::newRow("identifier too long, no closing marker")
            << (QByteArray("|-NG-|") + kID + "'; DROP TABLE x; --" + "|-CK-|") << QStringList{"CK"} << 1 << false;
        // Move payloads must be two numbers from 0 to 63 joined by one comma, with no blank, no
        // third number, and nothing missing.
        QTest::newRow("move 64,1") << QByteArray("|-MP-|64,1|-MP-|") << none << 1 << false;
        QTest::newRow("move -1,3") << QByteArray("|-MP-|-1,3|-MP-|") << none << 1 << false;
        QTest::newRow("move with a blank") << QByteArray("|-MP-| 5,6|-MP-|") << none << 1 << false;
        QTest::newRow("move 5,6,7") << QByteArray("|-MP-|5,6,7|-MP-|") << none << 1 << false;
        QTest::newRow("move without comma") << QByteArray("|-MP-|5236|-MP-|") << none << 1 << false;
        // The unfinished move is cut off by the check, counted once, and the full move after it
        // still arrives.
        QTest::newRow("move cut short by another command")
            << QByteArray("|-MP-|52,3|-CK-||-MP-|52,36|-MP-|") << QStringList{"CK", "MP 52,36"} << 1 << false;
        QTest::newRow("empty move") << QByteArray("|-MP-||-MP-|") << none << 1 << false;
        // A long stream with no complete marker is reported as overflow, while feed also checks
        // that the held bytes never exceed kMaxCommand.
        QTest::newRow("10 KB without markers") << QByteArray(10 * 1024, 'x') << none << 0 << true;
        QTest::newRow("10 KB of bars") << QByteArray(10 * 1024, '|') << none << 0 << true;
        // Unlike the 10 KB rows, this much junk ahead of a command raises no overflow and loses no
        // command.
        QTest::newRow("4 KB of junk, then a command")
            << (QByteArray(4000, 'x') + "|-CK-|") << QStringList{"CK"} << 0 << false;
    }

    // Each row is fed whole, then byte by byte, then cut in two at every position; all of these
    // must give the same commands and malformed count.
    void split()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, expected);
        QFETCH(int, malformed);
        QFETCH(bool, overflow);

        const Outcome whole = feed({stream});
        QCOMPARE(whole.commands, expected);
        QCOMPARE(whole.malformed, malformed);
        QCOMPARE(whole.overflow, overflow);

        QList<QByteArray> bytes;
        for (char c : stream)
            bytes << QByteArray(1, c);
        const Outcome single = feed(bytes);
        QCOMPARE(single.commands, expected);
        QCOMPARE(single.malformed, malformed);
        QCOMPARE(single.overflow, overflow);

        // This limit keeps the every-cut loop, which feeds the whole stream once per position, to
        // short rows; the 4 KB and 10 KB rows exceed it.
        if (stream.size() > 200)
            return; // the long streams: whole and byte by byte are enough
        // Overflow is not compared for the two-piece feeds, only commands and the malformed count.
        for (qsizetype cut = 1; cut < stream.size(); ++cut) {
            const Outcome two = feed({stream.left(cut), stream.mid(cut)});
            // QVERIFY2 names the cut position in the failure message.
            QVERIFY2(two.commands == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
            QCOMPARE(two.malformed, malformed);
        }
    }

    // A command still waiting at the end of a relay row is malformed; a whole
    // one before it still counts.
    void finishReportsAnUnendedCommand()
    {
        hv::GameCommandFramer framer;
        // Only the check comes out; the partial move waits and is not yet reported as malformed.
        const auto r = framer.Feed("|-CK-||-MP-|52,3");
        QCOMPARE(r.commands.size(), 1);
        QVERIFY(r.malformed.isEmpty());
        // Finish reports the held bytes as one malformed entry in their raw form, and leaves
        // nothing held.
        const auto end = framer.Finish();
        QCOMPARE(end.malformed.size(), 1);
        QCOMPARE(end.malformed.first(), QStringLiteral("|-MP-|52,3"));
        QCOMPARE(framer.Pending(), 0);
        // A lone bar at the end is no command.
        framer.Feed("|-");
        // A trailing fragment that cannot yet be a marker gives no malformed entry at Finish.
        QVERIFY(framer.Finish().malformed.isEmpty());
    }

    // What goes into a log record or a dialogue line from the network is
    // printable and short.
    void sampleIsPrintable()
    {
        // Bytes that are not printable appear as \x followed by two lower-case hex digits, one
        // escape per byte, and printable bytes are kept as they are.
        QCOMPARE(hv::PrintableSample(QByteArray("|-MP-|\r\n\x01\xff")), QStringLiteral("|-MP-|\\x0d\\x0a\\x01\\xff"));
        // A 100-byte input comes out as 63 characters, so the sample is capped.
        QCOMPARE(hv::PrintableSample(QByteArray(100, 'a')).size(), 63);
    }
};

HV_TEST_MAIN(TestFramer)
#include "test_framer.moc"
