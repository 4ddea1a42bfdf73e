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

// Made on first use.
Sound& gSound();
extern bool gSoundsOn;

// The file name of a sound number, empty outside 0..12.
const char* SoundFileName(int viSound);
