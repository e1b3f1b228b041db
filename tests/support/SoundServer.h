#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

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

private:
    int count(const char* what, const QByteArray& mark) const;

    QTemporaryDir folder;
    QProcess server;
    QByteArray previousAddress;
    bool hadAddress = false;
};
