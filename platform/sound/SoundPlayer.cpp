#include "SoundPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QResource>
#include <mutex>
#include <thread>

namespace platform {

using namespace sound;

// Tells the player what a play started, from whichever thread decided it, for as long as the
// player lives.
struct SoundPlayer::Announcer {
    std::mutex mutex;
    SoundPlayer* player = nullptr;

    void announce(std::uint64_t ticket, const QString& what)
    {
        const std::lock_guard lock(mutex);
        if (!player)
            return;
        QMetaObject::invokeMethod(
            player,
            [player = player, ticket, what] {
                if (ticket == player->ticket)
                    player->readingLimit.stop();
                emit player->started(what);
            },
            Qt::QueuedConnection);
    }
};

SoundPlayer::SoundPlayer(QObject* parent, Reader read)
    : QObject(parent), read(std::move(read)), announcer(std::make_shared<Announcer>())
{
    announcer->player = this;
    readingLimit.setSingleShot(true);
    readingLimit.setInterval(ReadingLimitMs);
    connect(&readingLimit, &QTimer::timeout, this, &SoundPlayer::readingTooLong);
}

SoundPlayer::~SoundPlayer()
{
    const std::lock_guard lock(announcer->mutex);
    announcer->player = nullptr;
}

bool SoundPlayer::loadEngine()
{
    if (engineMissing)
        return false;
    // Where the build and the package put it, as seen from the program's own folder. The
    // library stays loaded to the end of the process, as the threads that read files need.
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
    readingLimit.start();
    const Deadline deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ReadingLimitMs);
    // Detached: a read that never returns (a stuck network file system) keeps no one waiting,
    // not even the end of the process.
    std::thread([read = read, output = output, alert = alert, announcer = announcer,
                 ticket = ticket, path, file = QFileInfo(path).absoluteFilePath().toStdString(),
                 deadline] {
        Decoded decoded = read(file, deadline);
        const bool playable = decoded.verdict == Verdict::Playable;
        if (output->play(ticket, playable ? std::make_shared<const Sound>(std::move(decoded.sound))
                                          : alert))
            announcer->announce(ticket, playable ? path : alertSound());
    }).detach();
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
