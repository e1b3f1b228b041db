#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Tells when the desktop session ends (logout or shutdown through the session manager) or the
// process is asked to terminate (SIGTERM, SIGHUP, SIGINT), so that the program can end in
// order: its tray icon removed, nothing left half-done.
class SessionEnd : public QObject {
    Q_OBJECT

public:
    explicit SessionEnd(QObject* parent = nullptr);
    ~SessionEnd() override;

signals:
    void ending();

private:
    void readSignal();

    int signalPipe[2] = {-1, -1};
    QSocketNotifier* notifier = nullptr;
};

} // namespace platform
