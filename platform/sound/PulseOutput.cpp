#include "PulseOutput.h"

#include <algorithm>
#include <pulse/channelmap.h>
#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace platform::sound {

// Holds libpulse's lock, as every thread but libpulse's own must while it touches the
// connection (libpulse's thread holds it while it runs the callbacks).
class PulseOutput::Lock {
public:
    explicit Lock(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() { pa_threaded_mainloop_unlock(loop); }

private:
    pa_threaded_mainloop* loop;
};

PulseOutput::PulseOutput() : loop(pa_threaded_mainloop_new()) {}

PulseOutput::~PulseOutput()
{
    if (!loop)
        return;
    pa_threaded_mainloop_stop(loop);
    // Closing the connection makes the server drop the stream and what it still holds of it.
    dropStream();
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_threaded_mainloop_free(loop);
}

void PulseOutput::connect()
{
    if (!loop)
        return;
    const Lock lock(loop);
    connectLocked();
}

std::uint64_t PulseOutput::expect()
{
    if (!loop)
        return 0;
    const Lock lock(loop);
    dropStream();
    current.reset();
    waitingTicket = ++lastTicket;
    return waitingTicket;
}

bool PulseOutput::play(std::uint64_t ticket, std::shared_ptr<const Sound> sound)
{
    if (!loop)
        return false;
    const Lock lock(loop);
    if (ticket == 0 || ticket != waitingTicket)
        return false;
    waitingTicket = 0;
    current = std::move(sound);
    written = 0;
    connectLocked();
    if (pa_context_get_state(context) == PA_CONTEXT_READY)
        startStream();
    return true;
}

bool PulseOutput::sounding() const
{
    if (!loop)
        return false;
    const Lock lock(loop);
    return current != nullptr;
}

void PulseOutput::connectLocked()
{
    if (context) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED)
            return;
        pa_context_unref(context);
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Steepora");
    if (!context)
        return;
    pa_context_set_state_callback(context, contextChanged, this);
    // A desktop runs its sound server itself; the program never starts one.
    pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    if (!running)
        running = pa_threaded_mainloop_start(loop) == 0;
}

void PulseOutput::contextChanged(pa_context* context, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        if (output->current && !output->stream)
            output->startStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // The server is gone: what it was to play is lost with it, and not played later.
        output->dropStream();
        output->current.reset();
        break;
    default:
        break;
    }
}

void PulseOutput::startStream()
{
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, std::uint32_t(current->sampleRate),
                                      std::uint8_t(current->channels)};
    // The speaker layout of WAVE_FORMAT_EXTENSIBLE's default order, for any channel count.
    pa_channel_map map;
    pa_channel_map_init_extend(&map, sampleFormat.channels, PA_CHANNEL_MAP_WAVEEX);
    stream = pa_stream_new(context, "Alarm", &sampleFormat, &map);
    if (!stream) {
        current.reset();
        return;
    }
    pa_stream_set_write_callback(stream, writable, this);
    pa_stream_set_state_callback(stream, streamChanged, this);
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
        0) {
        dropStream();
        current.reset();
    }
}

void PulseOutput::dropStream()
{
    if (!stream)
        return;
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

void PulseOutput::streamChanged(pa_stream* stream, void* self)
{
    // The server ended the stream (its sink was removed, say): the sound is over.
    auto* output = static_cast<PulseOutput*>(self);
    if (stream == output->stream && pa_stream_get_state(stream) == PA_STREAM_FAILED) {
        output->dropStream();
        output->current.reset();
    }
}

void PulseOutput::writable(pa_stream*, std::size_t bytes, void* self)
{
    static_cast<PulseOutput*>(self)->write(bytes);
}

void PulseOutput::write(std::size_t bytes)
{
    const std::vector<float>& samples = current->samples;
    const std::size_t count = std::min(bytes / sizeof(float), samples.size() - written);
    if (count > 0 && pa_stream_write(stream, samples.data() + written, count * sizeof(float),
                                     nullptr, 0, PA_SEEK_RELATIVE) == 0)
        written += count;
    if (written < samples.size())
        return;
    // All handed over: the stream ends once the server has played the last sample.
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_operation* drain = pa_stream_drain(stream, drained, this))
        pa_operation_unref(drain);
}

void PulseOutput::drained(pa_stream* stream, int, void* self)
{
    auto* output = static_cast<PulseOutput*>(self);
    if (stream != output->stream)
        return; // replaced meanwhile
    output->dropStream();
    output->current.reset();
}

} // namespace platform::sound
