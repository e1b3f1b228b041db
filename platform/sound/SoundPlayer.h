#pragma once

#include "SoundEngine.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

namespace sound {
class ReadingThread;
}

// Plays WAV files asynchronously through the desktop's sound server. A file that cannot be
// played as WAV sounds the program's alert sound instead, so that a play is always heard.
// Without a sound server nothing fails and nothing is heard.
//
// The engine that decodes and plays (the module steepora-sound.so, installed beside the program
// in its library folder) is loaded at the first prepare() or play(). Should it be missing, the
// player says so once on standard error and stays silent.
class SoundPlayer : public QObject {
    Q_OBJECT

public:
    // Reads a sound file whole, by the deadline if it can: a test's own, or when empty the
    // engine's.
    using Reader = std::function<sound::Decoded(const std::string& path, sound::Deadline)>;

    explicit SoundPlayer(QObject* parent = nullptr, Reader read = {});
    ~SoundPlayer() override;

    // Connects to the sound server ahead of a play that may come, so that it starts at once.
    void prepare();

    // Plays the file at `path` (a relative path is looked up in the current directory) and
    // returns at once; a new play replaces one still sounding. The file is read whole on the
    // player's one reading thread; one that cannot be played, or is not read within
    // ReadingLimitMs (the thread may still be busy with an earlier file), plays alertSound()
    // instead.
    void play(const QString& path);

    // Whether a sound is playing, or waits for the sound server.
    bool sounding() const;

    static QString alertSound() { return QStringLiteral(":/alert.wav"); }
    static constexpr int ReadingLimitMs = 300;

signals:
    // What a play started: the path as given to play(), or alertSound(). Emitted once per play,
    // always after play() has returned; not at all without the engine, nor for a play that a
    // newer one replaced before its start was told.
    void started(const QString& what);

private:
    bool loadEngine();
    void readingTooLong();

    Reader read;
    bool engineMissing = false;
    std::shared_ptr<sound::Output> output;
    std::shared_ptr<const sound::Sound> alert;
    std::unique_ptr<sound::ReadingThread> reading; // with the engine
    std::uint64_t ticket = 0;                      // of the newest play
    QString newestPath;                            // as given to it
    QTimer readingLimit;
};

} // namespace platform
