#pragma once
// The database relay's writers: game commands and chat texts for players who
// cannot take incoming links travel as rows of the main server's tables.
// The writers report their own failures in a box and tell their callers
// whether the row was stored, so that a sender never claims a text or a move
// went out when it did not.
#include "PeerLink.h"
#include "RelayOutbox.h"

#include <QString>

#include <functional>

// Stores one T_HVGAMECOMMANDS row addressed to the current opponent
// (gOpponentProfile): a new identifier, the match, the sender, the time stamp,
// the command text, not yet accepted. Sent when the row was stored;
// Unconfirmed when it may have been (the write went out and no answer came)
// or the main server could not be reached (both are made again until the
// server answers, hv::SendRelayWrite, with a red line), or when it waits
// behind such writes; NotSent when the server refused it. A write that
// waited and is then refused is told through the refused-command handler.
hv::CommandSend FW_Send_GameCommand(const QString& vsMatchID, const QString& vsSenderID, const QString& vsCommandTxt);

// Stores one T_HVMESSAGES row: a new identifier, the recipient, the sender,
// the time stamp and the chat text as typed. True when the row was stored, or
// may have been and is written again, as FW_Send_GameCommand does.
bool FW_Send_Message(const QString& vsRecipientID, const QString& vsSenderID, const QString& vsMessageTxt);

// Deletes every T_HVGAMECOMMANDS row addressed to the recipient: commands sent
// to a profile while it was not running. Run when a profile becomes active.
void FW_Delete_GameCommands(const QString& vsRecipientID);

namespace hv {
// Deletes the game commands this sender stored and never handed over (a row
// is stored as accepted, then handed to its recipient): a program that ended
// before its write's answer can leave one, which a stopped server process
// may even store after the program has ended. Nothing while writes wait in
// the outbox, which may still hand theirs over.
void DeleteStagedGameCommands(const QString& senderID);
} // namespace hv

namespace hv {
// The time stamp of a relay row: ISO-8601 UTC with milliseconds. Stamps made by
// one run never go backwards and never repeat, so rows sent one after the
// other (a move, then checkmate) come back from the poll in that order.
QString RelayTimeStamp();

// What the match makes of one of its game commands that waited in the relay
// outbox and was then refused by the main server, given the match's
// identifier, the command's text and its red line: it tells the user. None
// installed: the red line.
using RefusedRelayCommandHandler =
    std::function<RelayRefusal(const QString& matchID, const QString& commandText, const QString& refusedLine)>;
void SetRefusedRelayCommandHandler(RefusedRelayCommandHandler handler);

// What the match makes of one of its game commands whose stored row went
// before its release (it never reaches the opponent), given the match's
// identifier: the link is lost, the user may concede. None installed: a red line.
using LostRelayCommandHandler = std::function<void(const QString& matchID)>;
void SetLostRelayCommandHandler(LostRelayCommandHandler handler);

} // namespace hv
