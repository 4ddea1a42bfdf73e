#pragma once
// The computer accounts of the main server, known by their identifiers.
#include <QString>

// The four computer accounts. The first two answer moves; the other two are
// engine accounts (a challenge makes a single-player match, a chat to them is
// refused) but choose no move. The first is "HVGameEngine".
namespace EngineAccountIDs {
inline const QString GameEngine = QStringLiteral("{DFCE7041-1A90-48CE-9211-5E781CBC1D29}");
inline const QString GameEngineTwo = QStringLiteral("{2F88A070-1EF2-4749-AA6D-A4D555CA47F3}");
inline const QString GameEngineThree = QStringLiteral("{486AC1B6-85BA-465D-B70A-5E60DF9386DA}");
inline const QString GameEngineFour = QStringLiteral("{543C70E8-1E78-4869-A5A4-8311E51511B3}");
} // namespace EngineAccountIDs

namespace hv {
// Exact text comparison with the four identifiers / the two that play.
bool IsEngineAccount(const QString& vsUniqueID);
bool IsPlayingEngineAccount(const QString& vsUniqueID);
} // namespace hv
