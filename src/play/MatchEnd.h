#pragma once
// How the current match ended on this client: by checkmate or stalemate, or
// not (yet). The end pictures picCheckMate and picStaleMate show this state,
// but the state itself is kept here: a window hidden to the tray shows no
// picture, yet the match has ended all the same. Read this, not the pictures.
//
// An ending belongs to the match that was current when it was recorded; once
// another match has been set up it no longer counts (until then it stays, also
// after the match has been released, just as the end picture stays on screen).
#include <QString>
#include <functional>
#include <memory>

class Game;
class GameResult;
class UserProfile;

namespace hv {
class MainSurface;
enum class MatchEnding { None, CheckMate, StaleMate };

// Records the ending of the current match (gGame) and keeps the two end
// pictures of the window in step: CheckMate shows picCheckMate, StaleMate
// shows picStaleMate, None hides both. Without a window only the state changes.
void SetMatchEnding(MatchEnding ending, MainSurface* form);

// The ending of the current match; None when another match has been set up
// since it was recorded.
MatchEnding CurrentMatchEnding();
inline bool MatchEndedByCheckMate() { return CurrentMatchEnding() == MatchEnding::CheckMate; }
inline bool MatchEndedByStaleMate() { return CurrentMatchEnding() == MatchEnding::StaleMate; }
inline bool MatchHasEnded() { return CurrentMatchEnding() != MatchEnding::None; }

// The steps that close a match on this client once its outcome is known,
// shared by the move operations' match end and the end of a match in which
// the engine has no move.

// Closes the result record (end time now, the result code, the statistics)
// and uploads its row. announcement, when not empty, is written (black) just
// before the upload; then "Game Results sent successfully." (blue) or the
// failure line with the support address (red).
// `store`, when given, writes the row instead of the runner's rounds (Quit's
// single attempts): a row that waits to be written again when the main server
// answers is said so in a line of its own (black).
enum class ResultStore { Stored, Waits, Failed };
void SendMatchResult(GameResult& result, int viGameResult, const QString& announcement = {},
                     const std::function<ResultStore(const GameResult&)>& store = {});
// How a match end writes its result row when its caller names no way:
// installed where the relay outbox is known (one attempt; a row that could not
// reach the main server waits there and is written when it answers, with no
// box). None installed: the runner's rounds, and its box on a failure.
void SetMatchResultStore(std::function<ResultStore(const GameResult&)> store);

// The address that ends the failure text of a result upload (setting
// "MainServer"/"SupportEmail").
QString SupportMailbox();

// Switches both clocks of the window off.
void StopMatchClocks(MainSurface* form);

// Sets the user's status back to "Online" after the match `game` ended, with
// its dialogue line; the status label says "Online" unless another match has
// been set up meanwhile.
// A write that got no answer shows what the main server holds once it answers
// (hv::WriteStatus).
void SetStatusOnlineAfterMatch(UserProfile& me, const std::shared_ptr<Game>& game, MainSurface* form);

// Sets the user's status to "Playing In A Match" at the start of the match
// `game`, with its dialogue line: successWord ("Update " or "Updated ") and
// the colour of the failure line are each side's own wording. The status
// label says "Match vs <opponent>" while `game` is the current match.
void SetStatusPlayingInAMatch(const QString& successWord, int failureColour, const QString& opponentName,
                              const std::shared_ptr<Game>& game);
} // namespace hv
