/*
 * Exercises the autostart check box against a temporary configuration folder, which
 * XDG_CONFIG_DIRS names. init() sets up the folder and the variable; a test then prepares entries
 * on disk, opens the window, clicks the box and compares the box, the message boxes and the files.
 * Entries meant to be seen at start must be written before openWindow(), and a MessageBoxWatcher
 * must exist before the action that raises a box. The answer given to the watcher decides whether
 * a question is met with Yes or No.
 */
#include "AutostartStore.h"
#include "EnvironmentVariable.h"
#include "MessageBoxWatcher.h"
#include "TestEnvironment.h"
#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

// The check box that registers the program to start at logon, on a configuration folder of
// the test's own.
class AutostartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> configuration;
    // Optional, so that it can be set in init() and taken back in cleanup(), while one test object
    // serves all test functions.
    std::optional<EnvironmentVariable> configDirs;
    std::unique_ptr<Program> program;
    ui::TTea* window = nullptr;

    QString entryPath() const { return configuration->filePath("autostart/Steepora 1.0.desktop"); }
    // A folder named like the entry but without its suffix; unchecking has to remove it as well.
    QString subkeyPath() const { return configuration->filePath("autostart/Steepora 1.0"); }
    QCheckBox* checkBox() { return window->findChild<QCheckBox*>("CB"); }
    // May be called again within a test, after program.reset(), to act out a restart.
    void openWindow()
    {
        program = std::make_unique<Program>(testEnvironment());
        window = &program->window();
        window->show();
    }
    static QString autostartQuestion()
    {
        return QStringLiteral("\nMöchten Sie wirklich das bei jedem WinStart,\n Steepora 1.0 mit "
                              "gestartet wird ?");
    }

private slots:
    void init()
    {
        configuration = std::make_unique<QTemporaryDir>();
        configDirs.emplace("XDG_CONFIG_DIRS", configuration->path().toStdString());
    }
    void cleanup()
    {
        // The reverse of the set-up: the program goes first, then the variable, then the folder
        // the variable points to.
        program.reset();
        configDirs.reset();
        configuration.reset();
    }

    void startsUncheckedWithoutAnEntry()
    {
        MessageBoxWatcher watcher;
        openWindow();
        QVERIFY(!checkBox()->isChecked());
        // Gives a question that is raised late, from the event loop, time to appear.
        QTest::qWait(30);
        QVERIFY(watcher.seen().empty());
    }

    void startsCheckedWithAnyEntryWithoutAQuestion()
    {
        // The path is deliberately not that of this program: that an entry exists is enough to
        // check the box.
        platform::writeAutostartEntry("Steepora 1.0", "/opt/another copy/steepora");
        MessageBoxWatcher watcher;
        openWindow();
        QVERIFY(checkBox()->isChecked());
        QTest::qWait(30);
        QVERIFY(watcher.seen().empty());
        QVERIFY(QFile::exists(entryPath())); // the start read changes nothing
    }

    void checkingAndAnsweringYesRegistersThisProgram()
    {
        openWindow();
        MessageBoxWatcher watcher(QMessageBox::Yes);
        checkBox()->click();
        QCOMPARE(watcher.seen().size(), 1u);
        const SeenMessageBox& box = watcher.seen().front();
        QCOMPARE(box.text, autostartQuestion());
        QCOMPARE(box.title, QStringLiteral("AutoStart"));
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.buttons, QMessageBox::Yes | QMessageBox::No);
        QVERIFY(!box.hasParent);
        QVERIFY(!box.applicationModal);
        QVERIFY(checkBox()->isChecked());
        // The registered path is that of the running executable, which is the test itself here.
        QCOMPARE(platform::readAutostartEntry("Steepora 1.0"),
                 QCoreApplication::applicationFilePath());
    }

    void checkingAndAnsweringNoLeavesNothing()
    {
        platform::writeAutostartEntry("Steepora 1.0", "/usr/bin/steepora");
        openWindow();
        checkBox()->setChecked(false); // removes the entry of the start
        // Written behind the program's back while the box is unchecked. Answering No must
        // therefore delete an existing entry, not merely refrain from writing one.
        platform::writeAutostartEntry("Steepora 1.0", "/usr/bin/steepora");
        MessageBoxWatcher watcher(QMessageBox::No);
        checkBox()->click();
        QCOMPARE(watcher.seen().size(), 1u);
        QVERIFY(!checkBox()->isChecked());
        QVERIFY(!QFile::exists(entryPath()));
    }

    void uncheckingRemovesTheEntryAndTheFolder()
    {
        platform::writeAutostartEntry("Steepora 1.0", "/usr/bin/steepora");
        // The inner folder makes the outer one non-empty, so removing it has to be recursive.
        QVERIFY(QDir().mkpath(subkeyPath() + "/inner"));
        openWindow();
        MessageBoxWatcher watcher;
        checkBox()->click();
        QVERIFY(!checkBox()->isChecked());
        QVERIFY(watcher.seen().empty());
        QVERIFY(!QFile::exists(entryPath()));
        QVERIFY(!QFile::exists(subkeyPath()));
        // The second start reads the state from disk, which shows that the removal was not just a
        // change of the box.
        program.reset();
        openWindow();
        QVERIFY(!checkBox()->isChecked());
    }

    void windowStaysUsableWhileTheQuestionIsUp()
    {
        platform::writeAutostartEntry("Steepora 1.0", "/usr/bin/steepora");
        openWindow();
        checkBox()->click(); // unchecked: the entry goes
        // Made after the first click, as unchecking asks nothing; the question comes with the next
        // click.
        MessageBoxWatcher watcher(QMessageBox::Yes);
        // Runs inside the click below, while its question is still open. That click checks the
        // box, the one in here unchecks it and removes the entry, and then Yes is answered. This
        // late Yes must neither write the entry nor check the box again.
        watcher.whileShown([this](QMessageBox&) {
            // A failing QVERIFY leaves just the lambda; the test is marked as failed but carries
            // on.
            QVERIFY(checkBox()->isEnabled());
            platform::writeAutostartEntry("Steepora 1.0", "/usr/bin/steepora");
            checkBox()->click(); // a second click runs the handler again: unchecked, removed
            QVERIFY(!QFile::exists(entryPath()));
        });
        checkBox()->click();
        QVERIFY(!checkBox()->isChecked());
        // The later click had the last word: nothing is registered.
        QVERIFY(!QFile::exists(entryPath()));
    }

    void failedWriteIsShownAndTheBoxReturnsToUnchecked()
    {
        // The autostart folder cannot be made where a file stands in for its parent.
        QFile blocker(configuration->filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Has to happen before the window opens, so that the program works with the blocked path
        // from the start.
        configDirs->set(blocker.fileName().toStdString());
        openWindow();
        MessageBoxWatcher watcher(QMessageBox::Yes);
        checkBox()->click();
        // The question comes first and the error after the Yes, so back() is the error.
        QCOMPARE(watcher.seen().size(), 2u);
        const SeenMessageBox& error = watcher.seen().back();
        QCOMPARE(error.text, QStringLiteral("Konnte Daten für 'Steepora 1.0' nicht setzen."));
        QCOMPARE(error.title, QStringLiteral("Steepora 1.0"));
        QCOMPARE(error.icon, QMessageBox::Critical);
        QVERIFY(!checkBox()->isChecked());
    }

    void entryOfAnotherKindIsShownAtStart()
    {
        QVERIFY(QDir().mkpath(entryPath())); // a folder where the entry should be
        // The box appears while the window is being created, so the watcher has to be ready before
        // openWindow().
        MessageBoxWatcher watcher;
        openWindow();
        QCOMPARE(watcher.seen().size(), 1u);
        QCOMPARE(watcher.seen().front().text,
                 QStringLiteral("Ungültiger Datentyp für 'Steepora 1.0'"));
        QVERIFY(!checkBox()->isChecked());
        QVERIFY(window->isVisible()); // the window is still created
    }
};

OFFSCREEN_TEST_MAIN(AutostartTest)
#include "AutostartTest.moc"
