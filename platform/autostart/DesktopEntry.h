#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>
#include <utility>

namespace platform {

// A key of a desktop entry and its value as the program means it, before the file's escapes.
using DesktopEntryKey = std::pair<QString, QString>;

// The UTF-8 text of a desktop entry file: the group [Desktop Entry] with these keys in this
// order, each value written with the file's string escapes (\\, \n, \t, \r, and \s for a space
// at either end).
QByteArray formatDesktopEntry(const QList<DesktopEntryKey>& keys);

// The keys of the [Desktop Entry] group with the string escapes undone; a key given twice keeps
// its last value. Nullopt when text is not a desktop entry: not UTF-8, a line that is neither a
// group, a key nor a comment, or no [Desktop Entry] group.
std::optional<QMap<QString, QString>> parseDesktopEntry(const QByteArray& text);

} // namespace platform
