/*
 * Compares the finished main window with fixed expectations: size, place, colours, fonts,
 * stacking, texts, start state, tab order and what a screen reader is told. Each test gets a newly
 * built and shown program, so clicks in one test do not affect the next. Controls are looked up by
 * object name, which makes these names part of what the tests hold fixed. One test looks beyond
 * the window and compares the group box frame in Qt's pixmap cache with the picture in Qt's
 * resources.
 */
#include "MessageBoxWatcher.h"
#include "StylePictures.h"
#include "TestEnvironment.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QPixmapCache>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

// The main window looks and is laid out as designed.
class MainWindowLayoutTest : public QObject {
    Q_OBJECT

    template <typename T = QWidget> T* component(const char* name)
    {
        // A name that is missing or belongs to another type ends the whole test run with the name
        // in the message, so callers may use the result without a null check.
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no component %s", name);
        return found;
    }

    // Shared by all tests of the class and declared before the program, so it outlives it.
    WorkingFolder folder; // with a sound file: every choice of output is open
    std::unique_ptr<Program> program;
    // Points into the program and is valid between init() and cleanup().
    ui::TTea* window = nullptr;

private slots:
    // Shows the window without waiting for it to become active; the test that needs the keyboard
    // focus waits for that itself.
    void init()
    {
        program = std::make_unique<Program>(testEnvironment());
        window = &program->window();
        window->show();
    }
    // Runs after a failed test as well, so the next init() never builds a second program beside
    // the first.
    void cleanup() { program.reset(); }

    // The group boxes' frame that the style finds is Qt's own picture, carried decoded, so that
    // no PNG is decoded at start: the program was built with this Qt's picture.
    void groupBoxFrameIsQtsOwnPicture()
    {
        const QString path = ui::groupBoxFramePath();
        const QFileInfo resource(path);
        if (!resource.exists())
            QSKIP("this Qt's Fusion style draws its group boxes without a picture");
        // Size and modification time tie the carried picture to one build of Qt. If the Qt in use
        // holds another picture, the test normally fails here, before any pixels are compared.
        QCOMPARE(ui::GroupBoxFrame.fileSize, resource.size());
        QCOMPARE(ui::GroupBoxFrame.fileTime, resource.lastModified().toSecsSinceEpoch());
        // Showing the window may already have filled the cache. Once it is cleared, a hit below
        // can come from cacheStylePictures() alone.
        QPixmapCache::clear();
        ui::cacheStylePictures();
        QPixmap cached;
        QVERIFY(QPixmapCache::find(ui::pixmapFileKey(path), &cached));
        QImageReader reader(path, "png");
        // Both images are converted to one format, because QImage treats images of different
        // formats as unequal even when they look the same.
        const QImage decoded = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(cached.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), decoded);
    }

    void windowIsBorderlessFixedAndCentred()
    {
        QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(window->size(), QSize(449, 300));
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(window->windowTitle(), QStringLiteral("Steepora 1.0"));
        const QRect screen = window->screen()->geometry();
        // One pixel of tolerance allows for integer rounding. On a screen 800 wide the centre is
        // 399; the window, 449 wide, has its centre at 399 with its left edge at 175 and at 400
        // with it at 176, and both pass.
        QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(window->geometry().center().y() - screen.center().y()) <= 1);
        QCOMPARE(window->palette().color(QPalette::Window), QColor(0, 128, 170));
        QVERIFY(window->autoFillBackground());
    }

    // Positions are relative to the parent named in the row: RB1 at (16, 24) in GroupBox1, itself
    // at (16, 88), lies at (32, 112) in the window.
    void componentsSitWhereDesigned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        // Builds one row and names it after the control. The text is left out for controls that
        // are neither buttons nor group boxes, and then an empty one is expected.
        const auto row = [](const char* name, const char* cls, const char* parent, QRect r,
                            const char* text = "") {
            QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(cls)
                                << QString::fromLatin1(parent) << r << QString::fromUtf8(text);
        };
        // One pixel wider than the window, which is 449 wide, so the last column of the picture is
        // cut off.
        row("Image1", "QLabel", "Tea", {0, 0, 450, 300});
        row("SpeedButton1", "QToolButton", "Tea", {192, 256, 241, 22}, "Minimieren");
        row("Image2", "QLabel", "Tea", {152, 4, 289, 41});
        row("STB", "QToolButton", "Tea", {192, 216, 241, 33}, "Start");
        row("Panel1", "QFrame", "Tea", {8, 8, 129, 35});
        row("GroupBox1", "QGroupBox", "Tea", {16, 88, 169, 193}, "Laufzeit");
        row("RB1", "ui::WholeAreaRadioButton", "GroupBox1", {16, 24, 113, 17}, "1 Min");
        row("RB2", "ui::WholeAreaRadioButton", "GroupBox1", {16, 48, 113, 17}, "3 Min (Ei)");
        row("RB3", "ui::WholeAreaRadioButton", "GroupBox1", {16, 72, 113, 17}, "5 Min");
        row("RB4", "ui::WholeAreaRadioButton", "GroupBox1", {16, 96, 113, 17}, "8 Min (Reis)");
        row("RB5", "ui::WholeAreaRadioButton", "GroupBox1", {16, 120, 113, 17}, "15 Min");
        row("RB6", "ui::WholeAreaRadioButton", "GroupBox1", {16, 144, 113, 17}, "Sonstige");
        // RB6 covers the rows 144 to 160 and the box begins at 160, so the two share one row of
        // pixels.
        row("LT", "ui::TCSpinEdit", "GroupBox1", {32, 160, 113, 22});
        row("CB", "ui::WholeAreaCheckBox", "Tea", {192, 184, 249, 17},
            "Bei jedem Windowsstart Steepora 1.0 mitstarten");
        row("GroupBox2", "QGroupBox", "Tea", {192, 88, 241, 81}, "Ausgabe");
        row("SpeedButton2", "QToolButton", "GroupBox2", {136, 48, 89, 22}, "Play");
        row("IB", "ui::WholeAreaRadioButton", "GroupBox2", {16, 24, 113, 17},
            "nur Visual (Infobox)");
        row("IBSOUND", "ui::WholeAreaRadioButton", "GroupBox2", {16, 48, 113, 17},
            "Mit Akustik (*.wav)");
        row("ENDP", "QFrame", "Tea", {8, 48, 129, 35});
    }
    void componentsSitWhereDesigned()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QWidget* widget = component(name.toLatin1().constData());
        // The class name comes from the meta-object and includes the namespace, so a plain
        // QRadioButton in place of the program's own class would fail.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        QCOMPARE(widget->parentWidget()->objectName(), parentName);
        QCOMPARE(widget->geometry(), geometry);
        // Stays empty for anything but a button or a group box, which matches the rows without a
        // text; the content of a label is therefore not compared here.
        QString shown;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            shown = button->text();
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            shown = group->title();
        QCOMPARE(shown, text);
    }

    // Qt keeps sibling widgets in stacking order in their parent's child list, the backmost first,
    // so the order of the children is the order on the screen.
    void componentsAreStackedFromBackToFront()
    {
        const QStringList order = {"Image1",    "SpeedButton1", "Image2",    "STB", "Panel1",
                                   "GroupBox1", "CB",           "GroupBox2", "ENDP"};
        QStringList children;
        // Takes direct children alone and skips those not listed, so helper objects in the window
        // do not disturb the comparison. A control that is missing still shortens the list and
        // fails.
        for (QObject* child : window->children())
            if (order.contains(child->objectName()))
                children << child->objectName();
        QCOMPARE(children, order);
    }

    void clockPanelsAreBlackSunkenAndTheirLabelsEmpty()
    {
        // The palette colour has an effect on a child widget when it fills its own background, so
        // both are checked.
        for (const char* name : {"Panel1", "ENDP"}) {
            auto* panel = component<QFrame>(name);
            QCOMPARE(panel->frameShape(), QFrame::Panel);
            QCOMPARE(panel->frameShadow(), QFrame::Sunken);
            QCOMPARE(panel->palette().color(QPalette::Window), QColor(Qt::black));
            QVERIFY(panel->autoFillBackground());
        }
        struct Label {
            const char* name;
            const char* panel;
            QColor colour;
        };
        for (const Label& label : {Label{"TimeS", "Panel1", QColor(255, 255, 0)},
                                   Label{"ETIME", "ENDP", QColor(0, 128, 0)}}) {
            auto* clock = component<QLabel>(label.name);
            QCOMPARE(clock->parentWidget()->objectName(), QString::fromLatin1(label.panel));
            QCOMPARE(clock->pos(), QPoint(5, 5));
            // Read straight after init(), before Timer1Timer() has given the clock its text.
            QVERIFY(clock->text().isEmpty());
            QCOMPARE(clock->palette().color(QPalette::WindowText), label.colour);
            QCOMPARE(clock->font().family(), QStringLiteral("Courier New"));
            QVERIFY(clock->font().bold());
        }
        // The window is on show, so isVisible() tells the panels' own state: the clock's panel is
        // there from the start, the one for the end time is not.
        QVERIFY(component("Panel1")->isVisible());
        QVERIFY(!component("ENDP")->isVisible());
    }

    void startStateOfTheControls()
    {
        QVERIFY(component<QRadioButton>("RB1")->isChecked());
        QVERIFY(component<QRadioButton>("IB")->isChecked());
        QVERIFY(!component<QCheckBox>("CB")->isChecked());
        auto* length = component<QSpinBox>("LT");
        // The box is hidden because a preset is checked, but its range and its value are already
        // set for when it appears.
        QVERIFY(!length->isVisible());
        QCOMPARE(length->minimum(), 1);
        QCOMPARE(length->maximum(), 120);
        QCOMPARE(length->value(), 16);
        QVERIFY(!component<QLabel>("Image1")->pixmap().isNull());
        QCOMPARE(component<QLabel>("Image1")->pixmap().size(), QSize(450, 300));
        QCOMPARE(component("Image2")->cursor().shape(), Qt::PointingHandCursor);
    }

    // An invalid QColor marks a button whose text colour is not checked.
    void flatButtonsNeverTakeTheFocus_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("textColour");
        QTest::addColumn<QString>("family");
        QTest::newRow("Minimieren") << "SpeedButton1" << QColor() << "MS Sans Serif";
        QTest::newRow("Start") << "STB" << QColor(128, 0, 0) << "Courier New";
        QTest::newRow("Play") << "SpeedButton2" << QColor(0, 255, 0) << "MS Sans Serif";
    }
    void flatButtonsNeverTakeTheFocus()
    {
        QFETCH(QString, name);
        QFETCH(QColor, textColour);
        QFETCH(QString, family);
        auto* button = component<QToolButton>(name.toLatin1().constData());
        QVERIFY(button->autoRaise());
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QVERIFY(button->font().bold());
        // QFont::family() returns the family that was asked for, not the one found, so this holds
        // on machines without these fonts.
        QCOMPARE(button->font().family(), family);
        if (textColour.isValid())
            QCOMPARE(button->palette().color(QPalette::ButtonText), textColour);
    }

    void everyControlTellsAScreenReaderWhatItIs()
    {
        window->Timer1Timer(); // the clock labels get their texts
        // Listed by hand, so a new control is covered once its name is added here.
        const char* controls[] = {"SpeedButton1", "Image2", "STB",     "Panel1", "TimeS",
                                  "GroupBox1",    "RB1",    "RB2",     "RB3",    "RB4",
                                  "RB5",          "RB6",    "LT",      "CB",     "GroupBox2",
                                  "SpeedButton2", "IB",     "IBSOUND", "ENDP",   "ETIME"};
        for (const char* name : controls) {
            QAccessibleInterface* accessible =
                QAccessible::queryAccessibleInterface(component(name));
            QVERIFY2(accessible, name);
            // Every control needs a name for the screen reader except ETIME, but the description
            // below is required of ETIME as well.
            QVERIFY2(!accessible->text(QAccessible::Name).isEmpty() || QByteArray(name) == "ETIME",
                     name); // the end time has no text until a countdown runs
            QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(), name);
        }
        // The clock's accessible name is the time it shows, so a screen reader reads out the
        // current time rather than a fixed label.
        QCOMPARE(QAccessible::queryAccessibleInterface(component("TimeS"))->text(QAccessible::Name),
                 component<QLabel>("TimeS")->text());
    }

    // Qt makes radio buttons with the same parent exclude one another, so the lengths and the
    // outputs stay independent through their separate group boxes. In a shared parent the click on
    // IBSOUND would clear RB3.
    void radioGroupsAreIndependent()
    {
        component<QRadioButton>("RB3")->click();
        component<QRadioButton>("IBSOUND")->click();
        QVERIFY(component<QRadioButton>("RB3")->isChecked());
        QVERIFY(!component<QRadioButton>("RB1")->isChecked());
        QVERIFY(component<QRadioButton>("IBSOUND")->isChecked());
        QVERIFY(!component<QRadioButton>("IB")->isChecked());
        // Changing the output a second time must leave the length alone too.
        component<QRadioButton>("IB")->click();
        QVERIFY(component<QRadioButton>("RB3")->isChecked());
    }

    void tabKeyWalksTheControlsInOrder()
    {
        // Shown directly, since RB1 stays checked and the Tab key passes over hidden widgets.
        component<QSpinBox>("LT")->show();
        // Without an active window there is no focus widget, and the loop below would use a null
        // pointer.
        QVERIFY(QTest::qWaitForWindowActive(window));
        component("RB1")->setFocus();
        QStringList visited;
        // Each round notes the focused control before pressing Tab. Four stops and a fifth round
        // show that the walk returns to RB1.
        for (int step = 0; step < 5; ++step) {
            visited << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        // Tab enters each radio group at its checked button; the flat buttons take no part.
        QCOMPARE(visited, (QStringList{"RB1", "LT", "CB", "IB", "RB1"}));
    }
};

OFFSCREEN_TEST_MAIN(MainWindowLayoutTest)
#include "MainWindowLayoutTest.moc"
