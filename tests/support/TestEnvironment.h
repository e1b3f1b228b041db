#pragma once

#include "ClockTime.h"
#include "Unit1.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

// A clock the test sets by hand to a time of day; the window reads it through clock(). The
// clock moves to the nearest moment showing that time: forward by less than twelve hours, or
// else back. The tests run in UTC, where moment and time of day agree.
class FakeClock {
public:
    void set(int hour, int minute, int second, int millisecond = 2)
    {
        const countdown::ClockTime time{hour, minute, second};
        constexpr int HalfDay = countdown::SecondsPerDay / 2;
        int step = countdown::secondOfDay(time) - countdown::secondOfDay(reading->time);
        step =
            (step % countdown::SecondsPerDay + countdown::SecondsPerDay) % countdown::SecondsPerDay;
        if (step >= HalfDay)
            step -= countdown::SecondsPerDay;
        *reading = {time, millisecond, reading->moment + step};
    }
    countdown::ClockFunction clock() const
    {
        return [reading = reading] { return *reading; };
    }

private:
    std::shared_ptr<countdown::ClockReading> reading =
        std::make_shared<countdown::ClockReading>(countdown::ClockReading{{12, 0, 0}, 2, Noon});

    static constexpr countdown::Moment Noon = 1767268800; // 1 January 2026, 12:00 UTC
};

// Whether the window's half-second timer runs in a test, or the test calls Timer1Timer itself.
enum class Ticks { ByHand, OnTheTimer };

// The main window's environment in a test: the given clock, a notification area (the offscreen
// platform has none, so the window is told there is one), and ticks by hand unless asked.
inline TeaEnvironment testEnvironment(countdown::ClockFunction clock = countdown::readLocalClock,
                                      Ticks ticks = Ticks::ByHand)
{
    return {std::move(clock), [] { return true; }, ticks == Ticks::OnTheTimer};
}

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
        const QByteArray samples(8000, '\0');
        QByteArray header;
        QDataStream out(&header, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("RIFF", 4);
        out << quint32(36 + samples.size());
        out.writeRawData("WAVEfmt ", 8);
        out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000)
            << quint16(2) << quint16(16);
        out.writeRawData("data", 4);
        out << quint32(samples.size());
        file.write(header + samples);
    }

private:
    QTemporaryDir folder;
    QString previous;
};
