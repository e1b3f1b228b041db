#include "AutostartStore.h"
#include "EnvironmentVariable.h"
#include "FileChecks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The administrator's autostart helper, run as root in a mount namespace of its own where a
// temporary folder stands in for /etc/xdg: it always writes the machine's folder.
namespace {

// A status of -1 means that there is no exit code to judge: the process did not start, crashed or
// ran out of time.
struct Outcome {
    int status = -1;
    std::string errors;
};

class AutostartHelperTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the helper's folder is only stood in for as root";
        ASSERT_TRUE(machine.isValid() && elsewhere.isValid() && programs.isValid());
        // QTemporaryDir makes its folder 0700; as a system folder it has to be open for others to
        // read and enter.
        ASSERT_EQ(::chmod(QFile::encodeName(machine.path()).constData(), 0755), 0);
        // A disable with nothing to remove changes nothing, so it can serve to find out whether
        // unshare and the bind mount work here.
        const Outcome probe = run({QStringLiteral("disable")});
        if (probe.status != 0)
            GTEST_SKIP() << "no private mount namespace: " << probe.errors;
    }

    // Runs the helper with arguments, its caller's XDG_CONFIG_DIRS configDirs (elsewhere unless
    // given).
    Outcome run(const QStringList& arguments, const QString& configDirs = {}) const
    {
        QProcess helper;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"),
                           configDirs.isNull() ? elsewhere.path() : configDirs);
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral("unshare"),
                     QStringList{QStringLiteral("--mount"), QStringLiteral("--"),
                                 QStringLiteral("sh"), QStringLiteral("-c"),
                                 QStringLiteral("mount --bind \"$0\" /etc/xdg && exec \"$@\""),
                                 machine.path(), QStringLiteral(AUTOSTART_HELPER)} +
                         arguments);
        if (!helper.waitForFinished(30000))
            return {-1, "the helper did not end"};
        return {helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1,
                helper.readAllStandardError().toStdString()};
    }

    QString machineEntry() const { return machine.filePath("autostart/Steepora 1.0.desktop"); }

    // An executable at a path that needs quoting in an entry.
    QString program() const
    {
        const QString path = programs.filePath(QStringLiteral("Tee $HOME \"Ei\"/steepora"));
        // Made once per test. QFile::copy takes the permissions along, so the copy is executable,
        // as enable demands.
        if (!QFileInfo::exists(path)) {
            QDir().mkpath(QFileInfo(path).path());
            QFile::copy(QStringLiteral("/bin/true"), path);
        }
        return path;
    }

    QTemporaryDir machine;   // stands in for /etc/xdg
    QTemporaryDir elsewhere; // where the caller's environment points
    QTemporaryDir programs;
};

TEST_F(AutostartHelperTest, RefusesAnythingButEnableAnExecutableOrDisable)
{
    QFile plain(programs.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QStringList cases[] = {
        {},
        {QStringLiteral("enable")},
        {QStringLiteral("enable"), QStringLiteral("steepora")},
        {QStringLiteral("enable"), QStringLiteral("bin/../steepora")},
        {QStringLiteral("enable"), plain.fileName()},          // not executable
        {QStringLiteral("enable"), programs.path()},           // a folder
        {QStringLiteral("enable"), programs.filePath("gone")}, // not there
        {QStringLiteral("enable"), program(), QStringLiteral("--now")},
        {QStringLiteral("disable"), QStringLiteral("/etc/xdg/autostart/other.desktop")},
        {QStringLiteral("write"), QStringLiteral("/etc/passwd"), program()},
        {QStringLiteral("--folder=/tmp"), QStringLiteral("enable"), program()},
    };
    for (const QStringList& arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        // Status 2 tells a refusal from success and from the -1 of run(). The empty folders show
        // that the refusal came before anything was made, even the autostart folder.
        EXPECT_EQ(run(arguments).status, 2);
        EXPECT_TRUE(everythingIn(machine.path()).isEmpty());
        EXPECT_TRUE(everythingIn(elsewhere.path()).isEmpty());
    }
}

// The helper's entry is the program's own, byte for byte, in the machine's folder whatever the
// caller's environment names; the folder it makes is 0755 and the entry 0644 under any umask.
// A program whose session reads /etc/xdg, whatever else it names, writes that folder too: the
// two agree where the program asks for the helper.
TEST_F(AutostartHelperTest, EnableWritesTheProgramsOwnEntryInTheMachinesFolder)
{
    QTemporaryDir own;
    {
        const EnvironmentVariable configDirs("XDG_CONFIG_DIRS", own.path().toStdString());
        platform::writeAutostartEntry(QStringLiteral("Steepora 1.0"), program());
    }
    const QByteArray expected = contentsOf(own.filePath("autostart/Steepora 1.0.desktop"));

    const QString sessions[] = {
        elsewhere.path(),
        QStringLiteral(""),
        QStringLiteral("relative/xdg"),
        QStringLiteral("/etc/xdg/xdg-ubuntu:/etc/xdg"),
        elsewhere.path() + QStringLiteral("/missing:") + elsewhere.path() +
            QStringLiteral(":/etc/xdg/"),
    };
    for (const QString& session : sessions) {
        SCOPED_TRACE(session.toStdString());
        if (session != elsewhere.path()) { // naming no /etc/xdg, the program writes it itself
            const EnvironmentVariable configDirs("XDG_CONFIG_DIRS", session.toStdString());
            EXPECT_EQ(platform::autostartFolder(), platform::machineAutostartFolder());
        }
        const mode_t before = ::umask(077);
        const Outcome outcome = run({QStringLiteral("enable"), program()}, session);
        ::umask(before);
        ASSERT_EQ(outcome.status, 0) << outcome.errors;
        EXPECT_EQ(contentsOf(machineEntry()), expected);
        EXPECT_EQ(modeOf(machineEntry()), 0644u);
        EXPECT_EQ(modeOf(machine.filePath("autostart")), 0755u);
        EXPECT_EQ(everythingIn(machine.filePath("autostart")),
                  QStringList{QStringLiteral("Steepora 1.0.desktop")});
        EXPECT_TRUE(everythingIn(elsewhere.path()).isEmpty());
        ASSERT_EQ(run({QStringLiteral("disable")}, session).status, 0);
        EXPECT_TRUE(everythingIn(machine.filePath("autostart")).isEmpty());
    }
}

TEST_F(AutostartHelperTest, DisableRemovesTheEntryAndItsFolderFollowingNoLink)
{
    ASSERT_EQ(run({QStringLiteral("enable"), program()}).status, 0);
    // The link takes the place of the folder named like the entry. It has to go, while the folder
    // it points to keeps its content.
    const QString outside = programs.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/kept")));
    ASSERT_TRUE(QFile::link(outside, machine.filePath("autostart/Steepora 1.0")));

    const Outcome outcome = run({QStringLiteral("disable")});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(everythingIn(machine.filePath("autostart")).isEmpty());
    EXPECT_EQ(everythingIn(outside), QStringList{QStringLiteral("kept")});
    EXPECT_EQ(run({QStringLiteral("disable")}).status, 0); // nothing left to remove
}

} // namespace
