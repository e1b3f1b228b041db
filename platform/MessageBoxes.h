#pragma once

#include <QMessageBox>

namespace platform {

// A message box with no owner window. It waits for the answer, but the program's windows stay
// usable meanwhile (a second box may open beside it), and the clock keeps running.
QMessageBox::StandardButton ask(const QString& text, const QString& caption, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons);

} // namespace platform
