#pragma once

#include "Countdown.h"
#include "FakeClock.h"
#include "Program.h"
#include "TrayPresence.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WavBytes.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

// Whether the countdown's half-second timer starts by itself in a test, or the test calls
// Timer1Timer itself.
enum class Ticks { ByHand, OnTheTimer };

// The program's environment in a test: the given clock, a notification area (the offscreen
// platform has none, so the program is told there is one), ticks by hand unless asked, and no
// wake on the machine's wall clock (which knows nothing of the test's clock) unless given.
inline ProgramEnvironment
testEnvironment(countdown::ClockFunction clock = countdown::readLocalClock,
                Ticks ticks = Ticks::ByHand,
                std::function<std::unique_ptr<countdown::WallClockWake>()> wake = {})
{
    return {std::move(clock), [] { return true; }, ticks == Ticks::OnTheTimer, std::move(wake)};
}

// Closes each notice of the program as soon as it shows, for tests of what comes before it.
class NoticeCloser : public QObject {
public:
    explicit NoticeCloser(ui::TEsTime& notice) : QObject(&notice), notice(notice)
    {
        notice.installEventFilter(this);
    }
    int closed() const { return count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &notice && event->type() == QEvent::Show)
            QTimer::singleShot(0, &notice, [this] {
                notice.SpeedButton1Click();
                ++count;
            });
        return QObject::eventFilter(watched, event);
    }

private:
    ui::TEsTime& notice;
    int count = 0;
};

// A working folder of the test's own, made current for the object's lifetime, holding a
// "sound.wav" unless told otherwise; the program looks its sound up there.
class WorkingFolder {
public:
    enum Sound { WithSound, WithoutSound };

    explicit WorkingFolder(Sound sound = WithSound) : previous(QDir::currentPath())
    {
        if (sound == WithSound)
            writeSound();
        QDir::setCurrent(folder.path());
    }
    ~WorkingFolder() { QDir::setCurrent(previous); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    QString soundPath() const { return folder.filePath(QStringLiteral("sound.wav")); }
    void removeSound() const { QFile::remove(soundPath()); }

    // A short, silent, well-formed PCM WAV file.
    void writeSound() const
    {
        QFile file(soundPath());
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(soundPath()));
        file.write(wavbytes::wav(QByteArray(8000, '\0'), {.sampleRate = 8000}));
    }

private:
    QTemporaryDir folder;
    QString previous;
};
