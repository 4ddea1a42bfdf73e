#pragma once
// The relay polls: every few seconds the rows of a relay table addressed to
// the active profile are claimed, oldest first, and handed to the layer that
// owns them (game commands to the dispatcher, chat texts to the chat).
//
// Every column is read bounded: identifiers as far as one can be long plus
// one character, the text as far as the table allows plus one. A row whose
// identifier, sender or match is longer than an identifier can be, or whose
// command text is longer than a command can be, is deleted unread with one
// red line for the pass; a chat text that is too long is read cut. A pass
// claims at most kRelayRowsPerPass rows; the rest come at the next one.
#include <QString>

#include <functional>

namespace hv {

constexpr int kRelayRowsPerPass = 50;

// One relay table as a poll reads it.
struct RelayTable {
    const char* table;       // "T_HVMESSAGES"
    const char* idColumn;    // "MessageUniqueID"
    const char* senderColumn;
    const char* textColumn;
    const char* condition;   // more of the WHERE clause, or ""
    const char* matchColumn; // the match a row belongs to, or "" (none read)
    int maxTextLength;       // the most of the text read (characters)
    bool cutLongText;        // a longer text: read cut (true), or its row deleted unread
};

// One claimed row as its handler gets it.
struct RelayRow {
    QString senderID;
    QString text;     // trimmed of blanks; at most the table's maxTextLength
    QString matchID;  // the row's match, when the table names the column
    bool cut = false; // the stored text was longer than maxTextLength
};
using RelayRowHandler = std::function<void(const RelayRow& row)>;

// Reads the recipient's rows and hands each on once our delete removed it: a
// row another copy of the program (or an earlier pass) claimed is not handled
// twice. A failed delete has been reported by the runner and ends the pass;
// the rest waits for the next one. False when the rows could not be read: a
// lost link the runner has reported; a read the server refused (a right
// taken away, say) is reported by no one, and its reason is put in `error`.
// Rows from `preferredSender` (when given) come first, so that a flood of
// rows from others cannot hold up the current opponent's.
bool ClaimRelayRows(const RelayTable& t, const QString& recipientID, const RelayRowHandler& handle,
                    QString* error = nullptr, const QString& preferredSender = QString());

// One poll, as a timer's tick runs it.
struct RelayPoll {
    RelayTable table;
    const char* task;      // the periodic task's name in the outage report
    const char* procedure; // the tick's procedure, named in the error box
    const char* failure;   // what could not be read, for the error box
};

// One tick of the poll: for the active profile (gMyProfile), its rows are
// claimed and handed to `handle`. A tick still running when the timer fires
// again (the statements wait) is not started twice. A failing main server is
// reported once for all periodic reads (ServerOutage).
void RunRelayPoll(const RelayPoll& poll, const RelayRowHandler& handle, const QString& preferredSender = QString());

// Tests: forgets the rows claimed so far.
void ResetRelayClaims();

} // namespace hv
