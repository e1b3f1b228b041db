#pragma once

#include "PulseStreamPlayer.h"
#include "WavHeader.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QSoundEffect;

namespace platform {

// Plays WAV files asynchronously through the desktop's sound server (QSoundEffect, or libpulse
// directly while Qt's audio engine has lost the server). A file that cannot be played as WAV
// sounds the program's alert sound instead, so that a play is always heard. Without a sound
// server nothing fails and nothing is heard.
class SoundPlayer : public QObject {
    Q_OBJECT

public:
    // Tells whether the file at `path` will play: checkWavFile, unless a test gives another.
    using FileCheck = std::function<WavCheck(const QString& path)>;

    explicit SoundPlayer(QObject* parent = nullptr);
    explicit SoundPlayer(FileCheck check, QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Plays the file at `path` (a relative path is looked up in the current directory) and
    // returns at once; a new play replaces one still sounding. A file that cannot be played as
    // WAV plays alertSound() instead, decided within loadingLimitMs.
    void play(const QString& path);

    static QString alertSound() { return QStringLiteral(":/alert.wav"); }

    // How long a file that passed its check may stay loading before the alert sound plays.
    static constexpr int loadingLimitMs = 300;

signals:
    // What a play started: the path as given to play(), or alertSound(). Emitted once per play,
    // always after play() has returned.
    void started(const QString& what);

private:
    void makeEffects();
    void startFile(const QString& path);
    void startAlert();
    void fileStatusChanged();
    void loadingTooLong();
    void announce(const QString& what);

    FileCheck check;
    QSoundEffect* alert = nullptr;
    QSoundEffect* file = nullptr;
    QString filePath;            // the file being loaded or played, as given to play()
    bool waitingForFile = false; // the file plays once loaded, unless it is given up
    QTimer loadingLimit;
    PulseStreamPlayer aroundQt; // while Qt's audio engine has no server
};

} // namespace platform
