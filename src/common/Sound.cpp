#include "Sound.h"

#include "Folders.h"
#include "modMain.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>
#include <array>

bool gSoundsOn = false;

namespace {
constexpr std::array<const char*, 13> kFiles = {
    "welcome.wav",      "goodbye.wav",  "statusonline.wav",          "statusawaitingachallenge.wav",
    "statusplayinginamatch.wav", "initializinggame.wav", "check.wav", "checkmate.wav",
    "youropponentisincheck.wav", "stalemate.wav", "yourmove.wav", "online.wav", "message.wav"};

std::function<void(int)>& waitFunction()
{
    static std::function<void(int)> f;
    return f;
}
std::function<bool()>& deviceCheck()
{
    static std::function<bool()> f;
    return f;
}

bool hasAudioOutput()
{
    if (deviceCheck())
        return deviceCheck()();
    return !QMediaDevices::audioOutputs().isEmpty();
}
} // namespace

struct Sound::Effects {
    std::array<std::unique_ptr<QSoundEffect>, 13> effects;
    int playing = -1;
};

Sound::Sound() : m_effects(std::make_unique<Effects>()) {}
Sound::~Sound() = default;

const char* SoundFileName(int viSound)
{
    return (viSound >= 0 && viSound < int(kFiles.size())) ? kFiles[viSound] : "";
}

void Sound::SetWaitFunction(std::function<void(int)> wait) { waitFunction() = std::move(wait); }
void Sound::SetDeviceCheck(std::function<bool()> hasDevice) { deviceCheck() = std::move(hasDevice); }

void Sound::PlaySound(int viSound)
{
    if (!gSoundsOn)
        return;
    if (viSound >= 0 && viSound < int(kFiles.size()) && hasAudioOutput()) {
        Effects& e = *m_effects;
        if (!e.effects[viSound]) {
            // Loaded on first use of each number, then kept.
            e.effects[viSound] = std::make_unique<QSoundEffect>();
            e.effects[viSound]->setSource(QUrl::fromLocalFile(hv::InstallFile(QString::fromLatin1(kFiles[viSound]))));
        }
        if (e.playing >= 0 && e.effects[e.playing])
            e.effects[e.playing]->stop();
        e.effects[viSound]->play();
        e.playing = viSound;
        m_lastStarted = viSound;
    }
    if (waitFunction())
        waitFunction()(2);
    else
        Pause(2);
}

Sound& gSound()
{
    static Sound* instance = new Sound(); // lives until the program ends
    return *instance;
}
