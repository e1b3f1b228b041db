/*
 * Checks how errors reach the user: the text of the error box, the language of the buttons, and
 * the two wrappers that catch what a handler or the program's entry throws. The boxes are modal,
 * so a MessageBoxWatcher is set up before the call that opens one and records what was seen for
 * the checks afterwards. For the entry, standard error is also diverted into a temporary file and
 * read back.
 */
#include "ErrorBox.h"

#include "Error.h"
#include "MessageBoxWatcher.h"
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryFile>
#include <QTest>
#include <QTranslator>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

using namespace platform;

namespace {

// What the process writes to its standard error while this lives, kept in a file.
class CapturedStandardError {
public:
    // Flushes first, so that text buffered earlier still goes to the real standard error and not
    // into the file.
    CapturedStandardError()
    {
        file_.open();
        std::fflush(stderr);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedStandardError() { restore(); }
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Ends the capture: whatever is written afterwards goes to the real standard error again. The
    // seek is needed because the writes left the shared file position at the end.
    QString text()
    {
        restore();
        file_.seek(0);
        return QString::fromLocal8Bit(file_.readAll());
    }

private:
    // Runs from text() and again from the destructor; the -1 makes the second call do nothing, so
    // the descriptor is closed just once. The flush comes before the switch, so that the last
    // buffered output still lands in the file.
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    // Member initialisers run before the constructor's body, so this duplicates the real standard
    // error before it is diverted.
    int saved_ = ::dup(STDERR_FILENO);
};

} // namespace

class ErrorBoxTest : public QObject {
    Q_OBJECT

private slots:
    // The rule goes by the last character's code: above that of the full stop (46) a full stop is
    // added, otherwise the text stays as it is. So "5" (53) gets one, while "!" (33) and ")" (41)
    // do not.
    void appendsAFullStopAboveTheFullStop_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Kein Zugriff"
                                << "Kein Zugriff.";
        QTest::newRow("umlaut") << "Zu groß"
                                << "Zu groß.";
        QTest::newRow("digit") << "Fehler 5"
                               << "Fehler 5.";
        // The colon has code 58, above 46, so it gets a full stop although it is punctuation
        // itself.
        QTest::newRow("colon") << "Datei:"
                               << "Datei:.";
        QTest::newRow("exclamation") << "Halt!"
                                     << "Halt!";
        QTest::newRow("parenthesis") << "Fehler (5)"
                                     << "Fehler (5)";
        QTest::newRow("full stop") << "Fertig."
                                   << "Fertig.";
        // The hyphen, code 45, lies directly below the full stop and marks the edge of the rule.
        QTest::newRow("hyphen") << "Fehler -"
                                << "Fehler -";
        // There is no last character to look at, and the text stays empty.
        QTest::newRow("empty") << ""
                               << "";
    }
    void appendsAFullStopAboveTheFullStop()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }

    // The program's texts are German, and so are its boxes' buttons, whatever the locale, though
    // Qt's German texts are loaded only when a box first needs them (the error box's "OK" is
    // the same in both).
    void standardButtonsSpeakGerman_data()
    {
        QTest::addColumn<bool>("question");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("question") << true << QStringList{"Ja", "Nein"};
        QTest::newRow("error") << false << QStringList{"OK"};
    }
    void standardButtonsSpeakGerman()
    {
        QFETCH(bool, question);
        QFETCH(QStringList, captions);
        // An English locale, so that German captions cannot come from the machine's own setting.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Deleting a translator also removes it from the application, so the box has to load the
        // German texts anew in each row.
        qDeleteAll(qApp->findChildren<QTranslator*>()); // as at start: none loaded
        QStringList seen;
        MessageBoxWatcher watcher;
        // The captions must be read while the box is open; the "&" that marks a shortcut key is
        // dropped for the comparison.
        watcher.whileShown([&](QMessageBox& box) {
            for (QAbstractButton* button : box.buttons())
                seen << button->text().remove(u'&');
        });
        if (question)
            ask(QStringLiteral("Frage"), QStringLiteral("Titel"), QMessageBox::Question,
                QMessageBox::Yes | QMessageBox::No);
        else
            showErrorBox(QStringLiteral("Fehler"));
        // The order of the buttons depends on the platform's style, so both lists are compared in
        // alphabetical order.
        seen.sort();
        QCOMPARE(seen, captions);
    }

    void handlerErrorIsShownOnceAndTheHandlerEnds()
    {
        MessageBoxWatcher watcher;
        bool reachedTheRest = false;
        // The error ends the handler at the throw, but guarded() itself returns normally, so the
        // checks below are reached.
        guarded([&] {
            throw Error(QStringLiteral("Konnte Daten für 'Steepora 1.0' nicht setzen"));
            reachedTheRest = true;
        });
        QVERIFY(!reachedTheRest);
        QCOMPARE(watcher.seen().size(), 1u);
        const SeenMessageBox& box = watcher.seen().front();
        QCOMPARE(box.title, QStringLiteral("Steepora 1.0"));
        QCOMPARE(box.text, QStringLiteral("Konnte Daten für 'Steepora 1.0' nicht setzen."));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(box.applicationModal);
        QVERIFY(!box.hasParent);
    }

    // An int has no message to show, so only the icon and the presence of some text are checked.
    void anErrorOfUnknownKindIsShownToo()
    {
        MessageBoxWatcher watcher;
        guarded([] { throw 42; });
        QCOMPARE(watcher.seen().size(), 1u);
        QCOMPARE(watcher.seen().front().icon, QMessageBox::Critical);
        QVERIFY(!watcher.seen().front().text.isEmpty());
    }

    void errorEscapingStartUpIsShownAndTheEntryReturnsOne()
    {
        MessageBoxWatcher watcher;
        bool windowDestroyed = false;
        CapturedStandardError standardError;
        const int status = runGuardedEntry([&] {
            // Lives on the entry's stack, so it is destroyed only if the error unwinds the entry
            // before the status is returned.
            QWidget window;
            connect(&window, &QObject::destroyed, [&] { windowDestroyed = true; });
            window.show();
            throw Error(QStringLiteral("Cannot Create System Shell Notification Icon"));
        });
        QCOMPARE(status, 1);
        QVERIFY(windowDestroyed);
        QCOMPARE(watcher.seen().size(), 1u);
        QCOMPARE(watcher.seen().front().text,
                 QStringLiteral("Cannot Create System Shell Notification Icon."));
        // The terminal that started the program keeps the reason too.
        QVERIFY(standardError.text().contains(
            QStringLiteral("steepora: Cannot Create System Shell Notification Icon.\n")));
    }

    void entryWithoutErrorShowsNothing()
    {
        MessageBoxWatcher watcher;
        QCOMPARE(runGuardedEntry([] {}), 0);
        // Gives the event loop time to open a box that might have been queued.
        QTest::qWait(30);
        QVERIFY(watcher.seen().empty());
    }
};

OFFSCREEN_TEST_MAIN(ErrorBoxTest)
#include "ErrorBoxTest.moc"
