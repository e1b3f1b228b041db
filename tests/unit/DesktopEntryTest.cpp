/*
 * Checks how a program path travels into a desktop entry's Exec line and back. On the way out
 * execCommandLine quotes the path as a command line, and formatDesktopEntry then escapes that line
 * as a string value. On the way back parseDesktopEntry must undo the string escapes first, and
 * programOfExec then splits the command line and takes its first word. The tests check both layers
 * alone, then chained, then against entries in other tools' style and text that must be refused.
 */
#include "DesktopEntry.h"

#include "ExecCommandLine.h"
#include "QtPrinting.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace {

using platform::execCommandLine;
using platform::formatDesktopEntry;
using platform::parseDesktopEntry;
using platform::programOfExec;

QString exec()
{
    return QStringLiteral("Exec");
}

// The program an entry starts, read the way the autostart store reads it.
std::optional<QString> programOfEntry(const QByteArray& text)
{
    // Refused text, a missing Exec key and a command line that cannot be split all end as nullopt.
    // An Exec that is present but empty is different: it gives an empty program.
    const auto keys = parseDesktopEntry(text);
    if (!keys || !keys->contains(exec()))
        return std::nullopt;
    return programOfExec(keys->value(exec()));
}

// The writing half of the round trip, with programOfEntry as its inverse. The order matters:
// quoting comes first, so that its backslashes are escaped again as part of the value.
QByteArray entryStarting(const QString& program)
{
    return formatDesktopEntry({{exec(), execCommandLine(program)}});
}

TEST(ExecCommandLine, QuotesOnlyWhatHoldsAReservedCharacter)
{
    // A percent sign is doubled but does not call for quotes: /opt/50%/x stays bare, while
    // /opt/50% off is quoted for its space and still has its percent doubled. The empty program
    // becomes a pair of quotes, so that it remains a word.
    const struct {
        const char16_t* program;
        const char16_t* commandLine;
    } cases[] = {
        {u"/usr/bin/steepora", u"/usr/bin/steepora"},
        {u"/opt/Steepora 1.0/steepora", uR"("/opt/Steepora 1.0/steepora")"},
        {uR"(/opt/a\b)", uR"("/opt/a\\b")"},
        {uR"(/opt/a"b)", uR"("/opt/a\"b")"},
        {u"/opt/a`b", uR"("/opt/a\`b")"},
        {u"/opt/$HOME/x", uR"("/opt/\$HOME/x")"},
        {u"/opt/it's", uR"("/opt/it's")"},
        {u"~/bin/steepora", uR"("~/bin/steepora")"},
        {u"/opt/50%/x", u"/opt/50%%/x"},
        {u"/opt/50% off", uR"("/opt/50%% off")"},
        {u"/opt/a=b,c+d@e!f[g]{h}", u"/opt/a=b,c+d@e!f[g]{h}"},
        {u"/opt/Küche/steepora", u"/opt/Küche/steepora"},
        {u"", uR"("")"},
    };
    for (const auto& c : cases) {
        const QString program = QString::fromUtf16(c.program);
        SCOPED_TRACE(program.toStdString());
        EXPECT_EQ(execCommandLine(program), QString::fromUtf16(c.commandLine));
    }
}

TEST(ExecCommandLine, QuotesEveryReservedCharacter)
{
    // The path begins with a slash and ends in b, so quotes at both ends can only have been added
    // by execCommandLine, even when the reserved character is itself a quote.
    for (const QChar reserved : QStringView(u" \t\n\"'\\><~|&;$*?#()`")) {
        const QString program = QStringLiteral("/opt/a") + reserved + QStringLiteral("b");
        SCOPED_TRACE(program.toStdString());
        const QString commandLine = execCommandLine(program);
        EXPECT_TRUE(commandLine.startsWith(u'"') && commandLine.endsWith(u'"'))
            << commandLine.toStdString();
    }
}

TEST(ExecCommandLine, ReadsTheProgramAsDesktopsWriteIt)
{
    // Quotes may open and close in the middle of a word, and a backslash outside quotes keeps a
    // space in it. Arguments and field codes such as %U come after the first word and are dropped,
    // while %% inside it becomes a single percent.
    const struct {
        const char16_t* commandLine;
        const char16_t* program;
    } cases[] = {
        {u"/usr/bin/foo", u"/usr/bin/foo"},
        {u"/usr/bin/foo %U", u"/usr/bin/foo"},
        {uR"("/opt/my app/foo" --minimized %F)", u"/opt/my app/foo"},
        {u"  \t/usr/bin/foo", u"/usr/bin/foo"},
        {u"/opt/100%%/foo %u", u"/opt/100%/foo"},
        {uR"(/opt/"my app"/foo)", u"/opt/my app/foo"},
        {uR"(/opt/my\ app/foo --tray)", u"/opt/my app/foo"},
        {uR"("/opt/a\$b\\c\"d\`e")", uR"(/opt/a$b\c"d`e)"},
        // A backslash before a character that needs no escape stays, as in the shell.
        {uR"("/opt/a\b")", uR"(/opt/a\b)"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        const QString commandLine = QString::fromUtf16(c.commandLine);
        SCOPED_TRACE(commandLine.toStdString());
        EXPECT_EQ(programOfExec(commandLine), QString::fromUtf16(c.program));
    }
}

TEST(ExecCommandLine, ALineThatCannotBeSplitNamesNoProgram)
{
    // In turn: a quote never closed, a backslash with nothing after it, and a closing quote that
    // is escaped and so leaves the string open.
    for (const char16_t* commandLine : {uR"("/opt/a)", uR"(/opt/a\)", uR"("/opt/a\")"}) {
        SCOPED_TRACE(QString::fromUtf16(commandLine).toStdString());
        EXPECT_EQ(programOfExec(QString::fromUtf16(commandLine)), std::nullopt);
    }
}

TEST(DesktopEntry, WritesTheGroupAndBothLevelsOfEscaping)
{
    // The backslash in a\b is doubled by the quoting and each of the two is doubled again by the
    // string escapes, which makes four. The dollar sign gets one backslash from the quoting, which
    // becomes two.
    const QByteArray text = formatDesktopEntry({
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), QStringLiteral("Steepora 1.0")},
        {exec(), execCommandLine(QStringLiteral(R"(/opt/a\b $x)"))},
    });
    EXPECT_EQ(text.toStdString(), R"([Desktop Entry]
Type=Application
Name=Steepora 1.0
Exec="/opt/a\\\\b \\$x"
)");
}

TEST(DesktopEntry, StringEscapesRoundTrip)
{
    // Only the outermost spaces turn into \s, as blanks there could be lost when the line is read;
    // the one inside "slash trail" stays as it is.
    const QString value = QStringLiteral(" lead\ttab\nline\rreturn\\slash trail ");
    const QByteArray text = formatDesktopEntry({{QStringLiteral("Comment"), value}});
    EXPECT_EQ(text.toStdString(),
              "[Desktop Entry]\nComment=\\slead\\ttab\\nline\\rreturn\\\\slash trail\\s\n");
    EXPECT_EQ(parseDesktopEntry(text)->value(QStringLiteral("Comment")), value);
}

TEST(DesktopEntry, EveryPathComesBackExactly)
{
    // The path with a literal \s, \n and \t shows that backslashes are escaped themselves:
    // otherwise reading would turn those pairs into a space, a line break and a tab. Real line
    // breaks must be escaped too, or they would end the Exec line early.
    const char16_t* const paths[] = {
        u"/usr/bin/steepora",
        u"/opt/Steepora 1.0/steepora",
        u"/home/anna/Tee & Kaffee/steepora",
        uR"(/opt/a"b)",
        u"/opt/it's",
        uR"(C:\Programme\Steepora\steepora.exe)",
        uR"(/opt/ends in a backslash\)",
        uR"(/opt/two\\backslashes)",
        uR"(/opt/a\"b)",
        uR"(/opt/literal\s and \n and \t)",
        u"/opt/$HOME/`id`/$(id)",
        u"/opt/100%/x",
        u"/opt/%U%%%",
        u"/opt/~user/x",
        u"/opt/line\nbreak",
        u"/opt/tab\tand\rreturn",
        u" /leading space",
        u"/trailing space ",
        u"\t/leading tab",
        u"/opt/Küche/Tee ☕/steepora",
        u"/opt/a=b;c|d&e>f<g*h?i#j(k)l",
        u"",
        u" ",
        u"\"",
        u"\\",
        u"%",
    };
    for (const char16_t* path : paths) {
        const QString program = QString::fromUtf16(path);
        SCOPED_TRACE(program.toStdString());
        // The comparison is with an optional, so the empty path must come back as an empty string
        // and not as nullopt.
        EXPECT_EQ(programOfEntry(entryStarting(program)), program);
    }
}

TEST(DesktopEntry, ReadsEntriesAsOtherToolsWriteThem)
{
    // Comments, blanks around the equals sign, CRLF line ends and localized keys are accepted, and
    // an Exec in another group does not replace the main one. When Exec appears twice in the
    // group, the last one wins. The string layer leaves an unknown escape such as \$ alone, so it
    // reaches the command line layer with its backslash and is read as a dollar sign there.
    const struct {
        const char* text;
        const char16_t* program;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nName=Foo\nExec=/usr/bin/foo\n", u"/usr/bin/foo"},
        {"[Desktop Entry]\nExec=\"/opt/Foo Bar/foo\" %U\n", u"/opt/Foo Bar/foo"},
        {R"(# written by hand
[Desktop Entry]
Type=Application
Name=Foo
Name[de]=Fuh
Exec = /usr/bin/foo --tray
X-GNOME-Autostart-enabled=true

[Desktop Action quit]
Name=Quit
Exec=/usr/bin/foo --quit
)",
         u"/usr/bin/foo"},
        {"[Desktop Entry]\r\nName=Foo\r\nExec=/usr/bin/foo\r\n", u"/usr/bin/foo"},
        // desktop-file-validate asks for \\$ in quotes; a lone \$ is read the same.
        {R"([Desktop Entry]
Exec="/opt/a\\$b"
)",
         u"/opt/a$b"},
        {R"([Desktop Entry]
Exec="/opt/a\$b"
)",
         u"/opt/a$b"},
        {R"([Desktop Entry]
Exec="/opt/a\\\\b"
)",
         uR"(/opt/a\b)"},
        {"[Desktop Entry]\nExec=\n", u""},
        {"[Desktop Entry]\nExec=/usr/bin/old\nExec=/usr/bin/new\n", u"/usr/bin/new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(programOfEntry(c.text), QString::fromUtf16(c.program));
    }
}

TEST(DesktopEntry, TextThatIsNoDesktopEntryIsRefused)
{
    // One bad line refuses the whole text, even when a good Exec follows it. Also refused are keys
    // before any group, a text without the main group, an unclosed header, an empty key and bytes
    // that are not UTF-8.
    const char* const texts[] = {
        "",
        "Exec=/usr/bin/foo\n",
        "[Desktop Action quit]\nExec=/usr/bin/foo\n",
        "[Desktop Entry]\nthis line is no key\nExec=/usr/bin/foo\n",
        "[Desktop Entry\nExec=/usr/bin/foo\n",
        "[Desktop Entry]\n=/usr/bin/foo\n",
        "[Desktop Entry]\nExec=/opt/\xff\xfe\n",
        "\x89PNG\r\n\x1a\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseDesktopEntry(text).has_value());
    }
}

TEST(DesktopEntry, EntryWithoutAnExecOfItsOwnNamesNoProgram)
{
    // The first three have no plain Exec in the main group: it is absent, only localized, or
    // belongs to an action. The last has one, but its quote never closes.
    const char* const texts[] = {
        "[Desktop Entry]\nType=Application\nName=Foo\n",
        "[Desktop Entry]\nName=Foo\nExec[de]=/usr/bin/foo\n",
        "[Desktop Entry]\nName=Foo\n[Desktop Action quit]\nExec=/usr/bin/foo\n",
        "[Desktop Entry]\nExec=\"/opt/Foo Bar/foo\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(programOfEntry(text), std::nullopt);
    }
}

} // namespace
