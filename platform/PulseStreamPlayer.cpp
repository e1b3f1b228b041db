#include "PulseStreamPlayer.h"

#include "WavHeader.h"

#include <QFile>
#include <algorithm>
#include <pulse/context.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

namespace platform {

namespace {

pa_sample_format_t sampleFormat(quint16 bitsPerSample)
{
    switch (bitsPerSample) {
    case 8:
        return PA_SAMPLE_U8;
    case 16:
        return PA_SAMPLE_S16LE;
    case 24:
        return PA_SAMPLE_S24LE;
    case 32:
        return PA_SAMPLE_S32LE;
    default:
        return PA_SAMPLE_INVALID;
    }
}

} // namespace

// One play. The constructor sets it up before libpulse's thread starts, and the destructor
// stops that thread before it lets go of anything, so the callbacks, which run on that thread,
// never meet the caller's thread.
class PulseStreamPlayer::Playback {
public:
    explicit Playback(const QString& path);
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;
    ~Playback();

private:
    static void contextChanged(pa_context* context, void* self);
    static void writable(pa_stream* stream, size_t bytes, void* self);
    static void drained(pa_stream* stream, int success, void* self);
    void connectStream();
    void write(size_t bytes);

    QFile file;
    WavLayout layout;
    qint64 left = 0; // bytes of samples not yet handed to the server
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
};

PulseStreamPlayer::Playback::Playback(const QString& path) : file(path)
{
    if (!file.open(QIODevice::ReadOnly) || checkWav(file, &layout) != WavCheck::Playable ||
        !file.seek(layout.dataOffset))
        return;
    left = layout.dataSize;
    loop = pa_threaded_mainloop_new();
    if (!loop)
        return;
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Steepora");
    if (!context)
        return;
    pa_context_set_state_callback(context, contextChanged, this);
    // Starting a sound server is left to Qt's engine, which has the first try.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    pa_threaded_mainloop_start(loop);
}

PulseStreamPlayer::Playback::~Playback()
{
    if (!loop)
        return;
    pa_threaded_mainloop_stop(loop);
    // Closing the connection makes the server drop the stream and what it still holds of it.
    if (stream) {
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_threaded_mainloop_free(loop);
}

void PulseStreamPlayer::Playback::contextChanged(pa_context* context, void* self)
{
    if (pa_context_get_state(context) == PA_CONTEXT_READY)
        static_cast<Playback*>(self)->connectStream();
}

void PulseStreamPlayer::Playback::connectStream()
{
    const pa_sample_spec pcmFormat{.format = sampleFormat(layout.bitsPerSample),
                                   .rate = layout.sampleRate,
                                   .channels = quint8(layout.channels)};
    stream = pa_stream_new(context, "Alarm", &pcmFormat, nullptr);
    if (!stream)
        return;
    pa_stream_set_write_callback(stream, writable, this);
    pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr);
}

void PulseStreamPlayer::Playback::writable(pa_stream*, size_t bytes, void* self)
{
    static_cast<Playback*>(self)->write(bytes);
}

void PulseStreamPlayer::Playback::write(size_t bytes)
{
    while (bytes > 0 && left > 0) {
        const QByteArray samples = file.read(std::min(qint64(bytes), left));
        // A file cut short since its check ends the sound where it ends.
        if (samples.isEmpty() ||
            pa_stream_write(stream, samples.constData(), size_t(samples.size()), nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
            left = 0;
            break;
        }
        left -= samples.size();
        bytes -= size_t(samples.size());
    }
    if (left > 0)
        return;
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (pa_operation* drain = pa_stream_drain(stream, drained, this))
        pa_operation_unref(drain);
}

void PulseStreamPlayer::Playback::drained(pa_stream* stream, int, void* self)
{
    pa_stream_disconnect(stream);
    pa_context_disconnect(static_cast<Playback*>(self)->context);
}

PulseStreamPlayer::PulseStreamPlayer() = default;
PulseStreamPlayer::~PulseStreamPlayer() = default;

void PulseStreamPlayer::play(const QString& path)
{
    stop();
    current = std::make_unique<Playback>(path);
}

void PulseStreamPlayer::stop()
{
    current.reset();
}

} // namespace platform
