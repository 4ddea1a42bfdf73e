#pragma once
// The match clock and the move clock. Each starts when it is created and
// shows its prefix and the elapsed time as hh:mm:ss (hours of the day: 25
// hours show as 01). The elapsed time is measured on a monotonic clock, so a
// change of the wall clock does not move it.
#include <QElapsedTimer>
#include <QString>

namespace hv {
class MainSurface;

class MatchClock {
public:
    // The elapsed time in milliseconds.
    qint64 Elapsed() const { return m_offset + m_started.elapsed(); }
    // Makes the clock read as if it had been created `milliseconds` ago.
    void SetStartedAgo(qint64 milliseconds)
    {
        m_started.start();
        m_offset = milliseconds;
    }
    // The prefix and the elapsed time, e.g. "Move: 00:01:05".
    QString Text() const;

    // "hh:mm:ss" of a span of milliseconds, with the regional time separator.
    static QString FormatElapsed(qint64 milliseconds);

protected:
    explicit MatchClock(QString prefix);

private:
    QString m_prefix;
    QElapsedTimer m_started;
    qint64 m_offset = 0;
};
} // namespace hv

class GameTimer : public hv::MatchClock {
public:
    GameTimer();
    // Writes the text into the game clock's label of the window (nothing when
    // there is none), then processes pending events once.
    void DisplayTime(hv::MainSurface* roLabel);
};

class MoveTimer : public hv::MatchClock {
public:
    MoveTimer();
    // Writes the text into the move clock's label of the window (nothing when
    // there is none).
    void DisplayTime(hv::MainSurface* roLabel);
};
