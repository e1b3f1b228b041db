#pragma once

#include "Error.h"

#include <QString>

namespace platform {

// The machine's list of programs started at logon, kept as freedesktop autostart entries.
// The program was designed around a registry's Run key; its words map onto the desktop's thus:
// the Run value called name is the desktop entry "name.desktop" in autostartFolder(), the value's
// data the program path in the entry's Exec key, and a subkey called name the folder "name"
// beside it. Every call opens what it needs, does its one job and closes it again; only writing
// and deleting change anything.

// The name Steepora's own entry is kept under, by the program and by its administrator's helper.
inline QString programEntryName()
{
    return QStringLiteral("Steepora 1.0");
}

// The first absolute folder of $XDG_CONFIG_DIRS (/etc/xdg when it names none), plus /autostart.
QString autostartFolder();

// The machine's own autostart folder, /etc/xdg/autostart: autostartFolder() without
// $XDG_CONFIG_DIRS.
QString machineAutostartFolder();

// Whether this process may add and remove entries in autostartFolder(), or make it where it is
// missing.
bool mayChangeAutostartFolder();

// Whether the entry or the folder called name is there, whatever it holds.
bool hasAutostartEntryOrFolder(const QString& name);

// The error "Konnte Daten für 'name' nicht setzen" that a failed write of name throws.
Error autostartWriteError(const QString& name);

// The program path of the entry called name, or "" when it or the folder is missing. Throws
// Error "Ungültiger Datentyp für 'name'" when the entry exists but is not a readable desktop
// entry (a folder, unreadable, malformed, longer than 64 KiB) or holds no Exec key.
QString readAutostartEntry(const QString& name);

// Whether executablePath can be stored: it is not empty and names a file, which a path that was
// no valid UTF-8 on the disk, read as a text, does not.
bool isStorablePath(const QString& executablePath);

// Makes the entry called name start executablePath, creating the folder when it is missing
// (0755, whatever the umask; the entry is 0644). The entry is replaced in one step: a reader
// sees the old entry or the new one, never a part. Throws Error "Konnte Daten für 'name' nicht
// setzen" when that fails or the path cannot be stored; the old entry stays then.
void writeAutostartEntry(const QString& name, const QString& executablePath);

// Removes the entry called name. Whether that succeeds is not checked.
void deleteAutostartEntry(const QString& name);

// Removes the folder called name with everything under it, never following a symbolic link out
// of the autostart folder. Whether that succeeds is not checked.
void deleteAutostartFolder(const QString& name);

// Removes both the entry and the folder called name; whether neither is left.
bool removeAutostartEntryAndFolder(const QString& name);

} // namespace platform
