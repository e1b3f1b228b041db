// The main window's sound: the "Play" button, the alarm's sound and the check at start.
#include "ErrorBox.h"
#include "MessageBoxes.h"
#include "SoundPlayer.h"
#include "Unit1.h"

#include <QFileInfo>

// clang-format off: the form comes last (see Unit1Form.h)
#include "Unit1Form.h"
// clang-format on

using platform::guarded;

namespace {

// Looked up in the current directory, wherever the program itself lies.
QString soundFile()
{
    return QStringLiteral("sound.wav");
}

} // namespace

void TTea::SpeedButton2Click()
{
    guarded([this] { playSound(); });
}

void TTea::SoundStep()
{
    if (ui->IBSOUND->isChecked())
        playSound();
}

void TTea::playSound()
{
    if (QFileInfo::exists(soundFile())) {
        Player->play(soundFile());
        return;
    }
    platform::ask(QStringLiteral("Es fehlt die sound.wav Datei\n     Speichern sie im selben "
                                 "Ordner eine Wav Datei als Sound.wav ab."),
                  QString(), QMessageBox::NoIcon, QMessageBox::Ok);
}

void TTea::prepareSound()
{
    // Connected before the alarm, so that its sound is not delayed by connecting.
    if (State.Running && ui->IBSOUND->isChecked())
        Player->prepare();
}

void TTea::checkSoundFile()
{
    if (!QFileInfo::exists(soundFile()))
        ui->IBSOUND->setEnabled(false);
}
