#pragma once
// How the current match ended on this client: by checkmate or stalemate, or
// not (yet). The end pictures picCheckMate and picStaleMate show this state,
// but the state itself is kept here: a window hidden to the tray shows no
// picture, yet the match has ended all the same. Read this, not the pictures.
//
// An ending belongs to the match that was current when it was recorded; once
// another match has been set up it no longer counts (until then it stays, also
// after the match has been released, just as the end picture stays on screen).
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
