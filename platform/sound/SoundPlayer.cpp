#include "SoundPlayer.h"

#include "ReadingThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QResource>

namespace platform {

using namespace sound;

SoundPlayer::SoundPlayer(QObject* parent, Reader read) : QObject(parent), read(std::move(read))
{
    readingLimit.setSingleShot(true);
    readingLimit.setInterval(ReadingLimitMs);
    // A coarse timer may fire 5 % early, before a file that is read in time had its limit.
    readingLimit.setTimerType(Qt::PreciseTimer);
    connect(&readingLimit, &QTimer::timeout, this, &SoundPlayer::readingTooLong);
}

// The reading thread ends first: what it tells of a read goes to the output and the player.
SoundPlayer::~SoundPlayer()
{
    reading.reset();
}

bool SoundPlayer::loadEngine()
{
    if (engineMissing)
        return false;
    // Where the build and the package put it, as seen from the program's own folder. The
    // library stays loaded to the end of the process, as a read stuck past the player's end
    // needs.
    QLibrary module(QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' +
                                    QStringLiteral(STEEPORA_SOUND_ENGINE)));
    const auto* engine = reinterpret_cast<const Engine*>(module.resolve(EngineSymbol));
    if (!engine) {
        engineMissing = true;
        qWarning().noquote() << "steepora: no sound:" << module.errorString();
        return false;
    }
    if (!read)
        read = engine->decodeFile;
    const QByteArray bytes = QResource(alertSound()).uncompressedData();
    alert = std::make_shared<const Sound>(
        engine
            ->decodeBytes(std::as_bytes(std::span(bytes.constData(), std::size_t(bytes.size()))),
                          Deadline::max())
            .sound);
    output = engine->newOutput();
    // Told on the reading thread, and never once the player has begun to go.
    reading = std::make_unique<ReadingThread>(read, [this](std::uint64_t ticket, Decoded decoded) {
        const bool playable = decoded.verdict == Verdict::Playable;
        if (!output->play(ticket, playable ? std::make_shared<const Sound>(std::move(decoded.sound))
                                           : alert))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, ticket, playable] {
                if (ticket != this->ticket)
                    return; // silenced by a newer play already
                readingLimit.stop();
                emit started(playable ? newestPath : alertSound());
            },
            Qt::QueuedConnection);
    });
    return true;
}

void SoundPlayer::prepare()
{
    if (output || loadEngine())
        output->connect();
}

void SoundPlayer::play(const QString& path)
{
    prepare();
    if (!output)
        return;
    ticket = output->expect();
    newestPath = path;
    readingLimit.start();
    reading->request(ticket, QFileInfo(path).absoluteFilePath().toStdString(),
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadingLimitMs));
}

bool SoundPlayer::sounding() const
{
    return output && output->sounding();
}

void SoundPlayer::readingTooLong()
{
    if (output->play(ticket, alert))
        emit started(alertSound());
}

} // namespace platform
