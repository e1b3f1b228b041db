/*
 * Checks on a shown main window that it can be hidden, shown again and dragged by its passive
 * parts, that its controls do not drag it, and that its buttons and web address respond to clicks.
 * init() builds a new program and waits until its window is exposed, and cleanup() destroys it.
 * Most tests are driven by data rows that name a component and a point in that component's own
 * coordinates. Drags are made of hand-built mouse events, while clicks go through QTest.
 */
#include "MessageBoxWatcher.h"
#include "TestEnvironment.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

// Receives the addresses the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // In the order of arrival, so a test can also see that an address was opened twice or not at
    // all.
    QList<QUrl> opened;

public slots:
    // Called by name through Qt's meta-object system, so it has to stay a slot taking one QUrl.
    void open(const QUrl& url) { opened << url; }
};

// Hiding, showing and dragging the main window, and its web address.
class WindowCommandsTest : public QObject {
    Q_OBJECT

    WorkingFolder folder; // with a sound file: "Mit Akustik (*.wav)" can be chosen
    std::unique_ptr<Program> program;
    // Owned by program and valid only until cleanup() resets it.
    ui::TTea* window = nullptr;

    QWidget* component(const char* name) { return window->findChild<QWidget*>(name); }

    // Presses at `local` in `target`, moves the mouse by `offset` and releases it, as the
    // offscreen platform delivers it: the window manager cannot move windows there.
    void drag(QWidget* target, QPoint local, QPoint offset)
    {
        // The path is kept in global coordinates, because the window moves under the pointer and
        // local positions shift with it.
        const QPoint start = target->mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, local, start, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        // The press may have made a widget grab the mouse. Moves and release then go to that
        // widget, as real events would, and otherwise to the pressed one.
        QWidget* receiver = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : target;
        for (int step = 1; step <= 4; ++step) {
            // Four equal steps: an offset of (60, 40) gives (15, 10), (30, 20), (45, 30) and (60,
            // 40) from the start.
            const QPoint global = start + offset * step / 4;
            // Mapped anew in each step, since the previous move may have shifted the receiver.
            const QPoint inReceiver = receiver->mapFromGlobal(global);
            QMouseEvent move(QEvent::MouseMove, inReceiver, inReceiver, global, Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(receiver, &move);
        }
        const QPoint end = start + offset;
        const QPoint inReceiver = receiver->mapFromGlobal(end);
        QMouseEvent release(QEvent::MouseButtonRelease, inReceiver, inReceiver, end, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &release);
    }

    QList<QUrl> addressesOpenedByClickingTheWebAddress(Qt::MouseButton button)
    {
        UrlRecorder recorder;
        // Takes over https addresses for the whole process, so the click reaches the recorder and
        // no browser starts.
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        QTest::mouseClick(component("Image2"), button, {}, {100, 20});
        // The recorder is a local object, so the handler must be removed before it goes out of
        // scope.
        QDesktopServices::unsetUrlHandler("https");
        return recorder.opened;
    }

private slots:
    void init()
    {
        program = std::make_unique<Program>(testEnvironment());
        window = &program->window();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup() { program.reset(); }

    void hideAndShowKeepThePosition()
    {
        window->move(100, 120);
        window->Mini();
        QVERIFY(!window->isVisible());
        window->Options1Click();
        QVERIFY(window->isVisible());
        QCOMPARE(window->pos(), QPoint(100, 120));
    }

    void draggingByAHandleMovesTheWindow_data()
    {
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QPoint>("pressAt");
        // Each point has to lie on a spot of the handle that no other component covers; the test
        // checks this before it drags.
        QTest::newRow("clock panel") << "Panel1" << QPoint(2, 30);
        QTest::newRow("clock digits") << "TimeS" << QPoint(1, 1);
        QTest::newRow("length group frame") << "GroupBox1" << QPoint(4, 186);
        QTest::newRow("output group frame") << "GroupBox2" << QPoint(230, 8);
        QTest::newRow("background") << "Image1" << QPoint(300, 290);
    }
    void draggingByAHandleMovesTheWindow()
    {
        QFETCH(QString, handle);
        QFETCH(QPoint, pressAt);
        if (handle == "TimeS") {
            window->Timer1Timer(); // gives the label its text and size, and hides the window
            window->Options1Click();
        }
        window->move(100, 100);
        QWidget* target = component(handle.toLatin1().constData());
        // drag() sends its events straight to the target without a hit test, so this makes sure
        // that a real press at this point would land there too.
        QCOMPARE(window->childAt(target->mapTo(window, pressAt)), target);
        drag(target, pressAt, {60, 40});
        // The window follows the pointer by the full offset: 100 + 60 and 100 + 40.
        QCOMPARE(window->pos(), QPoint(160, 140));
        // A second drag, on a radio button, would move the window if the first one had not ended
        // with its release.
        drag(component("RB1"), {5, 5}, {10, 10}); // released: later moves leave it
        QCOMPARE(window->pos(), QPoint(160, 140));
    }

    void pressingAControlDoesNotDrag_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QPoint>("pressAt");
        QTest::newRow("radio button") << "RB3" << QPoint(5, 8);
        QTest::newRow("radio button's empty end") << "RB3" << QPoint(110, 8);
        QTest::newRow("check box") << "CB" << QPoint(5, 8);
        QTest::newRow("check box's empty end") << "CB" << QPoint(245, 8);
        QTest::newRow("sound choice's empty end") << "IBSOUND" << QPoint(110, 14);
        QTest::newRow("end-time panel") << "ENDP" << QPoint(5, 5);
        QTest::newRow("start button") << "STB" << QPoint(20, 10);
        QTest::newRow("web address") << "Image2" << QPoint(100, 20);
    }
    void pressingAControlDoesNotDrag()
    {
        QFETCH(QString, control);
        QFETCH(QPoint, pressAt);
        QWidget* target = component(control.toLatin1().constData());
        // Makes the control visible whatever its state after the start, so that the press is made
        // on a shown component.
        target->show();
        window->move(100, 100);
        drag(target, pressAt, {60, 40});
        // The same offset moves the window to (160, 140) when a handle is dragged; here it must
        // not move at all.
        QCOMPARE(window->pos(), QPoint(100, 100));
    }

    // Like the classic controls, a radio button and the check box are clicked anywhere on
    // their designed rectangle, also beside their short captions.
    void buttonsAreClickedAnywhereOnTheirRectangle_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QPoint>("clickAt");
        // Three places on a control's designed rectangle: its top left corner, a place right of
        // its caption, its bottom right corner.
        const auto addPlaces = [](const char* name, int besideCaption, int right) {
            QTest::addRow("%s top left", name) << name << QPoint(0, 0);
            QTest::addRow("%s beside the caption", name) << name << QPoint(besideCaption, 8);
            QTest::addRow("%s bottom right", name) << name << QPoint(right, 16);
        };
        // Every name gives three rows, for example RB1 at (0, 0), (100, 8) and (112, 16). CB is
        // wider and gets its own distances below.
        for (const char* name : {"RB1", "RB2", "RB3", "RB4", "RB5", "RB6", "IB", "IBSOUND"})
            addPlaces(name, 100, 112);
        addPlaces("CB", 246, 248);
    }
    void buttonsAreClickedAnywhereOnTheirRectangle()
    {
        QFETCH(QString, control);
        QFETCH(QPoint, clickAt);
        QVERIFY(QTest::qWaitForWindowActive(window));
        MessageBoxWatcher watcher(QMessageBox::No); // the check box's question
        auto* button = qobject_cast<QAbstractButton*>(component(control.toLatin1().constData()));
        if (auto* radio = qobject_cast<QRadioButton*>(button)) {
            // A click leaves a checked radio button checked, so the test would pass even if the
            // click missed. Checking another button of the group first unchecks this one.
            if (radio->isChecked()) // choose another one of its group first
                for (auto* other : radio->parentWidget()->findChildren<QRadioButton*>())
                    if (other != radio) {
                        other->setChecked(true);
                        break;
                    }
            QVERIFY(!radio->isChecked());
        }
        // The point must belong to the button itself and not to a neighbour or the background,
        // even beside its caption.
        QCOMPARE(window->childAt(button->mapTo(window, clickAt)), button);
        QTest::mouseClick(button, Qt::LeftButton, {}, clickAt);
        if (qobject_cast<QRadioButton*>(button)) {
            QVERIFY(button->isChecked());
        } else {
            // One question only: answering No unchecks the box, and the handler that runs again
            // for this takes the branch that removes the entry without asking.
            QCOMPARE(watcher.seen().size(), 1u);
            QCOMPARE(watcher.seen().front().title, QStringLiteral("AutoStart"));
        }
    }

    void webAddressOpensWithHttps()
    {
        // The whole list is compared, so one click must open exactly one address.
        QCOMPARE(addressesOpenedByClickingTheWebAddress(Qt::LeftButton),
                 QList<QUrl>{QUrl("https://www.steepora.example")});
    }

    void rightClickOnTheAddressOpensNothing()
    {
        QVERIFY(addressesOpenedByClickingTheWebAddress(Qt::RightButton).isEmpty());
    }
};

// The class has Q_OBJECT in a source file, so the moc output is included below, after the class is
// complete.
OFFSCREEN_TEST_MAIN(WindowCommandsTest)
#include "WindowCommandsTest.moc"
