#pragma once

#include <QMessageBox>

namespace platform {

// Qt's own German texts for its standard buttons ("Ja", "Nein", "OK" ...) and its context
// menus, whatever the locale: the program's texts are German. Without the translation they stay
// English. Loaded where they are first needed (a question, a context menu, an assistive
// technology reading the widgets), not at start: a program idle in the tray shows none of
// them, and the loaded translation stays resident (about 140 KiB). Later calls do nothing.
void useGermanStandardTexts();

// A message box with no owner window, its buttons in German. It waits for the answer, but the
// program's windows stay usable meanwhile (a second box may open beside it), and the clock keeps
// running.
QMessageBox::StandardButton ask(const QString& text, const QString& caption, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons);

} // namespace platform
