#pragma once

#include "Error.h"

#include <QString>

namespace platform {

// The machine's list of programs started at logon, kept as freedesktop autostart entries.
// The program was designed around a registry's Run key; its words map onto the desktop's thus:
// the Run value called name is the desktop entry "name.desktop", the value's data the program
// path in the entry's Exec key, and a subkey called name the folder "name" beside it. The entry
// is written to autostartFolder(), and read where the session finds it first; it and the folder
// are removed from every folder the session looks in. Every call opens what it needs, does its
// one job and closes it again; only writing and deleting change anything.

// The name Steepora's own entry is kept under, by the program and by its administrator's helper.
inline QString programEntryName()
{
    return QStringLiteral("Steepora 1.0");
}

// The folders the session looks in for autostart entries, the most important first: each
// absolute folder of $XDG_CONFIG_DIRS plus /autostart, relative ones ignored; /etc/xdg/autostart
// when it is unset or names none.
QStringList sessionAutostartFolders();

// Where the entry is written: machineAutostartFolder() when the session looks there, whatever
// folders come before it; else the last of sessionAutostartFolders().
QString autostartFolder();

// The machine's own autostart folder, /etc/xdg/autostart, the one the administrator's helper
// changes.
QString machineAutostartFolder();

// Whether this process may add and remove entries in autostartFolder(), or make it where it is
// missing.
bool mayChangeAutostartFolder();

// Whether the entry or the folder called name is in any of sessionAutostartFolders(), whatever
// it holds.
bool hasAutostartEntryOrFolder(const QString& name);

// The error "Konnte Daten für 'name' nicht setzen" that a failed write of name throws.
Error autostartWriteError(const QString& name);

// The program path of the entry called name that the session starts, the one in the first of
// sessionAutostartFolders() that has one, or "" when none has. Throws
// Error "Ungültiger Datentyp für 'name'" when the entry exists but is not a readable desktop
// entry (a folder, unreadable, malformed, longer than 64 KiB) or holds no Exec key.
QString readAutostartEntry(const QString& name);

// Whether executablePath can be stored: it is not empty and names a file, which a path that was
// no valid UTF-8 on the disk, read as a text, does not.
bool isStorablePath(const QString& executablePath);

// Makes the entry called name in autostartFolder() start executablePath, creating the folder
// when it is missing (0755, whatever the umask; the entry is 0644). The entry is replaced in one
// step: a reader sees the old entry or the new one, never a part. Throws Error "Konnte Daten
// für 'name' nicht setzen" when that fails or the path cannot be stored; the old entry stays
// then.
void writeAutostartEntry(const QString& name, const QString& executablePath);

// Removes the entry called name from every folder of sessionAutostartFolders(): left in one, it
// would be started still. Whether that succeeds is not checked.
void deleteAutostartEntry(const QString& name);

// Removes the folder called name with everything under it from every folder of
// sessionAutostartFolders(), never following a symbolic link out of an autostart folder.
// Whether that succeeds is not checked.
void deleteAutostartFolder(const QString& name);

// Removes both the entry and the folder called name; whether neither is left.
bool removeAutostartEntryAndFolder(const QString& name);

} // namespace platform
