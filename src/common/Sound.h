#pragma once
// The thirteen numbered sounds of the program.
#include <functional>
#include <memory>

class QSoundEffect;

class Sound {
public:
    Sound();
    ~Sound();
    // When sounds are on: starts sound viSound (0..12) if an audio output
    // exists, then waits 2 seconds as Pause does, device or not. Off: returns at once.
    void PlaySound(int viSound);

    // Tests replace the device check (and the 2-second wait, of kind
    // hv::WaitKind::Sound); with a device check installed, a started sound is
    // counted but never loaded.
    static void SetDeviceCheck(std::function<bool()> hasDevice);
    // The number last started (-1: none); for tests.
    int LastStarted() const { return m_lastStarted; }

    struct Effects; // the loaded sound files (Sound.cpp)

private:
    std::unique_ptr<Effects> m_effects;
    int m_lastStarted = -1;
};

// The sound numbers of PlaySound.
namespace hv::sound {
constexpr int Welcome = 0;                  // "welcome.wav"
constexpr int Goodbye = 1;                  // "goodbye.wav"
constexpr int StatusOnline = 2;             // "statusonline.wav"
constexpr int StatusAwaitingAChallenge = 3; // "statusawaitingachallenge.wav"
constexpr int StatusPlayingInAMatch = 4;    // "statusplayinginamatch.wav"
constexpr int InitializingGame = 5;         // "initializinggame.wav"
constexpr int Check = 6;                    // "check.wav"
constexpr int CheckMate = 7;                // "checkmate.wav"
constexpr int YourOpponentIsInCheck = 8;    // "youropponentisincheck.wav"
constexpr int StaleMate = 9;                // "stalemate.wav"
constexpr int YourMove = 10;                // "yourmove.wav"
constexpr int Online = 11;                  // "online.wav"
constexpr int Message = 12;                 // "message.wav"
} // namespace hv::sound

// Made on first use.
Sound& gSound();
extern bool gSoundsOn;

namespace hv {
// The file name of a sound number, empty outside 0..12.
const char* SoundFileName(int viSound);
} // namespace hv
