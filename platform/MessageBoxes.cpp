/*
 * Shows a message box and waits in a nested event loop until the box's finished signal ends it.
 */
#include "MessageBoxes.h"

#include <QEventLoop>

namespace platform {

QMessageBox::StandardButton ask(const QString& text, const QString& caption, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, caption, text, buttons);
    box.setWindowModality(Qt::NonModal);
    QEventLoop waiting;
    QObject::connect(&box, &QMessageBox::finished, &waiting, &QEventLoop::quit);
    box.show();
    waiting.exec();
    // Null when the box closed without a button counting as clicked; the caller then gets
    // NoButton.
    QAbstractButton* answer = box.clickedButton();
    return answer ? box.standardButton(answer) : QMessageBox::NoButton;
}

} // namespace platform
