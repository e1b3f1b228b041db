#include "SoundPlayer.h"

#include "MessageBoxWatcher.h"
#include "SoundFile.h"
#include "SoundServer.h"
#include "WavBytes.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QResource>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace wavbytes;

namespace {

const QString soundFile = QStringLiteral("sound.wav");

// Set in a child process that runs one test function on its own (see runInChild).
constexpr char childMark[] = "SOUND_PLAYER_TEST_CHILD";
// The folder a child works in, when the parent prepared it.
constexpr char childFolder[] = "SOUND_PLAYER_TEST_FOLDER";

bool inChild()
{
    return qEnvironmentVariableIsSet(childMark);
}

// What one play started, and how long after play() the player told it.
struct Outcome {
    QString started;
    qint64 milliseconds = -1;
    int starts = 0;
};

Outcome playAndWait(SoundPlayer& player, const QString& path)
{
    QSignalSpy spy(&player, &SoundPlayer::started);
    QElapsedTimer clock;
    clock.start();
    player.play(path);
    if (!spy.wait(2000))
        return {QStringLiteral("(nothing started)"), clock.elapsed(), 0};
    const qint64 milliseconds = clock.elapsed();
    QTest::qWait(20); // a second start would come within this
    return {spy.first().first().toString(), milliseconds, int(spy.count())};
}

// The threads of this process.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// The sound player's decisions: which sound a play starts, how soon, and that nothing hangs.
// The parent process runs a PulseAudio server of its own with a null sink; the cases that need
// another user or no sound server run in child processes.
class SoundPlayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QString startDirectory;
    SoundServer soundServer;

    QString path(const QString& name) const { return QDir::current().filePath(name); }

    // Runs one test function of this program in a child process, with `environment` added.
    // With `nobodyFolder`, as the user nobody, from a copy of the program and the sound engine
    // in that folder: the build folder may lie where nobody may not go (root's home). Fails the
    // calling test when the child fails or hangs.
    void runInChild(const char* function, const QProcessEnvironment& environment,
                    const QString& nobodyFolder = {})
    {
        QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
        childEnvironment.insert(environment);
        childEnvironment.insert(QString::fromLatin1(childMark), QStringLiteral("1"));
        QString program = QCoreApplication::applicationFilePath();
        QStringList arguments{QString::fromLatin1(function)};
        if (!nobodyFolder.isEmpty()) {
            const QDir bin(QDir(nobodyFolder).filePath(QStringLiteral("bin")));
            const QString engine = QDir::cleanPath(bin.filePath(QStringLiteral(ENGINE_FROM_BIN)));
            QVERIFY(bin.mkpath(QStringLiteral(".")) && bin.mkpath(QFileInfo(engine).path()));
            const QString copy = bin.filePath(QFileInfo(program).fileName());
            QVERIFY(QFile::copy(program, copy));
            QVERIFY(QFile::copy(QStringLiteral(ENGINE_MODULE), engine));
            program = copy;
            arguments =
                QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"), program} +
                arguments;
            program = QStringLiteral("setpriv");
        }
        QProcess child;
        child.setProcessEnvironment(childEnvironment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(program, arguments);
        QVERIFY2(child.waitForStarted(), qPrintable(program + ": " + child.errorString()));
        const bool finished = child.waitForFinished(15000);
        if (!finished) {
            child.kill();
            child.waitForFinished();
        }
        const QByteArray output = child.readAll();
        QVERIFY2(finished, ("the child hung:\n" + output).constData());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 ("the child failed:\n" + output).constData());
    }

private slots:
    void initTestCase()
    {
        startDirectory = QDir::currentPath();
        const QString workFolder = inChild() && qEnvironmentVariableIsSet(childFolder)
                                       ? qEnvironmentVariable(childFolder)
                                       : folder.path();
        QVERIFY(QDir::setCurrent(workFolder));
        if (!inChild())
            soundServer.start();
    }

    void cleanupTestCase() { QDir::setCurrent(startDirectory); }

    void cleanup()
    {
        if (inChild() && qEnvironmentVariableIsSet(childFolder))
            return; // the parent's files
        QFile::remove(soundFile);
        QDir::current().rmdir(soundFile);
    }

    void theAlertIsAShortSoundOfOurOwn()
    {
        const QByteArray bytes = QResource(SoundPlayer::alertSound()).uncompressedData();
        const sound::Decoded alert = sound::decodeBytes(
            std::as_bytes(std::span(bytes.constData(), std::size_t(bytes.size()))),
            sound::Deadline::max());
        QCOMPARE(alert.verdict, sound::Verdict::Playable);
        QCOMPARE(alert.sound.channels, 1);
        QVERIFY(alert.sound.sampleRate == 44100 || alert.sound.sampleRate == 48000);
        const double seconds = double(alert.sound.samples.size()) / alert.sound.sampleRate;
        QVERIFY2(seconds >= 0.6 && seconds <= 1.0, qPrintable(QString::number(seconds)));
        float loudest = 0;
        for (const float sample : alert.sound.samples)
            loudest = qMax(loudest, qAbs(sample));
        QVERIFY2(loudest > 0.25f, qPrintable(QString::number(loudest)));
    }

    void decidesQuicklyWhatPlays_data()
    {
        QTest::addColumn<QString>("kind"); // what "sound.wav" is
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("playsTheFile");
        const QByteArray halfSecond = tone(0.5);
        const Format stereo8{.channels = 2, .bitsPerSample = 8};
        QTest::newRow("good WAV") << "file" << wav(halfSecond) << true;
        QTest::newRow("good 8-bit stereo") << "file" << wav(tone(0.3, stereo8), stereo8) << true;
        QTest::newRow("16 KiB LIST chunk before the format")
            << "file"
            << riff(chunk("LIST", "INFO" + QByteArray(16 * 1024 - 4, '\0')) + formatChunk() +
                    chunk("data", halfSecond))
            << true;
        QTest::newRow("A-law") << "file"
                               << riff(formatChunk({.tag = 6, .bitsPerSample = 8}) +
                                       chunk("data", halfSecond))
                               << true;
        QTest::newRow("partial last frame") << "file" << wav(halfSecond + 'x') << true;
        QTest::newRow("RIFX mark on little-endian numbers")
            << "file"
            << "RIFX" + wav(halfSecond).mid(4) << false;
        QTest::newRow("empty file") << "file" << QByteArray() << false;
        QTest::newRow("text file") << "file" << QByteArray("Es ist Fertig!!!\n") << false;
        QTest::newRow("header only")
            << "file" << riff(formatChunk() + chunk("data", {}, quint32(halfSecond.size())))
            << false;
        QTest::newRow("unknown coding")
            << "file" << riff(formatChunk({.tag = 0x1234}) + chunk("data", halfSecond)) << false;
        QTest::newRow("folder named sound.wav") << "folder" << QByteArray() << false;
        QTest::newRow("pipe named sound.wav") << "pipe" << QByteArray() << false;
        QTest::newRow("4 GiB sparse file") << "huge" << QByteArray() << false;
        QTest::newRow("no file") << "none" << QByteArray() << false;
    }
    void decidesQuicklyWhatPlays()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, playsTheFile);
        if (kind == "file") {
            write(soundFile, bytes);
        } else if (kind == "folder") {
            QVERIFY(QDir::current().mkdir(soundFile));
        } else if (kind == "pipe") {
            QCOMPARE(mkfifo(soundFile.toLocal8Bit().constData(), 0644), 0);
        } else if (kind == "huge") {
            write(soundFile, riff(formatChunk() + chunk("data", {}, 0xffffffffu - 36)));
            QVERIFY(QFile(soundFile).resize(qint64(4) << 30));
        }

        SoundPlayer player;
        const Outcome outcome = playAndWait(player, soundFile);
        QCOMPARE(outcome.started, playsTheFile ? soundFile : SoundPlayer::alertSound());
        QCOMPARE(outcome.starts, 1);
        QVERIFY2(outcome.milliseconds < 200, qPrintable(QString::number(outcome.milliseconds)));
        QVERIFY(player.sounding());
        QTRY_COMPARE_WITH_TIMEOUT(soundServer.streams(), 1, 2000);
    }

    void aNewPlayReplacesTheOneSoundingAtOnce()
    {
        write(soundFile, wav(tone(2)));
        write(QStringLiteral("broken.wav"), "not a sound");
        SoundPlayer player;
        for (const QString& file :
             {soundFile, QStringLiteral("broken.wav"), soundFile, soundFile}) {
            QCOMPARE(playAndWait(player, file).started,
                     file == soundFile ? soundFile : SoundPlayer::alertSound());
            QTRY_COMPARE_WITH_TIMEOUT(soundServer.streams(), 1, 2000);
        }
        QTest::qWait(300); // a replaced sound would still be there
        QCOMPARE(soundServer.streams(), 1);
        // The last sample played, the stream ends by itself.
        QTRY_COMPARE_WITH_TIMEOUT(soundServer.streams(), 0, 5000);
        QVERIFY(!player.sounding());
        QFile::remove(QStringLiteral("broken.wav"));
    }

    // The sound server is met once, when a sound may be needed, and kept for every play.
    void connectsOnlyWhenASoundMayBeNeededAndOnce()
    {
        const int before = soundServer.connections();
        SoundPlayer player;
        QTest::qWait(200);
        QCOMPARE(soundServer.connections(), before);
        player.prepare();
        QTRY_COMPARE_WITH_TIMEOUT(soundServer.connections(), before + 1, 2000);
        QCOMPARE(soundServer.streams(), 0);
        write(soundFile, wav(tone(0.3)));
        for (int play = 0; play < 3; ++play)
            QCOMPARE(playAndWait(player, soundFile).started, soundFile);
        QCOMPARE(soundServer.connections(), before + 1);
    }

    // After any file, a good one plays again, and a changed file is read anew.
    void aBadFileNeverSpoilsLaterPlays()
    {
        SoundPlayer player;
        const QList<QByteArray> bad{"not a sound", wav(tone(0.5)).left(40),
                                    riff(formatChunk({.tag = 0x1234}) + chunk("data", tone(0.3)))};
        for (const QByteArray& bytes : bad) {
            write(soundFile, bytes);
            QCOMPARE(playAndWait(player, soundFile).started, SoundPlayer::alertSound());
            write(soundFile, wav(tone(0.3)));
            QCOMPARE(playAndWait(player, soundFile).started, soundFile);
        }
        QVERIFY(QFile::remove(soundFile));
        QCOMPARE(mkfifo(soundFile.toLocal8Bit().constData(), 0644), 0);
        QCOMPARE(playAndWait(player, soundFile).started, SoundPlayer::alertSound());
        QVERIFY(QFile::remove(soundFile));
        write(soundFile, wav(tone(0.3)));
        QCOMPARE(playAndWait(player, soundFile).started, soundFile);
    }

    // A read that never returns (a network file system that stopped answering) holds up
    // nothing and costs no thread per play: every play meanwhile sounds the alert after the
    // limit, files play again once the read returns, and the process still ends with a read
    // stuck (it runs in a child process, which must end).
    void aReadThatNeverReturnsHoldsUpNothing()
    {
        if (!inChild()) {
            runInChild("aReadThatNeverReturnsHoldsUpNothing", {});
            return;
        }
        int fileSystem[2];
        QCOMPARE(pipe(fileSystem), 0); // a byte written answers one read
        SoundPlayer player(
            nullptr, [answer = fileSystem[0]](const std::string& path, sound::Deadline deadline) {
                if (!path.ends_with("/stuck.wav"))
                    return sound::decodeFile(path, deadline);
                char byte;
                [[maybe_unused]] const ssize_t got = read(answer, &byte, 1);
                return sound::Decoded{};
            });
        write(soundFile, wav(tone(0.3)));
        int threadsWhileStuck = 0;
        for (const QString& file : {QStringLiteral("stuck.wav"), QStringLiteral("stuck.wav"),
                                    QStringLiteral("stuck.wav"), soundFile}) {
            const Outcome stuck = playAndWait(player, file);
            QCOMPARE(stuck.started, SoundPlayer::alertSound());
            QCOMPARE(stuck.starts, 1);
            // The limit is a precise timer: never early, and late by a busy machine only.
            QVERIFY2(stuck.milliseconds >= SoundPlayer::ReadingLimitMs,
                     qPrintable(QString::number(stuck.milliseconds)));
            if (threadsWhileStuck == 0)
                threadsWhileStuck = threadCount();
            QCOMPARE(threadCount(), threadsWhileStuck);
        }

        QCOMPARE(::write(fileSystem[1], "x", 1), 1);
        for (int play = 0; play < 2; ++play) {
            const Outcome later = playAndWait(player, soundFile);
            QCOMPARE(later.started, soundFile);
            QCOMPARE(later.starts, 1);
        }
        QCOMPARE(playAndWait(player, QStringLiteral("stuck.wav")).started,
                 SoundPlayer::alertSound());
    }

    // A player that goes while a file is being read waits for the read, plays nothing of it,
    // and leaves no thread behind: nothing of it runs while the program ends.
    void thePlayerEndsItsReadingBeforeItGoes()
    {
        write(soundFile, wav(tone(0.3)));
        const int before = threadCount();
        std::atomic<bool> readBegan = false;
        std::atomic<bool> readReturned = false;
        {
            SoundPlayer player(nullptr, [&](const std::string& path, sound::Deadline deadline) {
                readBegan = true;
                // A slow file system: the read takes all the time it has.
                std::this_thread::sleep_until(deadline);
                readReturned = true;
                return sound::decodeFile(path, sound::Deadline::max());
            });
            player.play(soundFile);
            QTRY_VERIFY_WITH_TIMEOUT(readBegan, 2000);
        }
        QVERIFY(readReturned);
        QCOMPARE(threadCount(), before);
        QCOMPARE(soundServer.streams(), 0);
    }

    // A stream that the server ends (its sink went away) ends the sound; a later play sounds
    // again once there is a sink.
    void aSinkThatGoesEndsTheSound()
    {
        write(soundFile, wav(tone(10)));
        SoundPlayer player;
        QCOMPARE(playAndWait(player, soundFile).started, soundFile);
        QTRY_COMPARE_WITH_TIMEOUT(soundServer.streams(), 1, 2000);
        soundServer.removeSink();
        QTRY_VERIFY_WITH_TIMEOUT(!player.sounding(), 5000);
        soundServer.addSink();
        QCOMPARE(playAndWait(player, soundFile).started, soundFile);
        QTRY_COMPARE_WITH_TIMEOUT(soundServer.streams(), 1, 2000);
        QVERIFY(player.sounding());
    }

    void anUnreadableFilePlaysTheAlert()
    {
        if (!inChild() && geteuid() == 0) {
            // Root reads any file: the case runs as the user nobody, on a file prepared here.
            if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
                QSKIP("setpriv (util-linux) is needed to run this case as another user");
            QTemporaryDir shared;
            QVERIFY(QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadOther |
                                                             QFile::ExeOther));
            const QString file = QDir(shared.path()).filePath(soundFile);
            write(file, wav(tone(0.3)));
            QVERIFY(QFile::setPermissions(file, {}));
            QProcessEnvironment environment;
            environment.insert(QString::fromLatin1(childFolder), shared.path());
            environment.insert(QStringLiteral("HOME"), shared.path());
            environment.insert(QStringLiteral("PULSE_SERVER"),
                               "unix:" + QDir(shared.path()).filePath(QStringLiteral("none")));
            runInChild("anUnreadableFilePlaysTheAlert", environment, shared.path());
            return;
        }
        if (!inChild()) {
            write(soundFile, wav(tone(0.3)));
            QVERIFY(QFile::setPermissions(soundFile, {}));
        }
        QCOMPARE(sound::decodeFile(soundFile.toStdString(), sound::Deadline::max()).verdict,
                 sound::Verdict::Unreadable);
        SoundPlayer player;
        QCOMPARE(playAndWait(player, soundFile).started, SoundPlayer::alertSound());
    }

    void withoutASoundServerNothingFails()
    {
        if (!inChild()) {
            // The sound server's address is read once per process.
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("PULSE_SERVER"),
                               "unix:" + path(QStringLiteral("no-server.sock")));
            runInChild("withoutASoundServerNothingFails", environment);
            return;
        }
        MessageBoxWatcher boxes;
        {
            SoundPlayer player;
            write(soundFile, wav(tone(0.3)));
            QCOMPARE(playAndWait(player, soundFile).started, soundFile);
            write(soundFile, "not a sound");
            QCOMPARE(playAndWait(player, soundFile).started, SoundPlayer::alertSound());
        }
        QVERIFY(boxes.seen().empty());
    }
};

OFFSCREEN_TEST_MAIN(SoundPlayerTest)

#include "SoundPlayerTest.moc"
