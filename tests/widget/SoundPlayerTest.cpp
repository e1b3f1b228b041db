#include "SoundPlayer.h"

#include "../unit/WavBytes.h"
#include "MessageBoxWatcher.h"
#include "PulseStreamPlayer.h"
#include "WavHeader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSoundEffect>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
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

int soundingEffects(const SoundPlayer& player)
{
    int sounding = 0;
    for (const QSoundEffect* effect : player.findChildren<QSoundEffect*>())
        sounding += effect->isPlaying();
    return sounding;
}

// The streams that PulseStreamPlayer has open on the sound server.
int streamsAroundQt()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(3000) || pactl.exitCode() != 0)
        return -1;
    return int(pactl.readAllStandardOutput().count("media.name = \"Alarm\""));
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
// another user, no sound server, or leave Qt's sample cache stuck run in child processes.
class SoundPlayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QString startDirectory;
    QTemporaryDir serverFolder;
    QProcess soundServer;

    QString path(const QString& name) const { return QDir::current().filePath(name); }

    void startSoundServer()
    {
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        QVERIFY2(!pulseaudio.isEmpty(),
                 "pulseaudio is missing (Debian package pulseaudio, scripts/install-deps.sh)");
        const QDir server(serverFolder.path());
        QVERIFY(server.mkpath(QStringLiteral("home")) && server.mkpath(QStringLiteral("run")));
        QVERIFY(QFile::setPermissions(server.filePath(QStringLiteral("run")),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString socket = server.filePath(QStringLiteral("pa.sock"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("HOME"), server.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           server.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        soundServer.setProcessEnvironment(environment);
        soundServer.setProcessChannelMode(QProcess::MergedChannels);
        soundServer.start(pulseaudio,
                          {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                           QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                           QStringLiteral("--load=module-null-sink sink_name=test_sink"),
                           QStringLiteral("--load=module-native-protocol-unix socket=") + socket +
                               QStringLiteral(" auth-anonymous=1")});
        QVERIFY2(soundServer.waitForStarted(), qPrintable(soundServer.errorString()));
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(socket), soundServer.readAll().constData(), 5000);
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
    }

    // Runs one test function of this program in a child process, with `environment` added, as
    // the user nobody when `asNobody`. Fails the calling test when the child fails or hangs.
    void runInChild(const char* function, const QProcessEnvironment& environment,
                    bool asNobody = false)
    {
        QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
        childEnvironment.insert(environment);
        childEnvironment.insert(QString::fromLatin1(childMark), QStringLiteral("1"));
        QString program = QCoreApplication::applicationFilePath();
        QStringList arguments{QString::fromLatin1(function)};
        if (asNobody) {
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
            startSoundServer();
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(startDirectory);
        if (soundServer.state() != QProcess::NotRunning) {
            soundServer.terminate();
            if (!soundServer.waitForFinished(3000)) {
                soundServer.kill();
                soundServer.waitForFinished();
            }
        }
    }

    void cleanup()
    {
        if (inChild() && qEnvironmentVariableIsSet(childFolder))
            return; // the parent's files
        QFile::remove(soundFile);
        QDir::current().rmdir(soundFile);
    }

    void theAlertIsAShortSoundOfOurOwn()
    {
        QCOMPARE(checkWavFile(SoundPlayer::alertSound()), WavCheck::Playable);
        QFile alert(SoundPlayer::alertSound());
        QVERIFY(alert.open(QIODevice::ReadOnly));
        WavLayout layout;
        QCOMPARE(checkWav(alert, &layout), WavCheck::Playable);
        QCOMPARE(layout.channels, 1);
        QCOMPARE(layout.bitsPerSample, 16);
        const quint32 sampleRate = layout.sampleRate;
        QVERIFY(sampleRate == 44100 || sampleRate == 48000);

        QVERIFY(alert.seek(layout.dataOffset));
        const QByteArray bytes = alert.read(layout.dataSize);
        const auto* samples = reinterpret_cast<const qint16*>(bytes.constData());
        const int count = int(bytes.size() / 2);
        const double seconds = double(count) / sampleRate;
        QVERIFY2(seconds >= 0.6 && seconds <= 1.0, qPrintable(QString::number(seconds)));
        // QSoundEffect cuts off about the last 180 ms of a sound: they must be silence.
        const int silentTail = int(0.2 * sampleRate);
        int loudest = 0;
        int loudestInTail = 0;
        for (int i = 0; i < count; ++i) {
            const int level = qAbs(int(samples[i]));
            loudest = qMax(loudest, level);
            if (i >= count - silentTail)
                loudestInTail = qMax(loudestInTail, level);
        }
        QVERIFY2(loudest > 8000, qPrintable(QString::number(loudest)));
        QCOMPARE(loudestInTail, 0);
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
        QTest::newRow("empty file") << "file" << QByteArray() << false;
        QTest::newRow("text file") << "file" << QByteArray("Es ist Fertig!!!\n") << false;
        QTest::newRow("header only")
            << "file" << riff(formatChunk() + chunk("data", {}, quint32(halfSecond.size())))
            << false;
        QTest::newRow("truncated") << "file" << wav(halfSecond).chopped(10000) << false;
        QTest::newRow("not PCM") << "file"
                                 << riff(formatChunk({.tag = 6, .bitsPerSample = 8}) +
                                         chunk("data", halfSecond))
                                 << false;
        QTest::newRow("partial last frame") << "file" << wav(halfSecond + 'x') << false;
        QTest::newRow("big-endian RIFX") << "file"
                                         << "RIFX" + wav(halfSecond).mid(4) << false;
        QTest::newRow("folder named sound.wav") << "folder" << QByteArray() << false;
        QTest::newRow("pipe named sound.wav") << "pipe" << QByteArray() << false;
        QTest::newRow("1 GiB sparse file") << "gigabyte" << QByteArray() << false;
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
        } else if (kind == "gigabyte") {
            write(soundFile, riff(formatChunk() + chunk("data", {}, (1u << 30) - 44)));
            QVERIFY(QFile(soundFile).resize(qint64(1) << 30));
        }

        SoundPlayer player;
        const Outcome outcome = playAndWait(player, soundFile);
        QCOMPARE(outcome.started, playsTheFile ? soundFile : SoundPlayer::alertSound());
        QCOMPARE(outcome.starts, 1);
        QVERIFY2(outcome.milliseconds < 200, qPrintable(QString::number(outcome.milliseconds)));
        QCOMPARE(soundingEffects(player), 1);
    }

    void aNewPlayReplacesTheOneSounding()
    {
        write(soundFile, wav(tone(2)));
        write(QStringLiteral("broken.wav"), "not a sound");
        SoundPlayer player;
        QCOMPARE(playAndWait(player, soundFile).started, soundFile);
        QCOMPARE(playAndWait(player, QStringLiteral("broken.wav")).started,
                 SoundPlayer::alertSound());
        QCOMPARE(soundingEffects(player), 1);
        QCOMPARE(playAndWait(player, soundFile).started, soundFile);
        QCOMPARE(soundingEffects(player), 1);
        QCOMPARE(playAndWait(player, soundFile).started, soundFile);
        QCOMPARE(soundingEffects(player), 1);
        QFile::remove(QStringLiteral("broken.wav"));
    }

    // Qt caches a sound by its file name; the player must read the file anew on every play.
    void aFileChangedSinceItsLastPlayIsReadAgain()
    {
        SoundPlayer player([](const QString&) { return WavCheck::Playable; });
        write(soundFile, wav(tone(0.3)));
        QCOMPARE(playAndWait(player, soundFile).started, soundFile);
        // A file QSoundEffect rejects at once; the check above lets it through.
        write(soundFile,
              riff(formatChunk({.tag = 6, .bitsPerSample = 8}) + chunk("data", tone(0.3))));
        QCOMPARE(playAndWait(player, soundFile).started, SoundPlayer::alertSound());
    }

    // The way around Qt's audio engine, straight to the server.
    void aStreamAroundQtPlaysIsReplacedAndStopsAtOnce()
    {
        write(soundFile, wav(tone(2)));
        PulseStreamPlayer player;
        player.play(path(soundFile));
        QTRY_COMPARE_WITH_TIMEOUT(streamsAroundQt(), 1, 1000);
        player.play(path(soundFile));
        QTest::qWait(300); // the first of two would still sound
        QCOMPARE(streamsAroundQt(), 1);
        player.stop();
        QTRY_COMPARE_WITH_TIMEOUT(streamsAroundQt(), 0, 300);

        player.play(SoundPlayer::alertSound());
        QTRY_COMPARE_WITH_TIMEOUT(streamsAroundQt(), 1, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(streamsAroundQt(), 0, 5000); // over by itself

        write(soundFile, "not a sound");
        player.play(path(soundFile));
        QTest::qWait(300);
        QCOMPARE(streamsAroundQt(), 0);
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
            runInChild("anUnreadableFilePlaysTheAlert", environment, true);
            return;
        }
        if (!inChild()) {
            write(soundFile, wav(tone(0.3)));
            QVERIFY(QFile::setPermissions(soundFile, {}));
        }
        QCOMPARE(checkWavFile(soundFile), WavCheck::Unreadable);
        SoundPlayer player;
        QCOMPARE(playAndWait(player, soundFile).started, SoundPlayer::alertSound());
    }

    void withoutASoundServerNothingFails()
    {
        if (!inChild()) {
            // Qt connects to the sound server once per process.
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

    // Qt leaves a file that ends before its data loading for ever, and after that lets go of no
    // sound any more without waiting for ever. Such a file can reach Qt only when it changes
    // between the check and the load, so here the check is told to accept everything. The case
    // runs in a child, whose end shows that the program still ends.
    void aFileThatNeverLoadsIsGivenUpAndNothingHangs()
    {
        if (!inChild()) {
            // The player leaves its effects to the end of the process while a file is loading
            // (see its destructor): in a sanitized build that is no leak to report.
            QProcessEnvironment noLeakCheck;
            QStringList asanOptions =
                qEnvironmentVariable("ASAN_OPTIONS").split(u':', Qt::SkipEmptyParts);
            asanOptions.append(QStringLiteral("detect_leaks=0"));
            noLeakCheck.insert(QStringLiteral("ASAN_OPTIONS"), asanOptions.join(u':'));
            runInChild("aFileThatNeverLoadsIsGivenUpAndNothingHangs", noLeakCheck);
            return;
        }
        write(soundFile, wav(tone(0.5)).chopped(10000));
        write(QStringLiteral("good.wav"), wav(tone(0.3)));
        SoundPlayer player([](const QString&) { return WavCheck::Playable; });
        const Outcome givenUp = playAndWait(player, soundFile);
        QCOMPARE(givenUp.started, SoundPlayer::alertSound());
        // The limit's timer may fire a few per cent early.
        QVERIFY2(givenUp.milliseconds >= SoundPlayer::loadingLimitMs * 9 / 10 &&
                     givenUp.milliseconds < SoundPlayer::loadingLimitMs + 200,
                 qPrintable(QString::number(givenUp.milliseconds)));
        // Handing Qt another file now would hang at its next change of sound.
        QCOMPARE(playAndWait(player, QStringLiteral("good.wav")).started,
                 SoundPlayer::alertSound());
        QCOMPARE(playAndWait(player, QStringLiteral("good.wav")).started,
                 SoundPlayer::alertSound());
    }
};

OFFSCREEN_TEST_MAIN(SoundPlayerTest)

#include "SoundPlayerTest.moc"
