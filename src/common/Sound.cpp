#include "Sound.h"

#include "Folders.h"
#include "HandlerDepth.h"
#include "Wait.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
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

namespace {
Sound::Effects* sLoadedEffects = nullptr;
void finishLoading();
void registerForExit(Sound::Effects* effects)
{
    if (!sLoadedEffects)
        qAddPostRoutine(finishLoading);
    sLoadedEffects = effects;
}
} // namespace

struct Sound::Effects {
    std::array<std::unique_ptr<QSoundEffect>, kFiles.size()> effects;
    int playing = -1;

    // All thirteen are loaded together when the first sound is played, so that
    // no later sound waits for its file. Nothing is made while sounds are off
    // or there is no output.
    void load()
    {
        if (effects[0])
            return;
        registerForExit(this);
        for (std::size_t i = 0; i < effects.size(); ++i) {
            effects[i] = std::make_unique<QSoundEffect>();
            effects[i]->setSource(QUrl::fromLocalFile(hv::InstallFile(QString::fromLatin1(kFiles[i]))));
        }
    }
};

namespace {
// Qt's sample cache ends its loading thread at exit and hangs when a file is
// still being read then: the program waits (3 seconds at most) until every
// sound file it asked for has been read.
void finishLoading()
{
    const QDeadlineTimer deadline(3000);
    auto loading = [] {
        if (sLoadedEffects)
            for (const auto& e : sLoadedEffects->effects)
                if (e && e->status() == QSoundEffect::Loading)
                    return true;
        return false;
    };
    const hv::OtherHandlers others;
    while (loading() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(
            hv::ServerWait::Active() ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}
} // namespace

Sound::Sound() : m_effects(std::make_unique<Effects>()) {}
Sound::~Sound()
{
    if (sLoadedEffects == m_effects.get())
        sLoadedEffects = nullptr;
}

const char* hv::SoundFileName(int viSound)
{
    return (viSound >= 0 && viSound < int(kFiles.size())) ? kFiles[viSound] : "";
}

void Sound::SetDeviceCheck(std::function<bool()> hasDevice) { deviceCheck() = std::move(hasDevice); }

void Sound::PlaySound(int viSound)
{
    if (!gSoundsOn)
        return;
    if (viSound >= 0 && viSound < int(kFiles.size()) && hasAudioOutput()) {
        // A device check installed by a test stands for an output: the sound
        // counts as started, but nothing is loaded. Loading hands the files to
        // the multimedia sample cache's own thread, and that cache can hang
        // in its destructor at exit while the thread is still busy.
        if (!deviceCheck()) {
            Effects& e = *m_effects;
            e.load();
            // A new sound replaces the one still playing. A missing or
            // unreadable file plays nothing.
            if (e.playing >= 0)
                e.effects[e.playing]->stop();
            e.effects[viSound]->play();
            e.playing = viSound;
        }
        m_lastStarted = viSound;
    }
    hv::Wait(hv::WaitKind::Sound, 2);
}

Sound& gSound()
{
    static Sound* instance = new Sound(); // lives until the program ends
    return *instance;
}
