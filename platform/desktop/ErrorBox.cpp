/*
 * Turns an escaped exception into a message box: the exception overload unpacks the text and hands
 * it to the string overload, which adds the caption and full stop.
 */
#include "ErrorBox.h"

#include <QMessageBox>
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

void showErrorBox(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& known) {
        showErrorBox(QString::fromUtf8(known.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Unbekannter Fehler"));
    }
}

int runGuardedEntry(const std::function<void()>& startAndRun) noexcept
{
    try {
        startAndRun();
        return EXIT_SUCCESS;
    } catch (...) {
        showErrorBox(std::current_exception());
        return EXIT_FAILURE;
    }
}

} // namespace platform
