#include "Program.h"

#include "AssistiveTechnology.h"
#include "Countdown.h"
#include "ErrorBox.h"
#include "MessageBoxes.h"
#include "SessionEnd.h"
#include "SleepInhibitor.h"
#include "TrayPresence.h"
#include "Unit1.h"
#include "Unit2.h"
#include "WallClockTimer.h"

#include <QApplication>
#include <utility>

using ui::TEsTime;
using ui::TrayPresence;
using ui::TTea;

std::unique_ptr<countdown::WallClockWake> wallClockTimer()
{
    return std::make_unique<platform::WallClockTimer>();
}

Program::Program(ProgramEnvironment environment)
    : countdownEngine(
          new countdown::Countdown(std::move(environment.clock), environment.ticking, this)),
      // Before the window, so that the icon shows before the form's text starts the font
      // machinery.
      trayPresence(new TrayPresence(environment.trayAvailable, this)),
      Tea(std::make_unique<TTea>(*countdownEngine)), EsTime(std::make_unique<TEsTime>())
{
    using countdown::Countdown;
    Countdown* const model = countdownEngine;
    connect(model, &Countdown::failed, this,
            [](const std::exception_ptr& error) { platform::showErrorBox(error); });

    // The tick, shown by the window, which goes to the tray on the first one.
    connect(model, &Countdown::tickBegins, Tea.get(), &TTea::startUpStep);
    connect(model, &Countdown::clockRead, Tea.get(), &TTea::showClock);
    connect(model, &Countdown::endTimeRead, Tea.get(), &TTea::showEndTime);
    connect(Tea.get(), &TTea::shownChanged, model, &Countdown::clockOnView);
    // Hidden, a countdown sleeps until its end unless its labels are read aloud.
    if (environment.wake)
        model->useWallClockWake(environment.wake());
    auto* reader = new platform::AssistiveTechnology(this);
    connect(reader, &platform::AssistiveTechnology::readingChanged, model,
            &Countdown::clockReadAloud);
    model->clockReadAloud(platform::AssistiveTechnology::reading());
    // What a screen reader says of Qt's controls (their actions' names) is German too.
    connect(reader, &platform::AssistiveTechnology::readingChanged, this, [](bool reading) {
        if (reading)
            platform::useGermanStandardTexts();
    });
    if (platform::AssistiveTechnology::reading())
        platform::useGermanStandardTexts();

    // Counting or idle, in the window, in the tray and to the machine.
    connect(model, &Countdown::RunningChanged, Tea.get(), &TTea::showRunning);
    connect(model, &Countdown::RunningChanged, trayPresence, &TrayPresence::showRunning);
    auto* sleep = new platform::SleepInhibitor(this);
    connect(model, &Countdown::RunningChanged, sleep, [this, sleep](bool running) {
        if (running)
            sleep->countdownRunning(countdownEngine->state().end().time);
        else
            sleep->noCountdown();
    });
    connect(model, &Countdown::RunningChanged, Tea.get(), &TTea::prepareSound);

    // One chosen length, wherever it was chosen.
    connect(model, &Countdown::presetChosen, Tea.get(), &TTea::showPreset);
    connect(model, &Countdown::presetChosen, trayPresence, &TrayPresence::checkPreset);

    // The alarm's sound, then its notice, which holds the window while it was visible.
    connect(model, &Countdown::SoundStep, Tea.get(), &TTea::SoundStep);
    connect(model, &Countdown::NoticeStep, EsTime.get(),
            [this] { EsTime->showNotice(Tea->isVisible() ? Tea.get() : nullptr); });

    // The tray's menu.
    connect(trayPresence, &TrayPresence::optionsChosen, this, &Program::showOptions);
    connect(trayPresence, &TrayPresence::presetChosen, this, &Program::choosePresetFromMenu);
    connect(trayPresence, &TrayPresence::startStopChosen, model, &Countdown::startStop);
    connect(trayPresence, &TrayPresence::quitChosen, this, &Program::askToQuit);
    // Queued, so that the session manager's message is read to its end before the program ends.
    connect(new platform::SessionEnd(this), &platform::SessionEnd::ending, this, &Program::quit,
            Qt::QueuedConnection);

    Tea->finishCreation();
}

Program::~Program() = default;

void Program::showOptions()
{
    Tea->Options1Click();
}

void Program::choosePresetFromMenu(int row)
{
    platform::guarded([this, row] {
        Tea->focusBeforeMenuPreset();
        countdownEngine->choosePreset(row);
    });
}

void Program::askToQuit()
{
    platform::guarded([this] {
        const auto answer = platform::ask(
            QStringLiteral("\nMöchten Sie wirklich Steepora 1.0 beenden?"),
            QStringLiteral("Beenden?"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes)
            quit();
    });
}

void Program::quit()
{
    // Once: the session's end may come while the question is up.
    if (Quitting)
        return;
    Quitting = true;
    // QApplication::quit() would first ask each window to close, and the notice, which only
    // hides, would call the end off.
    QApplication::exit(0);
}
