#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Tells when the desktop session ends (the session manager's Die, at a logout or shutdown that
// goes ahead) or the process is asked to terminate (SIGTERM, SIGHUP, SIGINT), so that the
// program can end in order: its tray icon removed, nothing left half-done. A request to quit
// the application (QEvent::Quit) is taken as that end too, whatever box is up.
class SessionEnd : public QObject {
    Q_OBJECT

public:
    explicit SessionEnd(QObject* parent = nullptr);
    ~SessionEnd() override;

signals:
    void ending();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readSignal();

    int signalPipe[2] = {-1, -1};
    QSocketNotifier* notifier = nullptr;
};

} // namespace platform
