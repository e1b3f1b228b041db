#pragma once

#include <QMessageBox>

namespace platform {

// Qt's own German texts for its standard buttons ("Ja", "Nein", "OK" ...), whatever the
// locale: the program's texts are German. Without the translation the buttons stay English.
void useGermanStandardTexts();

// A message box with no owner window. It waits for the answer, but the program's windows stay
// usable meanwhile (a second box may open beside it), and the clock keeps running.
QMessageBox::StandardButton ask(const QString& text, const QString& caption, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons);

} // namespace platform
