#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

// A PulseAudio server of the test's own, with a null sink, which the process's sound plays to
// from start() until the server is destroyed.
class SoundServer {
public:
    SoundServer() = default;
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;
    ~SoundServer();

    // Starts the server and points PULSE_SERVER at it; fails the calling test if it cannot.
    void start();

    // How many of the player's streams, and connections, the server has (-1: pactl failed).
    int streams() const;
    int connections() const;

    // Unloads the null sink, as when a sound card goes away, and loads it again. Each fails the
    // calling test if pactl does.
    void removeSink() const;
    void addSink() const;

private:
    int count(const char* what, const QByteArray& mark) const;
    // What pactl printed, nothing when it failed.
    static std::optional<QByteArray> pactl(const QStringList& arguments);

    QTemporaryDir folder;
    QProcess server;
    QByteArray previousAddress;
    bool hadAddress = false;
};
