/*
 * Tells computer accounts apart by exact comparison with the four identifiers; the two that play
 * are a subset of all four.
 */
#include "EngineAccounts.h"

bool hv::IsEngineAccount(const QString& vsUniqueID)
{
    // The two playing identifiers, plus the other two.
    return hv::IsPlayingEngineAccount(vsUniqueID) || vsUniqueID == EngineAccountIDs::GameEngineThree ||
           vsUniqueID == EngineAccountIDs::GameEngineFour;
}

bool hv::IsPlayingEngineAccount(const QString& vsUniqueID)
{
    return vsUniqueID == EngineAccountIDs::GameEngine || vsUniqueID == EngineAccountIDs::GameEngineTwo;
}
