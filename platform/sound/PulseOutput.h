#pragma once

#include "SoundEngine.h"

#include <cstdint>
#include <memory>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace platform::sound {

// The program's one connection to the sound server (PulseAudio, or PipeWire's PulseAudio
// service), through libpulse's asynchronous API, and the one sound it plays. The work is done
// on libpulse's own thread, which the destructor ends. A lost server is tried again at the next
// connect() or play(); without a server nothing is heard and nothing fails.
class PulseOutput final : public Output {
public:
    PulseOutput();
    PulseOutput(const PulseOutput&) = delete;
    PulseOutput& operator=(const PulseOutput&) = delete;
    ~PulseOutput() override;

    void connect() override;
    std::uint64_t expect() override;
    bool play(std::uint64_t ticket, std::shared_ptr<const Sound> sound) override;
    bool sounding() const override;

private:
    class Lock;
    static void contextChanged(pa_context* context, void* self);
    static void streamChanged(pa_stream* stream, void* self);
    static void writable(pa_stream* stream, std::size_t bytes, void* self);
    static void drained(pa_stream* stream, int success, void* self);
    void connectLocked();
    void startStream();
    void dropStream();
    void write(std::size_t bytes);

    pa_threaded_mainloop* loop = nullptr;
    bool running = false; // libpulse's thread
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::shared_ptr<const Sound> current; // playing, or waiting for the connection
    std::size_t written = 0;              // samples of `current` handed to the server
    std::uint64_t lastTicket = 0;
    std::uint64_t waitingTicket = 0; // 0 once the newest ticket has played
};

} // namespace platform::sound
