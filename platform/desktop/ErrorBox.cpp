#include "ErrorBox.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace platform {

QString applicationTitle()
{
    return QStringLiteral("Steepora 1.0");
}

QString errorBoxText(const QString& message)
{
    // Compared by UTF-16 code: "Fehler 5" gains a full stop because "5" (0x35) lies above "."
    // (0x2E), while "Halt!" ("!" is 0x21) and "Ende." stay as they are.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void showErrorBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical, applicationTitle(), errorBoxText(message),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

namespace {

QString messageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        return QString::fromUtf8(known.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

} // namespace

void showErrorBox(const std::exception_ptr& error)
{
    showErrorBox(messageOf(error));
}

int runGuardedEntry(const std::function<void()>& startAndRun) noexcept
{
    try {
        startAndRun();
        return EXIT_SUCCESS;
    } catch (...) {
        // The error that ends the program is told on the terminal too, where one started it:
        // the box may be gone unseen, and the terminal keeps the reason.
        const QString message = messageOf(std::current_exception());
        std::fprintf(stderr, "steepora: %s\n", errorBoxText(message).toLocal8Bit().constData());
        showErrorBox(message);
        return EXIT_FAILURE;
    }
}

} // namespace platform
