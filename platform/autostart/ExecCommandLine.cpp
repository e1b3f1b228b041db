#include "ExecCommandLine.h"

#include <algorithm>

namespace platform {

namespace {

bool isReserved(QChar c)
{
    return QStringView(u" \t\n\"'\\><~|&;$*?#()`").contains(c);
}

bool isEscapedInQuotes(QChar c)
{
    return QStringView(u"\"`$\\").contains(c);
}

bool separatesArguments(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

QString withFieldCodesWritten(const QString& program)
{
    QString written = program;
    return written.replace(u'%', QStringLiteral("%%"));
}

// Any other field code cannot belong to a program's path and is kept as written.
QString withFieldCodesRead(const QString& argument)
{
    QString read;
    read.reserve(argument.size());
    for (qsizetype i = 0; i < argument.size(); ++i) {
        read += argument.at(i);
        if (argument.at(i) == u'%' && i + 1 < argument.size() && argument.at(i + 1) == u'%')
            ++i;
    }
    return read;
}

} // namespace

QString execCommandLine(const QString& program)
{
    const QString argument = withFieldCodesWritten(program);
    if (!argument.isEmpty() && std::none_of(argument.begin(), argument.end(), isReserved))
        return argument;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (isEscapedInQuotes(c))
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

std::optional<QString> programOfExec(const QString& commandLine)
{
    qsizetype i = 0;
    while (i < commandLine.size() && separatesArguments(commandLine.at(i)))
        ++i;

    // Besides the quotes of the Desktop Entry rules, a backslash outside quotes is read as the
    // shell reads it, as the desktops' own launchers do.
    QString argument;
    bool inQuotes = false;
    for (; i < commandLine.size(); ++i) {
        const QChar c = commandLine.at(i);
        if (!inQuotes && separatesArguments(c))
            break;
        if (c == u'"') {
            inQuotes = !inQuotes;
        } else if (c == u'\\') {
            if (++i == commandLine.size())
                return std::nullopt;
            const QChar next = commandLine.at(i);
            if (inQuotes && !isEscapedInQuotes(next))
                argument += c;
            argument += next;
        } else {
            argument += c;
        }
    }
    if (inQuotes)
        return std::nullopt;
    return withFieldCodesRead(argument);
}

} // namespace platform
