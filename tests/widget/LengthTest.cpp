/*
 * Drives the program through its window and its tray menu and checks that both sides agree on the
 * chosen length. Each test starts from a newly built program on a fake clock, finds controls and
 * menu entries by object name, clicks, types or triggers them, and then reads the countdown's
 * state next to what the window and the menu show. The tests also cover typed and pasted lengths
 * outside the range, where the focus goes, what is locked while counting, and the German texts
 * that Qt itself supplies.
 */
#include "MessageBoxWatcher.h"
#include "TestEnvironment.h"
#include "Unit1.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>

// Choosing the countdown's length in the window and in the tray menu, kept in step.
class LengthTest : public QObject {
    Q_OBJECT

    FakeClock clock;
    // Made once with the test object and shared by all its tests. It is declared before the
    // program, so it is also destroyed after it.
    WorkingFolder folder; // with a sound file: every choice of output is open
    std::unique_ptr<Program> program;
    // Borrowed from the program: valid from init() until cleanup() destroys its owner.
    ui::TTea* window = nullptr;

    // Gives null unless a descendant has both this name and this type, and the callers use the
    // result unchecked, so a renamed control has to be renamed here too.
    template <typename T = QWidget> T* component(const QString& name)
    {
        return window->findChild<T*>(name);
    }
    // Finds the action among the menu's child objects, so an entry can be triggered or examined
    // without opening the menu.
    QAction* menuItem(const QString& name)
    {
        return program->tray().menu().findChild<QAction*>(name);
    }
    QSpinBox* lengthBox() { return component<QSpinBox>("LT"); }
    // Joins the names of all checked presets, so comparing with one name also proves the others
    // unchecked: two checked entries would give "NM2,NM4", none gives an empty string.
    QString checkedMenuItems()
    {
        QStringList checked;
        for (const char* name : {"NM1", "NM2", "NM3", "NM4", "NM5"})
            if (menuItem(name)->isChecked())
                checked << name;
        return checked.join(',');
    }
    // Sends real key events, so the box's own input checks apply, which setValue() would bypass.
    // The Backspace empties the box even when there are no keys to type. The box must be on show
    // to take the focus, so callers click RB6 first.
    void typeIntoLengthBox(const QString& keys)
    {
        lengthBox()->setFocus();
        lengthBox()->selectAll();
        QTest::keyClick(lengthBox(), Qt::Key_Backspace);
        QTest::keyClicks(lengthBox(), keys);
    }

private slots:
    // The clock is renewed before the program is built on it, so a time set by one test does not
    // reach the next. The focus tests need the active window, as QApplication::focusWidget() is
    // null without one.
    void init()
    {
        clock = FakeClock();
        program = std::make_unique<Program>(testEnvironment(clock.clock()));
        window = &program->window();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // Destroys the old program before the next init() builds another; the assignment there would
    // otherwise construct the new one while the old still lives.
    void cleanup() { program.reset(); }

    // Row n stands for both RBn and NMn: row 4, for instance, pairs RB4 and NM4 with minutes[3],
    // which is 8.
    void presets_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("minutes");
        const int minutes[] = {1, 3, 5, 8, 15};
        for (int row = 1; row <= 5; ++row)
            QTest::addRow("row %d", row) << row << minutes[row - 1];
    }
    void presets()
    {
        QFETCH(int, row);
        QFETCH(int, minutes);
        const QString button = QStringLiteral("RB%1").arg(row);
        const QString item = QStringLiteral("NM%1").arg(row);

        // Chosen once, wherever it is chosen.
        QSignalSpy chosen(&program->countdown(), &countdown::Countdown::presetChosen);
        // Leaving the presets first makes the next click a real change in every row, also for a
        // preset that is already checked at the start.
        component<QRadioButton>("RB6")->click();
        component<QRadioButton>(button)->click();
        QCOMPARE(chosen.count(), 2); // "Sonstige", then the preset
        QCOMPARE(program->countdown().state().Minutes, minutes);
        QVERIFY(lengthBox()->isHidden());
        QCOMPARE(checkedMenuItems(), item);

        // The same choice again, now from the menu. The spy is cleared after the click on RB6, so
        // the count covers the menu entry alone; 2 would mean that the entry and the radio button
        // it checks had both reported the choice.
        component<QRadioButton>("RB6")->click();
        chosen.clear();
        menuItem(item)->trigger();
        QCOMPARE(chosen.count(), 1);
        QVERIFY(component<QRadioButton>(button)->isChecked());
        QVERIFY(!component<QRadioButton>("RB6")->isChecked());
        QCOMPARE(program->countdown().state().Minutes, minutes);
        QVERIFY(lengthBox()->isHidden());
        QCOMPARE(checkedMenuItems(), item);
    }

    // A screen reader's action on a preset counts as its click.
    // Qt's own entries of the length box's context menu are German too, whatever the locale,
    // though the program loads Qt's texts only when one is first shown.
    void lengthBoxContextMenuSpeaksGerman()
    {
        // With an English default locale, German entries cannot come from the locale of the
        // machine running the test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qDeleteAll(qApp->findChildren<QTranslator*>()); // as at start: none loaded
        QStringList entries;
        // Queued before the menu opens, because the entries are read as soon as sendEvent()
        // returns: the menu has to be read and closed while that call is still running its event
        // loop.
        QTimer::singleShot(0, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                // Strips the mnemonic mark and the shortcut after the tab, so "&Copy\tCtrl+C"
                // would become "Copy".
                for (const QAction* action : menu->actions())
                    if (!action->isSeparator())
                        entries << action->text().remove(u'&').section(u'\t', 0, 0);
                menu->close();
            }
        });
        // The event goes to the line edit inside the spin box, where a user's own request for the
        // menu would arrive.
        auto* edit = lengthBox()->findChild<QLineEdit*>();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4),
                                edit->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(edit, &event);
        QVERIFY2(entries.contains("Kopieren") && entries.contains("Einfügen"),
                 qPrintable(entries.join(", ")));
    }

    // So are the names of the controls' actions that an assistive technology reads.
    void assistiveTechnologyHearsGermanActionNames()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        qDeleteAll(qApp->findChildren<QTranslator*>());
        QAccessible::setActive(true);
        QAccessibleInterface* start = QAccessible::queryAccessibleInterface(component("STB"));
        const QString name = start->actionInterface()->localizedActionName(
            QAccessibleActionInterface::pressAction());
        // Switched off before the comparison, since a failing QCOMPARE leaves the function at once
        // and would carry the active state into later tests.
        QAccessible::setActive(false);
        QCOMPARE(name, QStringLiteral("Drücken"));
    }

    // Chooses each preset through the accessibility interface instead of a click and expects the
    // same result in the countdown, the window and the menu.
    void presetsByTheirAccessibleAction()
    {
        for (int row = 1; row <= 5; ++row) {
            component<QRadioButton>("RB6")->click();
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(
                component<QRadioButton>(QStringLiteral("RB%1").arg(row)));
            QAccessibleActionInterface* actions = button->actionInterface();
            QVERIFY(actions);
            // Uses whichever action the button offers, toggle before press, so the test does not
            // depend on how Qt names a radio button's action.
            const QStringList names = actions->actionNames();
            actions->doAction(names.contains(QAccessibleActionInterface::toggleAction())
                                  ? QAccessibleActionInterface::toggleAction()
                                  : QAccessibleActionInterface::pressAction());
            QVERIFY(component<QRadioButton>(QStringLiteral("RB%1").arg(row))->isChecked());
            // The outer parentheses keep the macro from splitting its arguments at the commas of
            // the list. Row 3 reads index 2, which is 5 minutes.
            QCOMPARE(program->countdown().state().Minutes, (std::array{1, 3, 5, 8, 15}[row - 1]));
            QVERIFY(lengthBox()->isHidden());
            QCOMPARE(checkedMenuItems(), QStringLiteral("NM%1").arg(row));
        }
    }

    // A checkable action by itself flips its mark on every trigger, so a second choice of the same
    // entry could clear it; the mark and the 3 minutes must stay.
    void menuItemChosenTwiceStaysChecked()
    {
        menuItem("NM2")->trigger();
        menuItem("NM2")->trigger();
        QCOMPARE(checkedMenuItems(), QStringLiteral("NM2"));
        QCOMPARE(program->countdown().state().Minutes, 3);
    }

    // The box keeps its 50 while a preset is chosen, yet choosing RB6 again counts 16 until the
    // box is changed. The step then starts from the number shown: 50 becomes 51, not 17.
    void otherLengthStartsAtSixteenWhateverTheBoxShows()
    {
        component<QRadioButton>("RB6")->click();
        lengthBox()->setValue(50);
        component<QRadioButton>("RB2")->click();
        component<QRadioButton>("RB6")->click();
        QVERIFY(!lengthBox()->isHidden());
        QCOMPARE(lengthBox()->value(), 50);
        QCOMPARE(program->countdown().state().Minutes, 16);
        QCOMPARE(checkedMenuItems(), QString());
        lengthBox()->stepUp();
        QCOMPARE(program->countdown().state().Minutes, 51);
    }

    // An empty box counts as the minimum of 1, and letters end the same way. For "-5" just the
    // digit takes effect, and numbers above the range end at 120.
    void typedLengths_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("shownAfterwards");
        QTest::newRow("a number") << "42" << 42 << "42";
        QTest::newRow("nothing") << "" << 1 << "1";
        QTest::newRow("letters") << "abc" << 1 << "1";
        QTest::newRow("above the range") << "500" << 120 << "120";
        // Too large even for a 64-bit integer, so it must not fall back to the minimum as
        // unreadable text would.
        QTest::newRow("far above the range") << "99999999999999999999" << 120 << "120";
        QTest::newRow("negative") << "-5" << 5 << "5";
        QTest::newRow("zero") << "0" << 1 << "1";
        QTest::newRow("spaces around") << " 7 " << 7 << "7";
    }
    // The minutes are compared before and after the box loses the focus: settling the text may
    // change what is shown but not the length already counted.
    void typedLengths()
    {
        QFETCH(QString, typed);
        QFETCH(int, minutes);
        QFETCH(QString, shownAfterwards);
        component<QRadioButton>("RB6")->click();
        typeIntoLengthBox(typed);
        QCOMPARE(program->countdown().state().Minutes, minutes);
        component<QCheckBox>("CB")->setFocus(); // the box settles its text when it loses focus
        QCOMPARE(lengthBox()->text(), shownAfterwards);
        QCOMPARE(program->countdown().state().Minutes, minutes);
    }

    // The text stands as typed while the box has the focus; the length it counts is already
    // brought into the range, and the box shows it once the start takes the focus away.
    void startWithALengthTypedAboveTheRangeCountsTheMost()
    {
        component<QRadioButton>("RB6")->click();
        typeIntoLengthBox("500");
        QCOMPARE(lengthBox()->text(), QStringLiteral("500"));
        QCOMPARE(program->countdown().state().Minutes, 120);
        // Set before the start, as the end time is reckoned from it: 10:00:00 plus 120 minutes is
        // 12:00:00, while the 500 minutes typed would end at 18:20:00.
        clock.set(10, 0, 0);
        component<QToolButton>("STB")->click();
        window->Timer1Timer();
        window->Options1Click();
        QCOMPARE(program->countdown().state().Minutes, 120);
        QCOMPARE(component<QLabel>("ETIME")->text(), QStringLiteral("12:00:00"));
        QCOMPARE(lengthBox()->text(), QStringLiteral("120"));
    }

    // insert() replaces the selected text in one edit, as a paste does, so no single keystroke can
    // be refused on the way.
    void pastedLengthAboveTheRangeCountsTheMost()
    {
        component<QRadioButton>("RB6")->click();
        lengthBox()->setFocus();
        lengthBox()->selectAll();
        lengthBox()->findChild<QLineEdit*>()->insert(QStringLiteral("500"));
        QCOMPARE(program->countdown().state().Minutes, 120);
        component<QCheckBox>("CB")->setFocus();
        QCOMPARE(lengthBox()->text(), QStringLiteral("120"));
        // At the maximum a step up changes nothing and a step down gives 119, which shows that the
        // box steps from 120 and not from the pasted 500.
        QTest::keyClick(lengthBox(), Qt::Key_Up);
        QCOMPARE(lengthBox()->value(), 120);
        QTest::keyClick(lengthBox(), Qt::Key_Down);
        QCOMPARE(program->countdown().state().Minutes, 119);
    }

    void presetFromTheMenuWhileTheWindowIsHidden()
    {
        MessageBoxWatcher watcher;
        window->Mini();
        menuItem("NM4")->trigger();
        // Lets queued events and short timers run, so that a message box opened with a delay is
        // noticed too.
        QTest::qWait(30);
        QVERIFY(watcher.seen().empty());
        QCOMPARE(program->countdown().state().Minutes, 8);
        QVERIFY(component<QRadioButton>("RB4")->isChecked());
        QCOMPARE(checkedMenuItems(), QStringLiteral("NM4"));
    }

    // A preset from the menu while the window has the focus gives it to the autostart box,
    // wherever it was; the length box, losing it, settles its text.
    void presetFromTheMenuMovesTheFocusToTheCheckBox_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::newRow("the length box, a length typed above the range") << "LT";
        QTest::newRow("an output choice") << "IB";
        QTest::newRow("the other output choice") << "IBSOUND";
    }
    void presetFromTheMenuMovesTheFocusToTheCheckBox()
    {
        QFETCH(QString, focused);
        component<QRadioButton>("RB6")->click();
        // Typed in every row: where an output choice gets the focus next, the box settles at that
        // point; in the first row it settles when the menu entry moves the focus.
        typeIntoLengthBox("500");
        component(focused)->setFocus();
        // Makes sure the focus really starts elsewhere; otherwise the check after the trigger
        // could pass without any move.
        QCOMPARE(QApplication::focusWidget(), component(focused));
        menuItem("NM3")->trigger();
        QCOMPARE(QApplication::focusWidget(), component("CB"));
        QCOMPARE(program->countdown().state().Minutes, 5);
        QCOMPARE(lengthBox()->text(), QStringLiteral("120"));
    }

    void countingLocksTheLengthOnly()
    {
        component<QRadioButton>("RB6")->click();
        const QStringList locked = {"RB1", "RB2", "RB3", "RB4", "RB5", "RB6", "LT"};
        const QStringList lockedItems = {"NM1", "NM2", "NM3", "NM4", "NM5"};
        const QStringList free = {"IB", "IBSOUND", "STB", "SpeedButton1", "SpeedButton2", "CB"};
        const QStringList freeItems = {"Options1", "NMS", "Beenden1"};
        // The first click on STB starts the countdown and the second stops it. Locked controls
        // must be enabled exactly when it is not running, so the second round proves that they are
        // released again.
        for (const bool running : {true, false}) {
            component<QToolButton>("STB")->click();
            QCOMPARE(program->countdown().state().Running, running);
            for (const QString& name : locked)
                QVERIFY2(component(name)->isEnabled() != running, qPrintable(name));
            for (const QString& name : lockedItems)
                QVERIFY2(menuItem(name)->isEnabled() != running, qPrintable(name));
            for (const QString& name : free)
                QVERIFY2(component(name)->isEnabled(), qPrintable(name));
            for (const QString& name : freeItems)
                QVERIFY2(menuItem(name)->isEnabled(), qPrintable(name));
        }
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output is included here; the
// program would not link without its meta-object code.
OFFSCREEN_TEST_MAIN(LengthTest)
#include "LengthTest.moc"
