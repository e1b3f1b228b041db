// The main window's check box that registers the program to start at logon.
#include "AutostartStore.h"
#include "ErrorBox.h"
#include "MessageBoxes.h"
#include "Unit1.h"

#include <QCoreApplication>
#include <QSignalBlocker>

// clang-format off: the form comes last (see Unit1Form.h)
#include "Unit1Form.h"
// clang-format on

using platform::guarded;

namespace {

QString valueName()
{
    return QStringLiteral("Steepora 1.0");
}

} // namespace

void TTea::readAutostartRegistration()
{
    if (platform::readAutostartValue(valueName()).isEmpty())
        return;
    const QSignalBlocker quiet(ui->CB);
    ui->CB->setChecked(true);
}

void TTea::CBClick()
{
    guarded([this] {
        if (!ui->CB->isChecked()) {
            platform::deleteAutostartValue(valueName());
            platform::deleteAutostartSubkey(valueName());
            return;
        }
        const auto answer = platform::ask(
            QStringLiteral("\nMöchten Sie wirklich das bei jedem WinStart,\n Steepora 1.0 mit "
                           "gestartet wird ?"),
            QStringLiteral("AutoStart"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
        if (!ui->CB->isChecked())
            return; // unchecked again while the question was up: that click has had its say
        if (answer != QMessageBox::Yes) {
            ui->CB->setChecked(false); // runs this handler again, which removes the entry
            return;
        }
        try {
            platform::writeAutostartValue(valueName(), QCoreApplication::applicationFilePath());
        } catch (...) {
            // Nothing was written, so the box must not claim otherwise.
            const QSignalBlocker quiet(ui->CB);
            ui->CB->setChecked(false);
            throw;
        }
    });
}
