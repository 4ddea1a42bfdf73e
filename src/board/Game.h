#pragma once
// The current match: who plays which colour, the match's identifier, the
// connection its commands travel on, and its set-up.
#include <QString>
#include <memory>

class GameBoard;
class GameTimer;
class MoveTimer;
namespace hv {
class ImageList;
class MainSurface;
class SocketElement;

// Ends the current match: clears gGame, drops the match's connection (the
// socket stays open) and locks the board. Releasing is this call, not the
// destruction of the object, which a waiting handler may still hold.
void ReleaseGame();
} // namespace hv

class Game : public std::enable_shared_from_this<Game> {
public:
    // Makes the match's identifier.
    Game();
    // Takes the given identifier (the challenger's match identifier of a
    // relayed match, so that both sides' relay rows name one match); a new
    // one when it is not of identifier form.
    explicit Game(const QString& vsGameID);

    // Sets up a network match: vTeam 1 for the challenger (White), which
    // sends the new-game command before the new board is made; vTeam 0 for the
    // challenged player (Black). vbSomeOneBehindFirewall: the commands go
    // through the database relay. The addresses are the caller's knowledge;
    // the match does not use them. Ends with the board unlocked.
    // Hold the match in a shared_ptr (normally gGame) before calling: the
    // set-up waits, and it stops when another match replaces it meanwhile.
    // Game commands received during the set-up are handled when it ends; a
    // caller that goes on setting up the match afterwards (turn, clocks,
    // result record, indicators) holds its own GameCommandQueue::Busy across
    // Init and those steps, so that the queued commands act on the finished
    // set-up and are not undone by it.
    void Init(const QString& vsBlackName, const QString& vsWhiteName, const QString& vsBlackIPAddress,
              const QString& vsWhiteIPAddress, hv::SocketElement* roConnection, hv::MainSurface* roGameForm, int vTeam,
              bool vbSomeOneBehindFirewall);
    // Sets up a match against the engine (every caller passes vTeam 1): no
    // command; sound 10 after the unlocking. Callers hold the queue as for Init.
    void InitSinglePlayer(const QString& vsBlackName, const QString& vsWhiteName, const QString& vsBlackIPAddress,
                          const QString& vsWhiteIPAddress, hv::SocketElement* roConnection, hv::MainSurface* roGameForm,
                          int vTeam);

    // The challenger's new-game command went out during Init: written to the
    // link, or stored on the relay. False before Init and for Team 0.
    bool NewGameSent() const { return m_NewGameSent; }
    // The match's commands go through the database relay (either player is
    // behind a firewall): the one place that says so, from Init on.
    bool Relayed() const { return m_Relayed; }

    const QString& GameID() const { return m_GameID; }
    const QString& BlackName() const { return m_BlackName; }
    const QString& WhiteName() const { return m_WhiteName; }
    int Team() const { return m_Team; }
    int OpponentsTeam() const { return m_OpponentsTeam; }
    // The game socket (a placeholder socket when relayed); owned by the main
    // window's socket arrays. Empty once the match is released.
    hv::SocketElement* Connection() const { return m_Connection; }

    // The main window and its piece image list, as the set-up took them. The
    // set-up's lines go to the main window's dialogue box (hv::WriteDialogueLine).
    hv::MainSurface* GameForm() const { return m_GameForm; }
    hv::ImageList* Images() const { return m_Images; }
    // The board the set-up made for this match; none before it is made.
    std::shared_ptr<GameBoard> Board() const { return m_Board.lock(); }

private:
    friend void hv::ReleaseGame();
    bool prepare(const char* procedure, const QString& vsBlackName, const QString& vsWhiteName,
                 hv::SocketElement* roConnection, hv::MainSurface* roGameForm, int vTeam);
    bool superseded(bool wasCurrent) const;
    bool playSound(int number, bool wasCurrent) const;
    bool writeLine(const QString& text, bool wasCurrent) const;
    bool makeNewBoard();
    bool unlockBoard(const char* procedure);

    QString m_GameID;
    int m_Team = 0;
    int m_OpponentsTeam = 0;
    QString m_BlackName;
    QString m_WhiteName;
    hv::SocketElement* m_Connection = nullptr;
    bool m_NewGameSent = false;
    bool m_Relayed = false;
    hv::MainSurface* m_GameForm = nullptr;
    hv::ImageList* m_Images = nullptr;
    std::weak_ptr<GameBoard> m_Board;
};

// The current match; none between matches.
extern std::shared_ptr<Game> gGame;
// The game clock, created when a match starts and kept until the next one.
extern std::shared_ptr<GameTimer> gGameTimer;
// The move clock, created when a match starts and again after every move.
extern std::shared_ptr<MoveTimer> gMoveTimer;
// The opponent has reported the local king in check.
extern bool gInCheck;
// The local player may move.
extern bool gMyTurn;
// The match is against the engine.
extern bool gSinglePlayer;
