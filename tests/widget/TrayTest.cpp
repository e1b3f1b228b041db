/*
 * Builds a complete program for each test, works it through the tray menu, the window's own
 * handlers and a process signal, and then checks the icon, the menu texts, the countdown state and
 * the window's visibility. init() supplies a new fake clock and a program with its window shown,
 * and cleanup() destroys that program again. Ticks are mostly made by calling Timer1Timer()
 * directly, so a test decides when time passes. The tests about ending run a real message loop and
 * judge it by its exit status.
 */
#include "Error.h"
#include "MessageBoxWatcher.h"
#include "TestEnvironment.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <csignal>

// The tray icon and its menu, the start in the tray, and the ways the program ends.
class TrayTest : public QObject {
    Q_OBJECT

    FakeClock clock;
    std::unique_ptr<Program> program;
    // Borrowed from program: it dangles once program is reset or replaced, so each test that
    // builds another program fetches it again before use.
    ui::TTea* window = nullptr;

    // Looks an item up by object name, since the shown text can change (NMS reads Start or Stop).
    // An unknown name gives null.
    QAction* item(const char* name) { return program->tray().menu().findChild<QAction*>(name); }
    QSystemTrayIcon* trayIcon() { return &program->tray().icon(); }

    // Whether the tray shows the green cup (counting) rather than the red one (idle).
    bool trayCupIsGreen()
    {
        const QImage image = trayIcon()->icon().pixmap(16, 16).toImage();
        int green = 0;
        int red = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 128)
                    continue;
                // A pixel counts only when one channel leads by more than 60: green 200 over red
                // 100 counts as green, green 200 over red 150 counts for neither. Greys and
                // blended edges thus stay out of the vote.
                green += pixel.green() > pixel.red() + 60;
                red += pixel.red() > pixel.green() + 60;
            }
        // With fewer than 20 clearly coloured pixels the comparison below would mean nothing, so a
        // blank icon aborts the run instead of passing as red.
        if (green + red < 20)
            qFatal("the tray icon shows no cup");
        return green > red;
    }

    // Runs the program's message loop until something ends it, as the entry does.
    int runUntilTheProgramEnds(const std::function<void()>& meanwhile)
    {
        // The zero timer fires only once the loop is running; an exit requested before exec()
        // would have no effect on it.
        QTimer::singleShot(0, meanwhile);
        // The fallback for a program that does not end: after ten seconds the loop returns 99, and
        // the callers' comparison with 0 fails instead of the test hanging.
        QTimer::singleShot(10000, [] { QApplication::exit(99); });
        return QApplication::exec();
    }

private slots:
    void init()
    {
        // A new clock has its own reading, back at 12:00:00. The function passed to the program
        // shares that reading, so a later clock.set() reaches the running program.
        clock = FakeClock();
        program = std::make_unique<Program>(testEnvironment(clock.clock()));
        window = &program->window();
        new NoticeCloser(program->notice()); // the notice has tests of its own
        window->show();
    }
    void cleanup() { program.reset(); }

    void menuListsItsItemsInOrder()
    {
        auto* menu = &program->tray().menu();
        QCOMPARE(trayIcon()->contextMenu(), menu);
        QStringList shown;
        for (QAction* action : menu->actions())
            shown << action->objectName() + "=" + (action->isSeparator() ? "-" : action->text());
        QCOMPARE(shown, (QStringList{"Options1=Options", "N2=-", "NM1=1 Min", "NM2=3 Min (Ei)",
                                     "NM3=5 Min ()", "NM4=8 Min (Reis)", "NM5=15 Min", "N3=-",
                                     "NMS=Start", "N1=-", "Beenden1=Beenden"}));
        // At the start NM1 is the only checked preset; the alarm test relies on this one-minute
        // length.
        for (const char* preset : {"NM1", "NM2", "NM3", "NM4", "NM5"})
            QCOMPARE(item(preset)->isChecked(), QByteArray(preset) == "NM1");
        QVERIFY(trayIcon()->isVisible());
        QVERIFY(trayIcon()->toolTip().isEmpty());
        QVERIFY(!trayCupIsGreen());
    }

    void trayImagesAreDrawnForScreensScaledByTwo()
    {
        // Compared both idle and counting, because starting changes the icon and either image
        // needs its 32 pixel version.
        QCOMPARE(trayIcon()->icon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
        item("NMS")->trigger();
        QCOMPARE(trayIcon()->icon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}}));
    }

    void startAndStopFromTheMenu()
    {
        item("NMS")->trigger();
        QVERIFY(program->countdown().state().Running);
        QCOMPARE(item("NMS")->text(), QStringLiteral("Stop"));
        QVERIFY(trayCupIsGreen());
        item("NMS")->trigger();
        QVERIFY(!program->countdown().state().Running);
        QCOMPARE(item("NMS")->text(), QStringLiteral("Start"));
        QVERIFY(!trayCupIsGreen());
    }

    void alarmTurnsTheCupRedAgain()
    {
        clock.set(10, 0, 0);
        item("NMS")->trigger();
        // Exactly one minute after the start at 10:00:00, the length of the preset NM1, so the
        // single tick below reaches the alarm.
        clock.set(10, 1, 0);
        window->Timer1Timer();
        QVERIFY(!program->countdown().state().Running);
        QCOMPARE(item("NMS")->text(), QStringLiteral("Start"));
        QVERIFY(!trayCupIsGreen());
    }

    void optionsShowsTheHiddenWindow()
    {
        window->Mini();
        item("Options1")->trigger();
        QVERIFY(window->isVisible());
    }

    void firstTickHidesTheWindowOnce()
    {
        window->Timer1Timer();
        QVERIFY(!window->isVisible());
        // Showing the window again after the first tick must last: the two further ticks may not
        // hide it.
        window->Options1Click();
        window->Timer1Timer();
        window->Timer1Timer();
        QVERIFY(window->isVisible());
    }

    // Hiding the window would close the tray menu opened over it: the menu has the last word.
    void firstTickWaitsForAnOpenMenu()
    {
        // The first round closes the menu without a choice, so the postponed hiding happens at the
        // next tick. The second chooses Options, which cancels it, and the window stays.
        for (const bool optionsChosen : {false, true}) {
            // Each round needs a program whose first tick is still to come, so the set-up is
            // repeated by hand.
            init();
            auto* menu = &program->tray().menu();
            menu->popup(QPoint(0, 0));
            window->Timer1Timer();
            QVERIFY(window->isVisible());
            QVERIFY(menu->isVisible());
            if (optionsChosen)
                item("Options1")->trigger();
            menu->close();
            window->Timer1Timer();
            QCOMPARE(window->isVisible(), optionsChosen);
        }
    }

    void firstTickBeforeTheWindowShowsHidesNothing()
    {
        // init() has already shown its window, so a new program is needed whose window has not
        // appeared yet.
        program = std::make_unique<Program>(testEnvironment(clock.clock()));
        window = &program->window();
        window->Timer1Timer(); // as while a box of the start-up stays up
        window->show();
        window->Timer1Timer();
        QVERIFY(window->isVisible());
    }

    void closingOnlyHides()
    {
        // close() returns false when the window refuses the close event; it hides itself instead,
        // and the tray icon remains.
        QVERIFY(!window->close());
        QVERIFY(!window->isVisible());
        QVERIFY(trayIcon()->isVisible());
    }

    void quitAnsweredNoChangesNothing()
    {
        item("NMS")->trigger();
        // The watcher has to exist before the item is triggered, so that it can record the
        // question and answer it.
        MessageBoxWatcher watcher(QMessageBox::No);
        item("Beenden1")->trigger();
        QCOMPARE(watcher.seen().size(), 1u);
        const SeenMessageBox& box = watcher.seen().front();
        QCOMPARE(box.text, QStringLiteral("\nMöchten Sie wirklich Steepora 1.0 beenden?"));
        QCOMPARE(box.title, QStringLiteral("Beenden?"));
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(!box.hasParent);
        QVERIFY(!box.applicationModal);
        QVERIFY(program->countdown().state().Running);
        QVERIFY(window->isVisible());
        QVERIFY(trayIcon()->isVisible());
    }

    void quitAnsweredYesEndsTheProgramWhileTheClockRuns()
    {
        program = std::make_unique<Program>(testEnvironment(clock.clock(), Ticks::OnTheTimer));
        window = &program->window();
        window->show();
        item("NMS")->trigger(); // counting: the tick runs on with the window in the tray
        MessageBoxWatcher watcher(QMessageBox::Yes);
        watcher.answerAfter(1200);
        // Counts timeouts from here until the loop ends. The delayed answer leaves time for at
        // least two of them while the question is up.
        QSignalSpy ticks(program->findChild<QTimer*>("Timer1"), &QTimer::timeout);
        const int status = runUntilTheProgramEnds([this] { item("Beenden1")->trigger(); });
        QCOMPARE(status, 0);
        QCOMPARE(watcher.seen().size(), 1u);
        QVERIFY2(ticks.count() >= 2, "the clock stood still behind the question");
        QVERIFY(!window->isVisible());
    }

    void endOfTheSessionEndsTheProgramWithoutAQuestion()
    {
        MessageBoxWatcher watcher;
        // Unhandled, SIGTERM would kill the test process, so a status of 0 shows that the program
        // turned the signal into an orderly end of its loop.
        const int status = runUntilTheProgramEnds([] { std::raise(SIGTERM); });
        QCOMPARE(status, 0);
        QVERIFY(watcher.seen().empty());
    }

    void noNotificationAreaIsAnErrorOfTheStart()
    {
        // The program from init() goes first, so the failing one is built with no other beside it.
        program.reset();
        try {
            Program failing({clock.clock(), [] { return false; }});
            QFAIL("the window was built without a notification area");
        } catch (const platform::Error& error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Cannot Create System Shell Notification Icon"));
        }
    }
};

OFFSCREEN_TEST_MAIN(TrayTest)
#include "TrayTest.moc"
