#pragma once

#include "SoundFile.h"

#include <cstdint>
#include <memory>

namespace platform::sound {

// The one sound the program plays, through the desktop's sound server. Every member may be
// called from any thread and returns at once.
class Output {
public:
    virtual ~Output() = default;

    // Connects to the server, unless connected or connecting.
    virtual void connect() = 0;
    // Silences the sound at once and returns the ticket of the play that replaces it: only
    // the newest ticket plays, and only once.
    virtual std::uint64_t expect() = 0;
    // Plays `sound` to its last sample, if `ticket` is the newest one and has not played yet.
    virtual bool play(std::uint64_t ticket, std::shared_ptr<const Sound> sound) = 0;
    // Whether a sound is being played, or waits for the server to play it.
    virtual bool sounding() const = 0;
};

// What the sound engine module gives the program. The module holds all that links libpulse
// and libsndfile, so that those libraries, and the codec libraries libsndfile links, are mapped
// only once a sound may be needed instead of at every start.
struct Engine {
    Decoded (*decodeFile)(const std::string& path, Deadline deadline);
    Decoded (*decodeBytes)(std::span<const std::byte> bytes, Deadline deadline);
    std::shared_ptr<Output> (*newOutput)();
};

// The name under which the module exports its Engine.
inline constexpr char EngineSymbol[] = "steepora_sound_engine";

} // namespace platform::sound
