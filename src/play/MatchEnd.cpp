#include "MatchEnd.h"

#include "Game.h"
#include "MainSurface.h"

namespace {
MatchEnding sEnding = MatchEnding::None;
// The identifier of the match the ending belongs to (empty: no match then).
QString sEndedGameID;
} // namespace

void SetMatchEnding(MatchEnding ending, MainSurface* form)
{
    sEnding = ending;
    sEndedGameID = gGame ? gGame->GameID() : QString();
    if (!form)
        return;
    using I = MainSurface::Indicator;
    switch (ending) {
    case MatchEnding::CheckMate: form->SetIndicatorVisible(I::picCheckMate, true); break;
    case MatchEnding::StaleMate: form->SetIndicatorVisible(I::picStaleMate, true); break;
    case MatchEnding::None:
        form->SetIndicatorVisible(I::picCheckMate, false);
        form->SetIndicatorVisible(I::picStaleMate, false);
        break;
    }
}

MatchEnding CurrentMatchEnding()
{
    if (gGame && gGame->GameID() != sEndedGameID)
        return MatchEnding::None; // a later match has been set up
    return sEnding;
}
