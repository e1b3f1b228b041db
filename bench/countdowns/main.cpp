// Resident memory of the program after many countdowns run to their alarm, on a clock of our
// own so that a countdown takes no real time; each notice is closed as soon as it shows.
#include "ClockTime.h"
#include "Countdown.h"
#include "Program.h"
#include "ResidentMemory.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <cstdio>
#include <memory>

namespace {

constexpr int CountdownsInAll = 1000;
constexpr int FirstReport = 100;

void report(const char* when, long kib)
{
    std::printf("%s %ld\n", when, kib);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    auto now = std::make_shared<countdown::ClockReading>(countdown::readLocalClock());
    auto advance = [&](int seconds) {
        now->moment += seconds;
        now->time = countdown::localTimeOf(now->moment);
    };

    Program program(testEnvironment([now] { return *now; }));
    const NoticeCloser closer(program.notice());
    countdown::Countdown& countdown = program.countdown();
    countdown.tick(); // the first tick sends the window to the tray
    QApplication::processEvents();
    report("rss_kib_before", residentKiB());

    for (int done = 1; done <= CountdownsInAll; ++done) {
        countdown.startStop();
        advance(30);
        countdown.tick();
        advance(30); // the end second of a one-minute countdown
        countdown.tick();
        if (countdown.state().Running || closer.closed() != done) {
            std::fprintf(stderr, "countdown %d did not reach its alarm and notice\n", done);
            return 1;
        }
        advance(1);
        QApplication::processEvents();
        if (done == FirstReport)
            report("rss_kib_after_100", residentKiB());
    }
    report("rss_kib_after_1000", residentKiB());
    return 0;
}
