/*
 * Turns key and value pairs into the text of a desktop entry and back. Writing produces a single
 * group and escapes each value; parsing goes line by line, remembers which group it is in and
 * keeps only the main group's keys. One malformed line, in whichever group, rejects the whole
 * text. The two escaping functions are counterparts and must be changed together.
 */
#include "DesktopEntry.h"

#include <QStringDecoder>
#include <QStringList>

namespace platform {

namespace {

constexpr QStringView MainGroup = u"Desktop Entry";

QString escapeString(const QString& value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // Doubled so that a backslash followed by the letter n in a value is not read back as a
        // line break.
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u' ' && (i == 0 || i == value.size() - 1))
            escaped += QStringLiteral("\\s"); // readers drop spaces at the ends of a line
        else
            escaped += c;
    }
    return escaped;
}

// An escape the file format does not know is kept as written, as most readers do.
QString unescapeString(const QString& raw)
{
    QString value;
    value.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != u'\\' || i + 1 == raw.size()) {
            value += c;
            continue;
        }
        // Consumes both characters at once, so the second backslash of a pair cannot begin another
        // escape.
        const QChar next = raw.at(++i);
        if (next == u'\\')
            value += u'\\';
        else if (next == u'n')
            value += u'\n';
        else if (next == u't')
            value += u'\t';
        else if (next == u'r')
            value += u'\r';
        else if (next == u's')
            value += u' ';
        else {
            value += c;
            value += next;
        }
    }
    return value;
}

QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // The carriage return counts as blank, so lines ending in CR LF parse like those ending in LF.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

QByteArray formatDesktopEntry(const QList<DesktopEntryKey>& keys)
{
    QString text = u'[' + MainGroup.toString() + QStringLiteral("]\n");
    for (const auto& [key, value] : keys)
        text += key + u'=' + escapeString(value) + u'\n';
    return text.toUtf8();
}

std::optional<QMap<QString, QString>> parseDesktopEntry(const QByteArray& text)
{
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    const QString decoded = fromUtf8(text);
    // Asked only after the conversion to QString above, which is what runs the decoder.
    if (fromUtf8.hasError())
        return std::nullopt;

    QMap<QString, QString> keys;
    bool seenMainGroup = false;
    // Empty until the first group header; a key line before that rejects the text.
    std::optional<QString> group;
    for (const QString& rawLine : decoded.split(u'\n')) {
        const QStringView line = trimmed(rawLine);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return std::nullopt;
            group = line.sliced(1, line.size() - 2).toString();
            seenMainGroup = seenMainGroup || *group == MainGroup;
            continue;
        }
        // Splits at the first equals sign: "Exec=env A=1" gives the key "Exec" and the value "env
        // A=1".
        const qsizetype equals = line.indexOf(u'=');
        if (!group || equals < 0)
            return std::nullopt;
        const QStringView key = trimmed(line.first(equals));
        if (key.isEmpty())
            return std::nullopt;
        // Keys of other groups are checked for form, then dropped. A repeated key replaces the
        // earlier value. Trimming comes before unescaping, so a space written as \s at either end
        // survives.
        if (*group == MainGroup)
            keys.insert(key.toString(),
                        unescapeString(trimmed(line.sliced(equals + 1)).toString()));
    }
    // Empty text ends here, while a main group without keys gives an empty map.
    if (!seenMainGroup)
        return std::nullopt;
    return keys;
}

} // namespace platform
