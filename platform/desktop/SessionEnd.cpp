#include "SessionEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The write end of the pipe that turns a signal into an event of the message loop; a signal
// handler may do no more than write to it.
volatile std::sig_atomic_t signalWriteEnd = -1;

void onTerminationSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    if (signalWriteEnd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(signalWriteEnd, &byte, 1);
    }
}

constexpr int TerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

} // namespace

SessionEnd::SessionEnd(QObject* parent) : QObject(parent)
{
    // The session manager's request to save (QGuiApplication::commitDataRequest) ends nothing:
    // it comes at a checkpoint too, and before a logout that another program may still call
    // off. The session ends with its Die, which Qt's session management turns into a Quit event
    // to the application; that event is taken here, before Qt would ask each window to close,
    // which the notice, only hiding, refuses.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);

    if (signalWriteEnd >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // another instance listens already, or no pipe: the default handling stays
    signalWriteEnd = signalPipe[1];
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SessionEnd::readSignal);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : TerminationSignals)
        sigaction(number, &action, nullptr);
}

SessionEnd::~SessionEnd()
{
    if (signalPipe[1] < 0)
        return;
    for (const int number : TerminationSignals)
        std::signal(number, SIG_DFL);
    signalWriteEnd = -1;
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
        return false;
    emit ending();
    return true;
}

void SessionEnd::readSignal()
{
    unsigned char drained[16];
    while (::read(signalPipe[0], drained, sizeof drained) > 0) {
    }
    emit ending();
}

} // namespace platform
