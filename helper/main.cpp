// steepora-autostart-helper: registers Steepora in the machine's autostart folder, or removes it,
// for a program that may not change that folder itself. pkexec runs it as the administrator:
//
//   steepora-autostart-helper enable PROGRAM   the entry starts PROGRAM, an absolute path to an
//                                              executable file
//   steepora-autostart-helper disable          the entry and the folder of its name are removed
//
// It takes no file name: whoever may run it can only make the one entry start an executable
// that is there, or remove it. Exit status 0 when done, 1 when it could not, 2 when the
// arguments were refused.
#include "AutostartStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int Refused = 2;

int say(int status, const QString& why)
{
    std::fprintf(stderr, "steepora-autostart-helper: %s\n", why.toLocal8Bit().constData());
    return status;
}

int enable(const QString& program)
{
    const QFileInfo file(program);
    if (!QDir::isAbsolutePath(program) || !file.isFile() || !file.isExecutable())
        return say(Refused,
                   QStringLiteral("not an absolute path to an executable file: ") + program);
    try {
        platform::writeAutostartEntry(platform::programEntryName(), program);
    } catch (const platform::Error& error) {
        return say(Failed, QString::fromStdString(error.what()));
    }
    return Done;
}

int disable()
{
    if (!platform::removeAutostartEntryAndFolder(platform::programEntryName()))
        return say(Failed, QStringLiteral("could not remove the entry from ") +
                               platform::autostartFolder());
    return Done;
}

} // namespace

int main(int argc, char* argv[])
{
    // Always the machine's folder, /etc/xdg/autostart, whoever calls: pkexec has cleared the
    // caller's environment, and a folder chosen by the caller would let it make every session
    // run what it likes. The program asks for the helper only where that is its folder too.
    ::unsetenv("XDG_CONFIG_DIRS");
    if (argc == 3 && std::strcmp(argv[1], "enable") == 0)
        return enable(QFile::decodeName(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "disable") == 0)
        return disable();
    return say(Refused,
               QStringLiteral("usage: steepora-autostart-helper enable PROGRAM | disable"));
}
