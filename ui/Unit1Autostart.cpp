// The main window's check box that registers the program to start at logon.
#include "AdministratorAutostart.h"
#include "AutostartStore.h"
#include "ErrorBox.h"
#include "MessageBoxes.h"
#include "Unit1.h"

#include <QCheckBox>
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

// Has the administrator make the entry start program, or remove it when program is "", the box
// greyed meanwhile; once that is over, the box shows what is stored. A write that did not
// happen is the write error; a removal that did not happen is silent, like every failed removal.
void changeAsAdministrator(QCheckBox* box, const QString& program)
{
    const bool enabling = !program.isEmpty();
    auto* administrator = new platform::AdministratorAutostart(box);
    box->setEnabled(false);
    QObject::connect(administrator, &platform::AdministratorAutostart::finished, box,
                     [box, administrator, enabling](bool succeeded) {
                         administrator->deleteLater();
                         box->setEnabled(true);
                         const QSignalBlocker quiet(box);
                         box->setChecked(enabling
                                             ? succeeded
                                             : platform::hasAutostartValueOrSubkey(valueName()));
                         if (enabling && !succeeded)
                             platform::showErrorBox(std::make_exception_ptr(
                                 platform::autostartWriteError(valueName())));
                     });
    if (enabling)
        administrator->enable(program);
    else
        administrator->disable();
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
            if (platform::hasAutostartValueOrSubkey(valueName()) &&
                platform::AdministratorAutostart::isNeeded())
                changeAsAdministrator(ui->CB, {});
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
        const QString program = QCoreApplication::applicationFilePath();
        if (platform::isStorablePath(program) && platform::AdministratorAutostart::isNeeded()) {
            changeAsAdministrator(ui->CB, program);
            return;
        }
        try {
            platform::writeAutostartValue(valueName(), program);
        } catch (...) {
            // Nothing was written, so the box must not claim otherwise.
            const QSignalBlocker quiet(ui->CB);
            ui->CB->setChecked(false);
            throw;
        }
    });
}
