/*
 * Runs one-minute countdowns to their alarm on a fake clock and checks the program while the
 * notice is up. The tick that raises the alarm does not return until the notice closes, so
 * alarmWithTheNoticeUp queues its checks on a timer beforehand and they run from inside that wait.
 * Most tests pass it a lambda with their own checks. After init the main window is hidden, and
 * tests that need it on screen call Options1Click.
 */
#include "MessageBoxWatcher.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// The notice of an alarm: its look, its modal display, and what stays usable meanwhile.
class NoticeTest : public QObject {
    Q_OBJECT

    FakeClock clock;
    // Declared after the clock it reads, so it is destroyed first.
    std::unique_ptr<Program> program;
    ui::TTea* window = nullptr;
    ui::TEsTime* notice = nullptr;

    // The parent matters: both windows have a component named SpeedButton1.
    template <typename T = QWidget> T* in(QWidget* parent, const char* name)
    {
        return parent->findChild<T*>(name);
    }
    // Through the window system, where windows blocked by a modal one take no input.
    void clickStartAsTheDesktopDelivers()
    {
        QWidget* start = in(window, "STB");
        // The click goes to the native window, which expects window coordinates, not those of the
        // button.
        const QPoint centre = start->mapTo(window, start->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
    }
    QToolButton* closeButton() { return in<QToolButton>(notice, "SpeedButton1"); }

    // Starts a one-minute countdown at 10:00:00 and lets the clock reach its end while
    // `meanwhile` runs with the notice up; the notice is closed afterwards.
    void alarmWithTheNoticeUp(const std::function<void()>& meanwhile)
    {
        clock.set(10, 0, 0);
        window->STBClick();
        // Has to be queued before the tick below, which blocks while the notice is up.
        QTimer::singleShot(50, notice, [this, meanwhile] {
            QVERIFY(notice->isVisible());
            // A failed check leaves only this inner function, so the closing click still follows.
            meanwhile();
            closeButton()->click();
        });
        // Exactly 60 seconds after the start, the length of the one-minute choice that is checked
        // by default.
        clock.set(10, 1, 0);
        window->Timer1Timer();
        QVERIFY(!notice->isVisible());
    }

private slots:
    void init()
    {
        clock = FakeClock();
        program = std::make_unique<Program>(testEnvironment(clock.clock()));
        window = &program->window();
        notice = &program->notice();
        window->show();
        window->Timer1Timer(); // the first tick hides the window: it starts in the tray
    }
    void cleanup() { program.reset(); }

    void noticeLooksAsDesigned()
    {
        QVERIFY(notice->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(notice->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(notice->size(), QSize(526, 121));
        QCOMPARE(notice->windowTitle(), QStringLiteral("Die Zeit ist abgelaufen"));
        QCOMPARE(notice->palette().color(QPalette::Window), QColor(0, 128, 170));
        struct Label {
            const char* name;
            QRect geometry;
            QColor colour;
        };
        // The shadow has the same size and text, moved two pixels right and down: (42, 26) against
        // (40, 24).
        for (const Label& expected : {Label{"Label2", {42, 26, 464, 54}, QColor(128, 0, 0)},
                                      Label{"Label1", {40, 24, 464, 54}, QColor(0, 255, 0)}}) {
            auto* label = in<QLabel>(notice, expected.name);
            QCOMPARE(label->text(), QStringLiteral("Es ist Fertig!!!"));
            QCOMPARE(label->geometry(), expected.geometry);
            QCOMPARE(label->palette().color(QPalette::WindowText), expected.colour);
            QCOMPARE(label->font().family(), QStringLiteral("Courier New"));
            QVERIFY(label->font().bold());
            // A filled background would let the upper label hide the shadow.
            QVERIFY(!label->autoFillBackground());
        }
        // The maroon shadow lies behind the lime text.
        QVERIFY(notice->children().indexOf(in(notice, "Label2")) <
                notice->children().indexOf(in(notice, "Label1")));
        QCOMPARE(closeButton()->text(), QStringLiteral("Schliessen"));
        QCOMPARE(closeButton()->geometry(), QRect(120, 88, 273, 25));
        QCOMPARE(closeButton()->focusPolicy(), Qt::NoFocus);
        QVERIFY(notice->isHidden());
    }

    void alarmShowsTheNoticeCentredUntilItIsClosed()
    {
        QPoint shownAt;
        alarmWithTheNoticeUp([&] {
            shownAt = notice->pos();
            QVERIFY(!program->countdown().state().Running); // idle again before the notice
            const QRect screen = notice->screen()->geometry();
            QVERIFY(qAbs(notice->geometry().center().x() - screen.center().x()) <= 1);
            QVERIFY(qAbs(notice->geometry().center().y() - screen.center().y()) <= 1);
        });
        // The helper sets the clock back to 10:00:00, so the same program raises a second alarm,
        // and its notice must not have drifted.
        alarmWithTheNoticeUp([&] { QCOMPARE(notice->pos(), shownAt); });
    }

    void clockRunsWhileTheNoticeIsUp()
    {
        alarmWithTheNoticeUp([&] {
            clock.set(10, 1, 5);
            // The shorter interval makes a real timer tick arrive soon, showing that timers are
            // served during the modal wait.
            program->findChild<QTimer*>("Timer1")->start(10);
            QTRY_COMPARE(in<QLabel>(window, "TimeS")->text(), QStringLiteral("10:01:05"));
        });
    }

    void hiddenWindowStaysUsableWhileTheNoticeIsUp()
    {
        alarmWithTheNoticeUp([&] {
            // Here the window appears while the notice is already up; in the next test it was
            // visible before.
            window->Options1Click();
            clickStartAsTheDesktopDelivers();
            QVERIFY(program->countdown().state().Running);
        });
    }

    void visibleWindowTakesNoInputWhileTheNoticeIsUp()
    {
        window->Options1Click();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        alarmWithTheNoticeUp([&] {
            clickStartAsTheDesktopDelivers();
            QVERIFY(!program->countdown().state().Running);
        });
        // The same click now works, which proves that it hits the button and that only the notice
        // had held it back.
        clickStartAsTheDesktopDelivers();
        QVERIFY(program->countdown().state().Running);
    }

    void secondAlarmLeavesTheOneNoticeUpWithoutAnError()
    {
        MessageBoxWatcher watcher;
        alarmWithTheNoticeUp([&] {
            // The second countdown runs from 10:01:10 to 10:02:10, all within the wait of the
            // first alarm.
            clock.set(10, 1, 10);
            window->STBClick();
            clock.set(10, 2, 10);
            window->Timer1Timer(); // returns although the notice is still up
            QVERIFY(!program->countdown().state().Running);
            QVERIFY(notice->isVisible());
        });
        QVERIFY(watcher.seen().empty());
    }

    void escapeClosesTheNotice()
    {
        alarmWithTheNoticeUp([&] {
            QTest::keyClick(notice, Qt::Key_Escape);
            // Checked at once, because the helper clicks the close button right afterwards and
            // would hide the notice anyway.
            QVERIFY2(notice->isHidden(), "expected Escape alone to close the notice");
        });
    }
};

OFFSCREEN_TEST_MAIN(NoticeTest)
#include "NoticeTest.moc"
