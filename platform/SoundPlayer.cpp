#include "SoundPlayer.h"

#include <QAudioSink>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

// Qt 6.4's sample cache lets go of a sound (a new source, a destroyed effect) only after every
// sound still loading has finished, and a file that never finishes loading (one that changed
// after its check) makes that wait last for ever. So this player never lets go of a sound while
// a file is loading: a play meanwhile sounds the alert, which stays loaded for the player's life.

namespace platform {

namespace {

// Whether Qt's audio engine is connected to the sound server, so that its effects are heard.
// Qt 6.4 opens an output only while it is: without a connection it fails with FatalError,
// before it looks at the format. The format here is one it then refuses (OpenError), so the
// question costs no stream on the server.
bool qtAudioConnected()
{
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        return false;
    QAudioFormat unplayable = output.preferredFormat();
    unplayable.setSampleRate(0);
    QAudioSink probe(output, unplayable);
    probe.start();
    return probe.error() != QAudio::FatalError;
}

} // namespace

SoundPlayer::SoundPlayer(QObject* parent) : SoundPlayer(checkWavFile, parent) {}

SoundPlayer::SoundPlayer(FileCheck fileCheck, QObject* parent)
    : QObject(parent), check(std::move(fileCheck))
{
    loadingLimit.setSingleShot(true);
    loadingLimit.setInterval(loadingLimitMs);
    connect(&loadingLimit, &QTimer::timeout, this, &SoundPlayer::loadingTooLong);
}

SoundPlayer::~SoundPlayer()
{
    // Destroying the effects would wait for the loading file, perhaps for ever. The player lives
    // as long as the program, so they are left to the end of the process. Stopped first: Qt ends
    // its sound server connection at exit without holding its lock, and a stream still sounding
    // then may crash the process.
    if (file && file->status() == QSoundEffect::Loading) {
        alert->stop();
        file->stop();
        alert->setParent(nullptr);
        file->setParent(nullptr);
    }
}

void SoundPlayer::makeEffects()
{
    // Made at the first play: until then the program does not talk to the sound server at all.
    alert = new QSoundEffect(this);
    alert->setSource(QUrl(QStringLiteral("qrc") + alertSound()));
    file = new QSoundEffect(this);
    connect(file, &QSoundEffect::statusChanged, this, &SoundPlayer::fileStatusChanged);
}

void SoundPlayer::play(const QString& path)
{
    if (!alert)
        makeEffects();
    alert->stop();
    file->stop();
    aroundQt.stop();
    waitingForFile = false;
    loadingLimit.stop();
    const bool playable = check(path) == WavCheck::Playable;
    if (!qtAudioConnected()) {
        // Perhaps the server is back and Qt no longer tries it; perhaps there is none.
        aroundQt.play(playable ? QFileInfo(path).absoluteFilePath() : alertSound());
        announce(playable ? path : alertSound());
        return;
    }
    if (file->status() == QSoundEffect::Loading || !playable) {
        startAlert();
        return;
    }
    startFile(path);
}

void SoundPlayer::startFile(const QString& path)
{
    // Clearing the source makes Qt read the file again: it may have changed since the last play.
    file->setSource(QUrl());
    filePath = path;
    waitingForFile = true;
    loadingLimit.start();
    file->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    fileStatusChanged();
}

void SoundPlayer::fileStatusChanged()
{
    if (!waitingForFile)
        return;
    switch (file->status()) {
    case QSoundEffect::Ready:
        waitingForFile = false;
        loadingLimit.stop();
        file->play();
        announce(filePath);
        break;
    case QSoundEffect::Error:
        waitingForFile = false;
        loadingLimit.stop();
        startAlert();
        break;
    case QSoundEffect::Null:
    case QSoundEffect::Loading:
        break;
    }
}

void SoundPlayer::loadingTooLong()
{
    waitingForFile = false;
    startAlert();
}

void SoundPlayer::startAlert()
{
    // Qt 6.4 loses some replays of an effect that stays loaded (the fifth, the eighth ...);
    // loaded afresh, every play is heard. While a file is still loading, letting go of a sound
    // would wait for it (see above), so the alert then plays as it is.
    if (file->status() != QSoundEffect::Loading) {
        alert->setSource(QUrl());
        alert->setSource(QUrl(QStringLiteral("qrc") + alertSound()));
    }
    alert->play();
    announce(alertSound());
}

void SoundPlayer::announce(const QString& what)
{
    QMetaObject::invokeMethod(
        this, [this, what] { emit started(what); }, Qt::QueuedConnection);
}

} // namespace platform
