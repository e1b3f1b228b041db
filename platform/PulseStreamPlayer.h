#pragma once

#include <QString>
#include <memory>

namespace platform {

// Plays a WAV file straight to the sound server through libpulse. It is the way around Qt's
// audio engine once that has lost the server: Qt 6.4 tries a lost server only once more, and
// stays silent for the rest of the process when it is not back by then. Each play has a
// connection and a libpulse thread of its own; the caller never waits for the server.
class PulseStreamPlayer {
public:
    PulseStreamPlayer();
    PulseStreamPlayer(const PulseStreamPlayer&) = delete;
    PulseStreamPlayer& operator=(const PulseStreamPlayer&) = delete;
    ~PulseStreamPlayer();

    // Starts playing `path` (a file or a Qt resource that checkWav accepts) and returns at once;
    // it replaces a sound still playing. Nothing is heard when no sound server answers.
    void play(const QString& path);
    // Silences the sound at once.
    void stop();

private:
    class Playback;
    std::unique_ptr<Playback> current;
};

} // namespace platform
