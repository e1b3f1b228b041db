#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace platform {

// The program's title: the taskbar shows it, and the error box uses it as its caption.
QString applicationTitle();

// The error box's text: the message, with a full stop appended when its last character
// sorts above ".".
QString errorBoxText(const QString& message);

// The standard error box: stop icon, OK, owned by the application. Returns once it is closed.
void showErrorBox(const QString& message);

// Shows what was thrown in the standard error box.
void showErrorBox(const std::exception_ptr& error);

// Runs an event handler. An error it throws is shown in the standard error box and ends the
// handler; the program goes on.
template <typename Handler> void guarded(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        showErrorBox(std::current_exception());
    }
}

// Runs the program's start-up and message loop. An error escaping them is shown in the
// standard error box, after which the process ends. The result is the process's exit status:
// 0, or 1 after such an error (the program could not do its job, as without a notification
// area).
int runGuardedEntry(const std::function<void()>& startAndRun) noexcept;

} // namespace platform
