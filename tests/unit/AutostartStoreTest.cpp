#include "AutostartStore.h"

#include "EnvironmentVariable.h"
#include "Error.h"
#include "FileChecks.h"
#include "QtPrinting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using platform::autostartFolder;
using platform::deleteAutostartEntry;
using platform::deleteAutostartFolder;
using platform::readAutostartEntry;
using platform::writeAutostartEntry;

QString entryName()
{
    return QStringLiteral("Steepora 1.0");
}

// The one error for an entry that is there but gives no program: malformed, without Exec, too
// long, unreadable, or a folder or pipe instead of a file.
std::string invalidDataType()
{
    return QStringLiteral("Ungültiger Datentyp für 'Steepora 1.0'").toStdString();
}

// The one error of a failed write, be it for a bad path, a folder that cannot be made, missing
// rights or a write that broke off.
std::string writeFailed()
{
    return QStringLiteral("Konnte Daten für 'Steepora 1.0' nicht setzen").toStdString();
}

// The text of the error that action throws, or "no error".
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const platform::Error& error) {
        return error.what();
    } catch (...) {
        // A text of its own, so that an exception of the wrong type matches neither an expected
        // message nor "no error".
        return "an exception that is no platform::Error";
    }
    return "no error";
}

// What a forked child reported: the text its action returned, or why it did not run it.
struct ChildReport {
    // False when the pipe, the fork or the preparation failed, which lets a caller skip its test
    // where the machine does not allow it.
    bool ran = false;
    std::string text;
};

// Runs action in a child process after prepare, which returns "" when the child is ready or
// why it is not. The child only reports through a pipe: no test assertion runs there.
ChildReport inChild(const std::function<std::string()>& prepare,
                    const std::function<std::string()>& action)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {false, std::string("no pipe: ") + std::strerror(errno)};
    const pid_t child = ::fork();
    if (child < 0)
        return {false, std::string("no fork: ") + std::strerror(errno)};
    if (child == 0) {
        ::close(pipeEnds[0]);
        const std::string notReady = prepare();
        // The first character tells the parent which text follows: '+' the action's result, '-'
        // the reason it did not run. It also means that an action returning an empty text still
        // sends one byte, and so differs from a child that died.
        const std::string report = notReady.empty() ? "+" + action() : "-" + notReady;
        [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], report.data(), report.size());
        ::_exit(0); // no destructors: they would remove the parent's temporary folder
    }
    ::close(pipeEnds[1]);
    // The loop ends at end of file, which comes only once every write end is closed; hence the
    // parent closed its own before reading. Reading ahead of waitpid() also keeps a child with a
    // long report from waiting for ever on a full pipe.
    std::string report;
    char buffer[256];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that died counts as having run, so its test fails on this text instead of being
    // skipped.
    if (report.empty())
        return {true, "the child ended without a report"};
    return {report.front() == '+', report.substr(1)};
}

// Root may read and write anything, so a child run as root gives up to user nobody; any other
// user has no such rights already.
std::function<std::string()> asUnprivilegedUser(const QString& mustReach)
{
    return [mustReach] {
        constexpr uid_t nobody = 65534;
        // The order matters: groups first, then the group ids, then the user ids, because without
        // root's user id the others could no longer be changed. Real, effective and saved ids all
        // change, which leaves no way back to root.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
             ::setresuid(nobody, nobody, nobody) != 0))
            return std::string("cannot become user nobody: ") + std::strerror(errno);
        // For a folder, X_OK asks for the right to enter it. If the temporary folder lies below
        // one that is closed to others, the test could say nothing about the store, so this
        // becomes a reason to skip.
        if (::access(QFile::encodeName(mustReach).constData(), X_OK) != 0)
            return "an unprivileged user cannot reach " + mustReach.toStdString();
        return std::string();
    };
}

// Files larger than limit bytes cannot be written: writing stops in the middle.
std::function<std::string()> withFileSizeLimit(rlim_t limit)
{
    return [limit] {
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        // The soft and the hard limit are the same. They hold for the rest of the child's life and
        // do not touch the parent.
        const rlimit fileSize{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0)
            return std::string("cannot limit the file size: ") + std::strerror(errno);
        return std::string();
    };
}

// ASSERT macros need a function that returns void, and they leave only this function: after a
// failure here the calling test goes on, with the failure recorded.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(text), text.size());
}

// Paths that need every kind of quoting and escaping an entry has.
const char16_t* const trickyPaths[] = {
    u"/usr/bin/steepora",
    u"/opt/Steepora 1.0/steepora",
    uR"(/opt/a"b'c`d\e)",
    uR"(/opt/ends in a backslash\)",
    u"/opt/$HOME/100%/~x;y|z&*?#()<>",
    u"/opt/line\nbreak\ttab",
    u" /leading space",
    u"/opt/Küche/Tee ☕/steepora",
};

// Points XDG_CONFIG_DIRS at a temporary folder while a test runs, and puts it back after. A
// session that names no /etc/xdg writes to its last folder: the machine's stays untouched.
class AutostartStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        // Made 0700; a child run as another user must be able to look inside.
        ASSERT_EQ(::chmod(QFile::encodeName(config.path()).constData(), 0755), 0);
        pointConfigDirsAt(config.path());
    }

    void pointConfigDirsAt(const QString& value) const { configDirs.set(value.toStdString()); }

    QString folder() const { return config.path() + QStringLiteral("/autostart"); }
    QString entry() const { return folder() + QStringLiteral("/Steepora 1.0.desktop"); }
    // The folder named like the entry but without ".desktop". deleteAutostartFolder() works on
    // this one and deleteAutostartEntry() on the file, each leaving the other alone.
    QString subkey() const { return folder() + QStringLiteral("/Steepora 1.0"); }

    void makeFolder(const QString& path) const { ASSERT_TRUE(QDir().mkpath(path)); }

    QTemporaryDir config;

    // Unset at first and given its value in SetUp. As it is declared after config it is destroyed
    // before it, so the variable has its old value back by the time the temporary folder is
    // removed.
    const EnvironmentVariable configDirs{"XDG_CONFIG_DIRS", std::nullopt};
};

// The session's folders are each absolute one of XDG_CONFIG_DIRS in its order; the entry is
// written to /etc/xdg/autostart, where the administrator's helper writes, whenever the session
// looks there, and only a session that never does writes to the last of its own.
TEST_F(AutostartStoreTest, SessionFoldersAndTheFolderWrittenTo)
{
    const struct {
        std::optional<const char*> configDirs;
        QStringList searched;
        const char* written;
    } cases[] = {
        {std::nullopt, {"/etc/xdg/autostart"}, "/etc/xdg/autostart"},
        {"", {"/etc/xdg/autostart"}, "/etc/xdg/autostart"},
        {"relative/xdg:.", {"/etc/xdg/autostart"}, "/etc/xdg/autostart"},
        {"/etc/xdg/xdg-ubuntu:/etc/xdg",
         {"/etc/xdg/xdg-ubuntu/autostart", "/etc/xdg/autostart"},
         "/etc/xdg/autostart"},
        {":relative:/srv/xdg/::/etc//xdg/",
         {"/srv/xdg/autostart", "/etc/xdg/autostart"},
         "/etc/xdg/autostart"},
        {"/etc/xdg:/srv/xdg", {"/etc/xdg/autostart", "/srv/xdg/autostart"}, "/etc/xdg/autostart"},
        {"/srv/xdg:/srv/xdg/", {"/srv/xdg/autostart"}, "/srv/xdg/autostart"},
        {"/srv/first:/srv/last",
         {"/srv/first/autostart", "/srv/last/autostart"},
         "/srv/last/autostart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configDirs.value_or("(unset)"));
        configDirs.set(c.configDirs ? std::optional<std::string>(*c.configDirs) : std::nullopt);
        EXPECT_EQ(platform::sessionAutostartFolders(), c.searched);
        EXPECT_EQ(autostartFolder(), QString::fromUtf8(c.written));
    }
}

TEST_F(AutostartStoreTest, MissingFolderOrEntryReadsEmpty)
{
    // Three ways for the entry to be absent, in turn: no folder, a folder with only another
    // program's entry, and a link that leads nowhere. None of them is an error.
    EXPECT_EQ(readAutostartEntry(entryName()), QString());
    makeFolder(folder());
    writeText(folder() + QStringLiteral("/other.desktop"),
              "[Desktop Entry]\nType=Application\nName=other\nExec=/usr/bin/other\n");
    EXPECT_EQ(readAutostartEntry(entryName()), QString());
    ASSERT_EQ(::symlink("nowhere.desktop", QFile::encodeName(entry()).constData()), 0);
    EXPECT_EQ(readAutostartEntry(entryName()), QString());
}

// The session starts the entry of the first folder that has one; a missing folder, and one this
// user cannot search, have none for it, as root can search any.
TEST_F(AutostartStoreTest, EntryIsReadFromTheFirstFolderThatHasOne)
{
    const auto autostartIn = [this](const char* name) {
        return config.path() + u'/' + QLatin1String(name) + QStringLiteral("/autostart");
    };
    pointConfigDirsAt(QStringList{config.path() + QStringLiteral("/missing"),
                                  config.path() + QStringLiteral("/locked"),
                                  config.path() + QStringLiteral("/found"), config.path()}
                          .join(u':'));
    for (const char* name : {"locked", "found"}) {
        makeFolder(autostartIn(name));
        writeText(autostartIn(name) + QStringLiteral("/Steepora 1.0.desktop"),
                  "[Desktop Entry]\nExec=/usr/bin/" + QByteArray(name) + "\n");
    }
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/written"));
    ASSERT_EQ(::chmod(QFile::encodeName(autostartIn("locked")).constData(), 0), 0);

    const ChildReport report = inChild(asUnprivilegedUser(autostartIn("found")), [] {
        return readAutostartEntry(entryName()).toStdString();
    });
    EXPECT_EQ(readAutostartEntry(entryName()), ::geteuid() == 0 ? QStringLiteral("/usr/bin/locked")
                                                                : QStringLiteral("/usr/bin/found"));
    ::chmod(QFile::encodeName(autostartIn("locked")).constData(), 0755);
    if (!report.ran)
        GTEST_SKIP() << report.text;
    EXPECT_EQ(report.text, "/usr/bin/found");
}

// Unchecked, the program must not start at logon any more: its entry goes from every folder the
// session looks in, not only from the one it is written to, or the next one would be started.
// Where this user may change nothing, it stays, and the removal says so.
TEST_F(AutostartStoreTest, RemovingReachesEveryFolderTheUserMayChange)
{
    const QString first = config.path() + QStringLiteral("/first/autostart");
    pointConfigDirsAt(config.path() + QStringLiteral("/first:") + config.path());
    const auto writeBoth = [&] {
        makeFolder(first + QStringLiteral("/Steepora 1.0/deeper"));
        writeText(first + QStringLiteral("/Steepora 1.0.desktop"),
                  "[Desktop Entry]\nExec=/usr/bin/first\n");
        writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/written"));
    };
    writeBoth();
    EXPECT_EQ(readAutostartEntry(entryName()), QStringLiteral("/usr/bin/first"));
    EXPECT_TRUE(platform::removeAutostartEntryAndFolder(entryName()));
    EXPECT_TRUE(everythingIn(first).isEmpty());
    EXPECT_TRUE(everythingIn(folder()).isEmpty());

    writeBoth();
    ASSERT_EQ(::chmod(QFile::encodeName(first).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0777), 0);
    const ChildReport report = inChild(asUnprivilegedUser(first), [] {
        return platform::removeAutostartEntryAndFolder(entryName()) ? "none left" : "some left";
    });
    ::chmod(QFile::encodeName(first).constData(), 0755);
    if (!report.ran)
        GTEST_SKIP() << report.text;
    EXPECT_EQ(report.text, "some left");
    EXPECT_EQ(readAutostartEntry(entryName()), QStringLiteral("/usr/bin/first"));
    EXPECT_EQ(everythingIn(folder()), QStringList());
}

TEST_F(AutostartStoreTest, WrittenPathReadsBackExactly)
{
    for (const char16_t* path : trickyPaths) {
        const QString program = QString::fromUtf16(path);
        SCOPED_TRACE(program.toStdString());
        writeAutostartEntry(entryName(), program);
        EXPECT_EQ(readAutostartEntry(entryName()), program);
    }
    // Each path replaced the entry of the one before, so a single name must be left, without any
    // temporary file.
    EXPECT_EQ(everythingIn(folder()), QStringList{QStringLiteral("Steepora 1.0.desktop")});
}

TEST_F(AutostartStoreTest, WrittenEntryPassesDesktopFileValidate)
{
    // An outside judge of the format is needed because the test that reads entries back would also
    // pass if writing and reading shared the same mistake.
    const QString validator =
        QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (Debian: desktop-file-utils)";
    for (const char16_t* path : trickyPaths) {
        SCOPED_TRACE(QString::fromUtf16(path).toStdString());
        writeAutostartEntry(entryName(), QString::fromUtf16(path));
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry()});
        ASSERT_TRUE(validate.waitForFinished(10000));
        const QString findings = QString::fromUtf8(validate.readAll());
        EXPECT_EQ(validate.exitCode(), 0) << findings.toStdString();
        // The validator can print warnings and still exit with 0, so its output is searched too.
        EXPECT_FALSE(findings.contains(QStringLiteral("error")) ||
                     findings.contains(QStringLiteral("warning")))
            << findings.toStdString();
        const QByteArray text = contentsOf(entry());
        EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Steepora 1.0\n"))
            << text.toStdString();
    }
}

TEST_F(AutostartStoreTest, WriteCreatesMissingFolders)
{
    // None of the folders not, there and yet exists, so the write has to make all three and
    // autostart below them.
    pointConfigDirsAt(config.path() + QStringLiteral("/not/there/yet"));
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/steepora"));
    EXPECT_TRUE(QFileInfo::exists(config.path() +
                                  QStringLiteral("/not/there/yet/autostart/Steepora 1.0.desktop")));
    EXPECT_EQ(readAutostartEntry(entryName()), QStringLiteral("/usr/bin/steepora"));
}

// The folder is made for every user's session to read and only its owner to change, whatever
// umask the program was started with.
TEST_F(AutostartStoreTest, FoldersAreMade0755AndTheEntry0644WhateverTheUmask)
{
    for (const mode_t umask : {0000, 0022, 0077}) {
        SCOPED_TRACE("umask " + std::to_string(umask));
        // The number appears in decimal: umask 0077 gives umask63, and below it xdg and autostart.
        // A new name for each umask means that all three folders are made afresh under it.
        const QString configFolder = config.path() + QStringLiteral("/umask%1/xdg").arg(umask);
        pointConfigDirsAt(configFolder);
        // The umask belongs to the whole process. errorOf() catches any exception, so the old
        // value is back before the first assertion can leave the test.
        const mode_t before = ::umask(umask);
        const std::string error =
            errorOf([] { writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/steepora")); });
        ::umask(before);
        ASSERT_EQ(error, "no error");
        for (const QString& made :
             {configFolder.section(u'/', 0, -2), configFolder, autostartFolder()})
            EXPECT_EQ(modeOf(made), 0755u) << made.toStdString();
        EXPECT_EQ(modeOf(autostartFolder() + QStringLiteral("/Steepora 1.0.desktop")), 0644u);
    }
}

// A path that was no valid UTF-8 on the disk reads as "" or with characters that name no file:
// nothing that starts the program could be written.
TEST_F(AutostartStoreTest, PathThatNamesNoFileIsNotWritten)
{
    // 0xd800 is the first half of a surrogate pair, here without its second half, and so has no
    // valid UTF-8 form.
    const QString unpaired = QStringLiteral("/opt/bad") + QChar(0xd800) + QStringLiteral("/x");
    for (const QString& path : {QString(), unpaired}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(errorOf([&path] { writeAutostartEntry(entryName(), path); }), writeFailed());
        EXPECT_FALSE(QFileInfo::exists(entry()));
    }
}

// Every user's session starts the program, so every user must be able to read the entry, and
// the start read must get by without any right to change it.
TEST_F(AutostartStoreTest, UnprivilegedUserReadsTheEntry)
{
    // mkpath() follows the umask of the test run, so the mode is set outright; otherwise the child
    // might be unable to enter the folder.
    makeFolder(folder());
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    writeAutostartEntry(entryName(), QStringLiteral("/opt/Steepora 1.0/steepora"));
    EXPECT_EQ(modeOf(entry()), 0644u);

    const ChildReport report = inChild(asUnprivilegedUser(folder()), [] {
        // An exception has to become text here, since it would otherwise leave the action and run
        // on through the child's copy of the test framework.
        try {
            return readAutostartEntry(entryName()).toStdString();
        } catch (const platform::Error& error) {
            return std::string(error.what());
        }
    });
    if (!report.ran)
        GTEST_SKIP() << report.text;
    EXPECT_EQ(report.text, "/opt/Steepora 1.0/steepora");
}

TEST_F(AutostartStoreTest, WriteReplacesTheEntryAndALinkInItsPlace)
{
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/old"));
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/new"));
    EXPECT_EQ(readAutostartEntry(entryName()), QStringLiteral("/usr/bin/new"));

    // An entry linked from elsewhere is replaced; what it linked to stays as it was.
    const QString linked = config.path() + QStringLiteral("/linked.desktop");
    const QByteArray linkedText = "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/x\n";
    writeText(linked, linkedText);
    // The writes above left a file under this name, and a link cannot be made over an existing
    // one.
    ASSERT_TRUE(QFile::remove(entry()));
    ASSERT_TRUE(QFile::link(linked, entry()));
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/steepora"));
    EXPECT_FALSE(QFileInfo(entry()).isSymLink());
    EXPECT_EQ(readAutostartEntry(entryName()), QStringLiteral("/usr/bin/steepora"));
    EXPECT_EQ(contentsOf(linked), linkedText);
}

TEST_F(AutostartStoreTest, WriteBrokenOffKeepsTheOldEntryAndLeavesNoTemporaryFile)
{
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/old"));
    const QByteArray before = contentsOf(entry());

    // 16 bytes are just the line "[Desktop Entry]" with its newline. An entry written in place
    // would be left with its heading and no Exec, and the old one would be lost.
    const ChildReport report = inChild(withFileSizeLimit(16), [] {
        return errorOf([] { writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/new")); });
    });
    if (!report.ran)
        GTEST_SKIP() << report.text;
    EXPECT_EQ(report.text, writeFailed());
    EXPECT_EQ(contentsOf(entry()), before);
    EXPECT_EQ(everythingIn(folder()), QStringList{QStringLiteral("Steepora 1.0.desktop")});
}

TEST_F(AutostartStoreTest, WriteOverAFolderFailsAndLeavesNoTemporaryFile)
{
    // A file cannot take the place of a folder that has content. That "inside" is still there
    // afterwards shows that the store did not clear it away to make room.
    makeFolder(entry() + QStringLiteral("/inside"));
    EXPECT_EQ(errorOf([] { writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/x")); }),
              writeFailed());
    EXPECT_TRUE(QFileInfo(entry() + QStringLiteral("/inside")).isDir());
    EXPECT_EQ(everythingIn(folder()), QStringList{QStringLiteral("Steepora 1.0.desktop")});
}

TEST_F(AutostartStoreTest, WriteFailsWhenTheFolderCannotBeMade)
{
    // No folder can be made below a regular file, even by root, so this failure needs no child
    // with fewer rights.
    const QString regularFile = config.path() + QStringLiteral("/file");
    writeText(regularFile, "not a folder\n");
    pointConfigDirsAt(regularFile);
    EXPECT_EQ(errorOf([] { writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/x")); }),
              writeFailed());
    EXPECT_EQ(contentsOf(regularFile), "not a folder\n");
}

TEST_F(AutostartStoreTest, UnprivilegedWriteToAProtectedFolderFails)
{
    makeFolder(folder());
    // Mode 0555 lets everyone enter and list the folder but not add a name. Root is not held back
    // by it, hence the child.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0555), 0);
    const ChildReport report = inChild(asUnprivilegedUser(folder()), [] {
        return errorOf([] { writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/x")); });
    });
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    if (!report.ran)
        GTEST_SKIP() << report.text;
    EXPECT_EQ(report.text, writeFailed());
    EXPECT_TRUE(everythingIn(folder()).isEmpty());
}

TEST_F(AutostartStoreTest, EntryThatIsNoDesktopEntryWithExecIsOfAnotherType)
{
    // The binary case gives its length, 11, because it ends in three NUL bytes, at the first of
    // which a plain C string would stop.
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"malformed", "[Desktop Entry]\nthis line is no key\n"},
        {"no group", "Exec=/usr/bin/steepora\n"},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=Steepora 1.0\n"},
        {"open quote", "[Desktop Entry]\nExec=\"/opt/Steepora 1.0/steepora\n"},
        {"binary", QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11)},
    };
    makeFolder(folder());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(entry(), c.text);
        EXPECT_EQ(errorOf([] { readAutostartEntry(entryName()); }), invalidDataType());
    }
}

// A real entry fits in 64 KiB many times over; a longer one is not read whole at start.
TEST_F(AutostartStoreTest, EntryLongerThan64KiBIsOfAnotherType)
{
    const QByteArray start = "[Desktop Entry]\nType=Application\nExec=/usr/bin/steepora\n";
    // Fills the entry up with comment lines, which keep it valid, so that the size alone decides.
    // The 3 stands for "# " and the newline. For 64 KiB, the 56 bytes of start are followed by 828
    // lines of 79 bytes, and the 68 bytes that remain make a last line with 65 x.
    const auto padded = [&start](qsizetype size) {
        QByteArray text = start;
        while (text.size() < size)
            text += "# " + QByteArray(std::min<qsizetype>(size - text.size() - 3, 76), 'x') + "\n";
        return text;
    };
    makeFolder(folder());
    // The limit itself is still allowed: 65536 bytes are read, 65537 are refused.
    writeText(entry(), padded(64 * 1024));
    ASSERT_EQ(QFileInfo(entry()).size(), 64 * 1024);
    EXPECT_EQ(readAutostartEntry(entryName()), QStringLiteral("/usr/bin/steepora"));
    writeText(entry(), padded(64 * 1024 + 1));
    ASSERT_EQ(QFileInfo(entry()).size(), 64 * 1024 + 1);
    EXPECT_EQ(errorOf([] { readAutostartEntry(entryName()); }), invalidDataType());

    // A huge sparse file costs no memory to make, and is refused as quickly as the short one.
    QFile huge(entry());
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 256 << 20 is 256 MiB. The file begins with the valid text, so the refusal can come only from
    // its size.
    ASSERT_TRUE(huge.write(start) == start.size() && huge.resize(qint64(256) << 20));
    huge.close();
    EXPECT_EQ(errorOf([] { readAutostartEntry(entryName()); }), invalidDataType());
}

TEST_F(AutostartStoreTest, EntryThatIsAFolderOrAPipeIsOfAnotherType)
{
    makeFolder(entry());
    EXPECT_EQ(errorOf([] { readAutostartEntry(entryName()); }), invalidDataType());
    ASSERT_TRUE(QDir(entry()).removeRecursively());
    // Opening a pipe would wait for a writer for ever: read it where a hang ends in time.
    ASSERT_EQ(::mkfifo(QFile::encodeName(entry()).constData(), 0644), 0);
    // If the read did hang, the alarm would end the child after ten seconds without a report, and
    // the comparison below would fail. This preparation has no way to fail, so there is no reason
    // to skip.
    const ChildReport report = inChild(
        [] {
            ::alarm(10);
            return std::string();
        },
        [] { return errorOf([] { readAutostartEntry(entryName()); }); });
    EXPECT_EQ(report.text, invalidDataType());
}

TEST_F(AutostartStoreTest, UnreadableEntryIsOfAnotherType)
{
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/steepora"));
    // Only the file is closed; the folder can still be entered, so the entry is seen to exist but
    // cannot be opened. Root could read it even with mode 0000, hence the child.
    ASSERT_EQ(::chmod(QFile::encodeName(entry()).constData(), 0000), 0);
    const ChildReport report = inChild(asUnprivilegedUser(folder()), [] {
        return errorOf([] { readAutostartEntry(entryName()); });
    });
    if (!report.ran)
        GTEST_SKIP() << report.text;
    EXPECT_EQ(report.text, invalidDataType());
}

TEST_F(AutostartStoreTest, DeleteRemovesOnlyTheEntry)
{
    EXPECT_NO_THROW(deleteAutostartEntry(entryName())); // no folder yet
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/steepora"));
    makeFolder(subkey());
    writeText(folder() + QStringLiteral("/other.desktop"), "[Desktop Entry]\nExec=/usr/bin/o\n");

    deleteAutostartEntry(entryName());
    EXPECT_EQ(readAutostartEntry(entryName()), QString());
    // The names are sorted by character code, which puts the capital S before the small o. The
    // outer parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(everythingIn(folder()),
              (QStringList{QStringLiteral("Steepora 1.0"), QStringLiteral("other.desktop")}));
    EXPECT_NO_THROW(deleteAutostartEntry(entryName())); // already gone
}

TEST_F(AutostartStoreTest, DeleteFolderRemovesTheWholeTreeAndNothingElse)
{
    EXPECT_NO_THROW(deleteAutostartFolder(entryName())); // no folder yet
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/steepora"));
    // A hidden folder at the bottom is what a plain listing would miss, and then the folders above
    // it could not be removed either.
    makeFolder(subkey() + QStringLiteral("/deeper/still/.hidden"));
    writeText(subkey() + QStringLiteral("/top.txt"), "x");
    writeText(subkey() + QStringLiteral("/deeper/still/.hidden/file"), "x");

    deleteAutostartFolder(entryName());
    EXPECT_FALSE(QFileInfo::exists(subkey()));
    EXPECT_EQ(readAutostartEntry(entryName()), QStringLiteral("/usr/bin/steepora"));
    EXPECT_NO_THROW(deleteAutostartFolder(entryName())); // already gone
}

TEST_F(AutostartStoreTest, DeleteFolderNeverFollowsALinkOut)
{
    const QString outside = config.path() + QStringLiteral("/outside");
    makeFolder(outside + QStringLiteral("/folder"));
    writeText(outside + QStringLiteral("/file"), "keep me");
    writeText(outside + QStringLiteral("/folder/file"), "keep me too");
    // This holds only the names at the top, so the contents of the files are compared separately
    // below.
    const QStringList outsideBefore = everythingIn(outside);

    // Links inside the subkey go as links.
    makeFolder(subkey() + QStringLiteral("/deeper"));
    // One link leads to a folder, which a recursive removal could walk into; the other, a level
    // deeper, leads to a file.
    ASSERT_TRUE(QFile::link(outside, subkey() + QStringLiteral("/to outside")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/file"),
                            subkey() + QStringLiteral("/deeper/to file")));
    deleteAutostartFolder(entryName());
    EXPECT_FALSE(QFileInfo::exists(subkey()));
    EXPECT_EQ(everythingIn(outside), outsideBefore);
    EXPECT_EQ(contentsOf(outside + QStringLiteral("/folder/file")), "keep me too");

    // A subkey that is itself a link goes as a link.
    ASSERT_TRUE(QFile::link(outside, subkey()));
    deleteAutostartFolder(entryName());
    // exists() follows links and would also be false for a link left behind after its target was
    // deleted; isSymLink() looks at the link itself.
    EXPECT_FALSE(QFileInfo(subkey()).isSymLink());
    EXPECT_EQ(everythingIn(outside), outsideBefore);
    EXPECT_EQ(contentsOf(outside + QStringLiteral("/file")), "keep me");
}

TEST_F(AutostartStoreTest, DeleteFolderLeavesAFileOfThatName)
{
    makeFolder(folder());
    writeText(subkey(), "not a subkey");
    // No exception is expected either: one would fail the test here.
    deleteAutostartFolder(entryName());
    EXPECT_EQ(contentsOf(subkey()), "not a subkey");
}

TEST_F(AutostartStoreTest, RemovingEntryAndFolderTellsWhetherAnythingIsLeft)
{
    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/steepora"));
    makeFolder(subkey() + QStringLiteral("/deeper"));
    EXPECT_TRUE(platform::removeAutostartEntryAndFolder(entryName()));
    EXPECT_FALSE(platform::hasAutostartEntryOrFolder(entryName()));

    writeAutostartEntry(entryName(), QStringLiteral("/usr/bin/steepora"));
    writeText(subkey(), "not a subkey"); // a file where the folder would be is never removed
    // The result is false because of the file that stays, although the entry itself is gone, as
    // the next check shows.
    EXPECT_FALSE(platform::removeAutostartEntryAndFolder(entryName()));
    EXPECT_EQ(readAutostartEntry(entryName()), QString());
}

} // namespace
