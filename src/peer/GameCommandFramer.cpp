#include "GameCommandFramer.h"

#include "PeerLink.h"

#include <array>

namespace hv {

namespace {

constexpr qsizetype kMarkerLength = 6;

struct Marker {
    char letters[3];
    int type;
    qsizetype maxPayload; // -1: a command without payload
};

constexpr std::array<Marker, 7> kMarkers = {{
    {"NG", gcNewGame, 38},
    {"EG", gcEndGame, -1},
    {"MP", gcMovePiece, 5},
    {"CL", gcCastle, 11},
    {"CK", gcCheck, -1},
    {"CM", gcCheckMate, -1},
    {"SM", gcStaleMate, -1},
}};

const char* const kCastlings[] = {"4,2-0,3", "4,6-7,5", "60,58-56,59", "60,62-63,61"};

// The marker that starts at `at` (all six bytes present), or nullptr.
const Marker* markerAt(const QByteArray& b, qsizetype at)
{
    if (at + kMarkerLength > b.size())
        return nullptr;
    const char* p = b.constData() + at;
    if (p[0] != '|' || p[1] != '-' || p[4] != '-' || p[5] != '|')
        return nullptr;
    for (const Marker& m : kMarkers)
        if (p[2] == m.letters[0] && p[3] == m.letters[1])
            return &m;
    return nullptr;
}

// True when the bytes from `at` to the end are the start of some marker.
bool markerPrefixAt(const QByteArray& b, qsizetype at)
{
    const qsizetype n = b.size() - at;
    if (n <= 0 || n >= kMarkerLength)
        return false;
    for (const Marker& m : kMarkers) {
        const char full[kMarkerLength] = {'|', '-', m.letters[0], m.letters[1], '-', '|'};
        if (std::equal(b.constData() + at, b.constData() + b.size(), full))
            return true;
    }
    return false;
}

// True when the bytes from `at` to the end are the start of the given marker.
bool isPrefixOf(const QByteArray& b, qsizetype at, const Marker& m)
{
    const char full[kMarkerLength] = {'|', '-', m.letters[0], m.letters[1], '-', '|'};
    const qsizetype n = b.size() - at;
    return n > 0 && n < kMarkerLength && std::equal(b.constData() + at, b.constData() + b.size(), full);
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// One or two digits with a value of 0 to 63.
bool isSquareIndex(QStringView t)
{
    if (t.isEmpty() || t.size() > 2)
        return false;
    int value = 0;
    for (QChar c : t) {
        if (!isDigit(c))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    return value <= 63;
}

bool payloadValid(const Marker& m, QStringView payload)
{
    switch (m.type) {
    case gcNewGame: return IsIdentifierText(payload);
    case gcMovePiece: return IsMoveText(payload);
    case gcCastle: return IsCastlingText(payload);
    default: return false;
    }
}

} // namespace

bool IsMoveText(QStringView text)
{
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    return comma > 0 && isSquareIndex(text.left(comma)) && isSquareIndex(text.mid(comma + 1));
}

bool IsCastlingText(QStringView text)
{
    for (const char* c : kCastlings)
        if (text == QLatin1String(c))
            return true;
    return false;
}

bool IsIdentifierText(QStringView text)
{
    if (text.size() != 38 || text.front() != QLatin1Char('{') || text.back() != QLatin1Char('}'))
        return false;
    for (qsizetype i = 1; i < 37; ++i) {
        const QChar c = text[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!isDigit(c) && !(c >= QLatin1Char('A') && c <= QLatin1Char('F'))) {
            return false;
        }
    }
    return true;
}

QString PrintableSample(QByteArrayView bytes, qsizetype limit)
{
    QString out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f)
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        if (out.size() >= limit) {
            out.truncate(limit);
            out += QStringLiteral("...");
            break;
        }
    }
    return out;
}

GameCommandFramer::Result GameCommandFramer::Feed(QByteArrayView bytes)
{
    Result result;
    m_buffer.append(bytes.data(), bytes.size());
    const QByteArray& b = m_buffer;
    qsizetype i = 0; // everything before i is dealt with

    // Bytes passed over without a command; a long run of them is an overflow.
    auto skip = [&](qsizetype to) {
        m_skipped += to - i;
        i = to;
        if (m_skipped > kMaxPending) {
            result.overflow = true;
            m_skipped = 0;
        }
    };
    auto malformed = [&](qsizetype from, qsizetype to) {
        result.malformed << PrintableSample(QByteArrayView(b).sliced(from, to - from));
    };
    auto found = [&](const Marker& m, const QString& payload, qsizetype from, qsizetype to) {
        result.commands.push_back({m.type, payload, QString::fromLatin1(b.constData() + from, to - from)});
        m_skipped = 0;
        i = to;
    };

    while (i < b.size()) {
        // The next marker; a marker's first bytes at the very end wait.
        qsizetype p = i;
        const Marker* m = nullptr;
        for (; p < b.size(); ++p) {
            if (b[p] == '|' && ((m = markerAt(b, p)) || markerPrefixAt(b, p)))
                break;
        }
        skip(p);
        if (!m)
            break;

        if (m->maxPayload < 0) {
            found(*m, QString(), p, p + kMarkerLength);
            continue;
        }

        // A payload and the closing marker. No payload holds a '|', so the
        // first one after the opening marker must begin the closing one.
        const qsizetype start = p + kMarkerLength;
        const qsizetype bar = b.indexOf('|', start);
        const qsizetype end = bar < 0 ? b.size() : bar; // the payload's end as far as it has come
        if (end - start > m->maxPayload) {
            // Too long for its kind: the opening marker began no command.
            malformed(p, std::min(b.size(), start + m->maxPayload + 1));
            skip(start);
            continue;
        }
        if (bar < 0 || isPrefixOf(b, bar, *m))
            break; // the rest has not come yet
        const Marker* closing = markerAt(b, bar);
        if (!closing || closing->type != m->type) {
            // Something else cuts it short: drop the opening marker and look
            // at what follows again.
            malformed(p, bar);
            skip(start);
            continue;
        }
        const qsizetype next = bar + kMarkerLength;
        const QString payload = QString::fromLatin1(b.constData() + start, bar - start);
        if (payloadValid(*m, payload)) {
            found(*m, payload, p, next);
        } else {
            malformed(p, next);
            skip(next);
        }
    }
    m_buffer.remove(0, i);
    return result;
}

GameCommandFramer::Result GameCommandFramer::Finish()
{
    Result result;
    // Whatever is held is a command without its end (or a marker's first bytes).
    qsizetype p = m_buffer.indexOf('|');
    if (p >= 0 && markerAt(m_buffer, p))
        result.malformed << PrintableSample(m_buffer);
    Reset();
    return result;
}

void GameCommandFramer::Reset()
{
    m_buffer.clear();
    m_skipped = 0;
}

} // namespace hv
