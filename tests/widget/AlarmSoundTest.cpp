/*
 * Drives the real windows offscreen with a fake clock, a working folder with or without a sound
 * file, and a spy that counts the sounds started. Each test first calls openWindow(), then clicks
 * controls or runs a countdown to its alarm, and reads the outcome from the spy, the message boxes
 * seen or the connections to a sound server. The state of the folder and the environment has to be
 * set up before openWindow(), since the program looks at it while starting. cleanup() takes
 * everything down again after each test.
 */
#include "EnvironmentVariable.h"
#include "MessageBoxWatcher.h"
#include "SoundPlayer.h"
#include "SoundServer.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// "Play", the alarm's sound and the check for the sound file at start.
class AlarmSoundTest : public QObject {
    Q_OBJECT

    FakeClock clock;
    // Owns what the tests run on, together with program and played. The plain pointers window and
    // notice borrow from program and are invalid after cleanup() until the next openWindow().
    std::unique_ptr<WorkingFolder> folder;
    std::unique_ptr<Program> program;
    ui::TTea* window = nullptr;
    ui::TEsTime* notice = nullptr;
    std::unique_ptr<QSignalSpy> played;

    QRadioButton* withSound() { return window->findChild<QRadioButton*>("IBSOUND"); }
    QToolButton* playButton() { return window->findChild<QToolButton*>("SpeedButton2"); }
    void openWindow(WorkingFolder::Sound sound)
    {
        // The folder comes before the program, which looks for the sound file once, while it
        // starts.
        folder = std::make_unique<WorkingFolder>(sound);
        program = std::make_unique<Program>(testEnvironment(clock.clock()));
        window = &program->window();
        notice = &program->notice();
        // The spy needs the player that the window owns, so it is made last and counts from here
        // on.
        played = std::make_unique<QSignalSpy>(window->findChild<platform::SoundPlayer*>(),
                                              &platform::SoundPlayer::started);
    }
    // Runs a one-minute countdown to its alarm and closes the notice it shows.
    void runToTheAlarm()
    {
        // The clock is set before the start, as the countdown is measured from this reading.
        clock.set(9, 0, 0);
        window->STBClick();
        // Queued before the alarm, so that the notice is closed even if showing it holds up the
        // call below. With the notice as context, the timer does not fire once the notice is gone.
        QTimer::singleShot(50, notice, [this] { notice->SpeedButton1Click(); });
        clock.set(9, 1, 0);
        // Calling the handler directly lets the minute from 9:00:00 to 9:01:00 pass without
        // waiting.
        window->Timer1Timer();
    }
    static QString missingFileText()
    {
        return QStringLiteral("Es fehlt die sound.wav Datei\n     Speichern sie im selben Ordner "
                              "eine Wav Datei als Sound.wav ab.");
    }

private slots:
    void cleanup()
    {
        // The spy goes before the player it watches, and the folder goes last so that it outlasts
        // the program.
        played.reset();
        program.reset();
        folder.reset();
    }

    void withoutASoundFileOnlyTheNoticeCanBeChosen()
    {
        openWindow(WorkingFolder::WithoutSound);
        QVERIFY(!withSound()->isEnabled());
        QVERIFY(playButton()->isEnabled());
        folder->writeSound(); // the check is made once, at start
        window->STBClick();
        window->STBClick();
        QVERIFY(!withSound()->isEnabled());
    }

    void playWithoutTheFileShowsTheMissingFileMessage()
    {
        openWindow(WorkingFolder::WithoutSound);
        // The watcher has to exist before the click that brings up the box.
        MessageBoxWatcher watcher;
        playButton()->click();
        QCOMPARE(watcher.seen().size(), 1u);
        const SeenMessageBox& box = watcher.seen().front();
        QCOMPARE(box.text, missingFileText());
        QVERIFY(box.title.isEmpty());
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box.hasParent);
        QVERIFY(!box.applicationModal);
        QCOMPARE(played->count(), 0);
    }

    void playPlaysTheFileWhicheverOutputIsChosen()
    {
        openWindow(WorkingFolder::WithSound);
        QVERIFY(withSound()->isEnabled());
        for (const char* output : {"IB", "IBSOUND"}) {
            window->findChild<QRadioButton*>(output)->click();
            playButton()->click();
            // The spy is not cleared between the rounds, so the count goes from 1 to 2. Comparing
            // with a QByteArray compares the text, not the pointers.
            QTRY_COMPARE(played->count(), output == QByteArray("IB") ? 1 : 2);
            QCOMPARE(played->last().at(0).toString(), QStringLiteral("sound.wav"));
        }
    }

    void alarmSoundsOnlyWithSoundChosen_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("sounds");
        QTest::newRow("notice only") << "IB" << 0;
        QTest::newRow("with sound") << "IBSOUND" << 1;
    }
    void alarmSoundsOnlyWithSoundChosen()
    {
        QFETCH(QString, output);
        QFETCH(int, sounds);
        openWindow(WorkingFolder::WithSound);
        window->findChild<QRadioButton*>(output)->click();
        runToTheAlarm();
        // Leaves time for a late start signal, which would otherwise go unnoticed in the row that
        // expects no sound.
        QTest::qWait(50);
        QCOMPARE(played->count(), sounds);
    }

    // The sound server is met ahead of the alarm while a countdown runs with the sound chosen,
    // so that connecting does not delay the alarm's sound; otherwise not before "Play".
    void connectsAheadOfTheAlarmOnlyWithSoundChosen_data()
    {
        QTest::addColumn<QString>("beforeStart");
        QTest::addColumn<QString>("whileCounting");
        QTest::addColumn<int>("connections");
        QTest::newRow("notice only") << "IB"
                                     << "IB" << 0;
        QTest::newRow("with sound") << "IBSOUND"
                                    << "IBSOUND" << 1;
        // The choice is changed after the start, so a check made just at the start of the
        // countdown would fail this row.
        QTest::newRow("sound chosen while counting") << "IB"
                                                     << "IBSOUND" << 1;
    }
    void connectsAheadOfTheAlarmOnlyWithSoundChosen()
    {
        QFETCH(QString, beforeStart);
        QFETCH(QString, whileCounting);
        QFETCH(int, connections);
        SoundServer server;
        server.start();
        // A failed check inside start() returns from that helper alone, so the test has to stop
        // itself.
        if (QTest::currentTestFailed())
            return;
        openWindow(WorkingFolder::WithSound);
        window->findChild<QRadioButton*>(beforeStart)->click();
        QTest::qWait(200);                 // a connection would be made within this
        QCOMPARE(server.connections(), 0); // chosen, but nothing counts down
        clock.set(9, 0, 0);
        window->STBClick();
        window->findChild<QRadioButton*>(whileCounting)->click();
        // A connection can be polled for, but its absence cannot: a retrying comparison with 0
        // would pass at once, so that case waits a fixed time.
        if (connections > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(server.connections(), connections, 5000);
        } else {
            QTest::qWait(200);
            QCOMPARE(server.connections(), 0);
        }
        // Connecting ahead must not open a stream or play anything.
        QCOMPARE(server.streams(), 0);
        QCOMPARE(played->count(), 0);
        playButton()->click();
        QTRY_COMPARE(played->count(), 1);
        // The total is 1 in all rows: "notice only" connects for the first time here, while the
        // other two keep using the connection they have.
        QTRY_COMPARE_WITH_TIMEOUT(server.connections(), 1, 5000);
    }

    void fileRemovedBeforeTheAlarmIsReportedBeforeTheNotice()
    {
        openWindow(WorkingFolder::WithSound);
        withSound()->click();
        // Removed after the start, so the choice of sound is still enabled and the alarm itself
        // has to find the file missing.
        folder->removeSound();
        MessageBoxWatcher watcher;
        // Starts as true, so the test also fails if the callback never runs.
        bool noticeWasUp = true;
        watcher.whileShown([&](QMessageBox&) { noticeWasUp = notice->isVisible(); });
        runToTheAlarm();
        QCOMPARE(watcher.seen().size(), 1u);
        QCOMPARE(watcher.seen().front().text, missingFileText());
        QVERIFY(!noticeWasUp);
        QCOMPARE(played->count(), 0);
    }

    void soundCheckIsSkippedAfterAnAutostartEntryOfAnotherKind()
    {
        const QTemporaryDir configuration;
        MessageBoxWatcher watcher;
        {
            const EnvironmentVariable configDirs("XDG_CONFIG_DIRS",
                                                 configuration.path().toStdString());
            // A folder bearing the name of the autostart entry makes reading the entry fail during
            // start-up.
            QVERIFY(QDir().mkpath(configuration.filePath("autostart/Steepora 1.0.desktop")));
            openWindow(WorkingFolder::WithoutSound);
        }
        QCOMPARE(watcher.seen().size(), 1u);
        // There is no sound file, so the check would have disabled this button had it run.
        QVERIFY(withSound()->isEnabled()); // the rest of the start-up handler was skipped
    }
};

OFFSCREEN_TEST_MAIN(AlarmSoundTest)
#include "AlarmSoundTest.moc"
