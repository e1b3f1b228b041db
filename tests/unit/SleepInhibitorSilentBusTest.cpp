// The desktop's own services on buses that take the connection and never answer, as a hung
// bus daemon does: asking, giving back and the inhibitor's end never wait on them.
#include "SleepInhibitor.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening Unix socket that never accepts: the kernel completes every connection, and
// nothing is ever read or answered.
class SilentBus {
public:
    explicit SilentBus(const QString& path) : socket(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::copy(name.begin(), name.end(), address.sun_path);
        bound = bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(socket, 16) == 0;
        busAddress = "unix:path=" + name.toStdString();
    }
    ~SilentBus() { close(socket); }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool bound = false;
    std::string busAddress;

private:
    int socket;
};

void runEventLoopFor(int milliseconds)
{
    QTimer::singleShot(milliseconds, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

struct Buses {
    const char* name;
    bool silentSession;
    bool silentSystem;
};

class OnSilentBuses : public testing::TestWithParam<Buses> {};

TEST_P(OnSilentBuses, CountdownsAndTheEndNeverWait)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SilentBus silent(folder.filePath(QStringLiteral("bus")));
    ASSERT_TRUE(silent.bound);
    // Where a bus is not the silent one, it is missing altogether.
    const std::string missing =
        "unix:path=" + folder.filePath(QStringLiteral("none")).toStdString();
    setenv("DBUS_SESSION_BUS_ADDRESS",
           (GetParam().silentSession ? silent.busAddress : missing).c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS",
           (GetParam().silentSystem ? silent.busAddress : missing).c_str(), 1);

    // A wait on a silent bus is for ever: the alarm ends the test as failed instead.
    alarm(20);
    auto inhibitor = std::make_unique<platform::SleepInhibitor>();
    inhibitor->countdownRunning({14, 56, 12});
    runEventLoopFor(200); // the connections begin, and their questions are written
    EXPECT_EQ(inhibitor->holding(), 0);
    inhibitor->noCountdown();
    inhibitor->countdownRunning({15, 1, 0}); // asks again on the same connections
    runEventLoopFor(50);
    inhibitor.reset();
    alarm(0);
}

INSTANTIATE_TEST_SUITE_P(SleepInhibitor, OnSilentBuses,
                         testing::Values(Buses{"SessionBus", true, false},
                                         Buses{"SystemBus", false, true},
                                         Buses{"BothBuses", true, true}),
                         [](const testing::TestParamInfo<Buses>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
