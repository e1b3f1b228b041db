#pragma once

#include <QString>
#include <optional>

namespace platform {

// The command line of a desktop entry's Exec key that starts program with no arguments. The
// program is one argument: "%" is written as the field code "%%", and the whole is put in double
// quotes, with \ " ` and $ escaped by a backslash, when it is empty or holds a character that the
// command line reserves (space, tab, newline, " ' \ > < ~ | & ; $ * ? # ( ) `).
QString execCommandLine(const QString& program);

// The program an Exec command line starts: its first argument with the quoting undone and "%%"
// read as "%"; further arguments are ignored, and a line with no argument names "". Nullopt when
// the line cannot be split into arguments (a quote left open, a backslash at its end).
std::optional<QString> programOfExec(const QString& commandLine);

} // namespace platform
