#include "AutostartCheckBox.h"

#include "AdministratorAutostart.h"
#include "AutostartStore.h"
#include "ErrorBox.h"
#include "MessageBoxes.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QSignalBlocker>

namespace ui {

namespace {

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
                         box->setChecked(enabling ? succeeded
                                                  : platform::hasAutostartEntryOrFolder(
                                                        platform::programEntryName()));
                         if (enabling && !succeeded)
                             platform::showErrorBox(std::make_exception_ptr(
                                 platform::autostartWriteError(platform::programEntryName())));
                     });
    if (enabling)
        administrator->enable(program);
    else
        administrator->disable();
}

} // namespace

void showAutostartRegistration(QCheckBox& box)
{
    if (platform::readAutostartEntry(platform::programEntryName()).isEmpty())
        return;
    const QSignalBlocker quiet(box);
    box.setChecked(true);
}

void applyAutostartChoice(QCheckBox& box)
{
    if (!box.isChecked()) {
        if (!platform::removeAutostartEntryAndFolder(platform::programEntryName()) &&
            platform::AdministratorAutostart::isNeeded())
            changeAsAdministrator(&box, {});
        return;
    }
    const auto answer = platform::ask(
        QStringLiteral("\nMöchten Sie wirklich das bei jedem WinStart,\n Steepora 1.0 mit "
                       "gestartet wird ?"),
        QStringLiteral("AutoStart"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    if (!box.isChecked())
        return; // unchecked again while the question was up: that click has had its say
    if (answer != QMessageBox::Yes) {
        box.setChecked(false); // runs the box's handler again, which removes the entry
        return;
    }
    const QString program = QCoreApplication::applicationFilePath();
    if (platform::isStorablePath(program) && platform::AdministratorAutostart::isNeeded()) {
        changeAsAdministrator(&box, program);
        return;
    }
    try {
        platform::writeAutostartEntry(platform::programEntryName(), program);
    } catch (...) {
        // Nothing was written, so the box must not claim otherwise.
        const QSignalBlocker quiet(&box);
        box.setChecked(false);
        throw;
    }
}

} // namespace ui
