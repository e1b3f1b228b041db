#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

namespace platform {

// Changes the machine's autostart entry as the administrator: runs the program's autostart
// helper through pkexec, which has the desktop's polkit agent ask for the administrator's
// password under the program's polkit action (never the terminal the program was started from,
// where nobody watches a tray program). Nothing waits on it: the program goes on while the
// password is asked for, and finished() tells how it ended.
class AdministratorAutostart : public QObject {
    Q_OBJECT

public:
    explicit AdministratorAutostart(QObject* parent);

    // Whether changing the autostart entry needs the administrator: the folder is the
    // machine's, which the helper changes, and this process may not change it itself.
    static bool isNeeded();

    // Makes the entry start program. Once.
    void enable(const QString& program);

    // Removes the entry and the folder of its name. Once.
    void disable();

signals:
    // succeeded: the helper ran and did its job; false when pkexec is missing, no polkit agent
    // runs, the authentication was refused or dismissed, or the helper failed.
    void finished(bool succeeded);

private:
    void run(const QStringList& helperArguments);

    QProcess pkexec;
};

} // namespace platform
