// Recorded moves from the shared main server (any client writes them) made
// into the hint page for the position on screen.
//
// Input: byte 0 picks the position; the rest is split at NUL bytes into rows
// of commentary and move text (UTF-8), trimmed as the server's rows are read.
//
// Checked on every run: the page is the fixed head and foot with one
// paragraph per row whose move is two square indices 0..63, numbered from 1;
// nothing from a row adds markup (the only tags in the body are the
// paragraphs' own, no quote or bare ampersand gets in) and every commentary
// stands in the page as its escaped text.
#include "FuzzApplication.h"
#include "FuzzSupport.h"
#include "GameBoard.h"
#include "GameStrategies.h"
#include "GameStrategy.h"
#include "HintPage.h"
#include "RulesFixture.h"
#include "modChess.h"

#include <QList>
#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

namespace {

const char* const kPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
    "r3k2r/pPp2ppp/8/3pP3/8/8/PpP2PPP/R3K2R w KQkq",
    "8/8/8/8/8/8/8/8 w -",
};

QString head, foot;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    hvfuzz::StartApplication(argc, argv);
    const QString none = hv::NoGameStrategiesPage();
    const QString marker = QStringLiteral("<P>None avaliable.</P>");
    const qsizetype at = none.indexOf(marker);
    HV_FUZZ_CHECK(at > 0);
    head = none.left(at);
    foot = none.mid(at + marker.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    gGameBoard = rulestest::FromFen(QString::fromLatin1(kPositions[data[0] % 3]));
    const QList<QByteArray> fields =
        QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)).split('\0');
    GameStrategies strategies;
    int usable = 0;
    QStringList commentaries;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        auto strategy = std::make_shared<GameStrategy>();
        strategy->SetDescription(QString::fromUtf8(fields.at(i)).trimmed());
        strategy->SetTheMove(QString::fromUtf8(fields.at(i + 1)).trimmed());
        if (hv::SquaresOfMoveText(strategy->TheMove())) {
            ++usable;
            if (!strategy->Description().isEmpty())
                commentaries << strategy->Description();
        }
        strategies.Strategies.append(strategy);
    }

    const QString page = hv::GameStrategiesPage(strategies);
    HV_FUZZ_CHECK(page.startsWith(head) && page.endsWith(foot));
    const QString body = page.mid(head.size(), page.size() - head.size() - foot.size());
    HV_FUZZ_CHECK(body.count(QStringLiteral("<P>Strategy ")) == usable);
    HV_FUZZ_CHECK(body.count(QLatin1Char('<')) == 2 * usable && body.count(QLatin1Char('>')) == 2 * usable);
    HV_FUZZ_CHECK(body.count(QStringLiteral("</P> ")) == usable);
    HV_FUZZ_CHECK(!body.contains(QLatin1Char('"')));
    static const QRegularExpression bareAmpersand(QStringLiteral("&(?!(amp|lt|gt|quot);)"));
    HV_FUZZ_CHECK(!body.contains(bareAmpersand));
    for (int k = 1; k <= usable; ++k)
        HV_FUZZ_CHECK(body.contains(QStringLiteral("<P>Strategy ") + QString::number(k) + QStringLiteral(": Move=")));
    for (const QString& c : commentaries)
        HV_FUZZ_CHECK(body.contains(QStringLiteral("Commentary: ") + c.toHtmlEscaped()));
    return 0;
}
