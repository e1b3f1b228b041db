#pragma once

#include <QMessageBox>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <vector>

// What one message box showed.
struct SeenMessageBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool applicationModal = false;
    bool hasParent = false;
};

// Watches for message boxes while a test runs and answers each with a button, recording what
// it showed. Boxes run nested event loops, so the watcher works from a timer.
class MessageBoxWatcher : public QObject {
    Q_OBJECT

public:
    explicit MessageBoxWatcher(QMessageBox::StandardButton answer = QMessageBox::Ok,
                               QObject* parent = nullptr);

    // Called while a box is up, before it is answered.
    void whileShown(std::function<void(QMessageBox&)> action) { duringBox = std::move(action); }

    // Leaves each box up for a while before answering it.
    void answerAfter(int milliseconds) { answerDelay = milliseconds; }

    const std::vector<SeenMessageBox>& seen() const { return boxes; }

private:
    void answerOpenBoxes();
    void answer(QMessageBox* box);

    QMessageBox::StandardButton button;
    std::function<void(QMessageBox&)> duringBox;
    int answerDelay = 0;
    std::vector<SeenMessageBox> boxes;
    QTimer poll;
};

// Sets the offscreen platform before the application exists, then runs the test object. The
// machine's own autostart entries stay out of reach: the configuration folder is a new one.
#define OFFSCREEN_TEST_MAIN(TestObject)                                                            \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        const QTemporaryDir configuration;                                                         \
        qputenv("XDG_CONFIG_DIRS", configuration.path().toLocal8Bit());                            \
        QApplication application(argc, argv);                                                      \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
