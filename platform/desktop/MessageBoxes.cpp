/*
 * Asks questions in message boxes that wait in a local event loop, after installing Qt's German
 * texts once per application object.
 */
#include "MessageBoxes.h"

#include "WindowTitle.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

void useGermanStandardTexts()
{
    const QString name = QStringLiteral("GermanStandardTexts");
    QCoreApplication* const application = QCoreApplication::instance();
    if (application->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* german = new QTranslator(application);
    // Named before the load is tried, so a translation that fails to load is not looked for again.
    german->setObjectName(name);
    if (german->load(QStringLiteral("qtbase_de"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(german);
}

QMessageBox::StandardButton ask(const QString& text, const QString& caption, QMessageBox::Icon icon,
                                QMessageBox::StandardButtons buttons)
{
    // Comes before the box is built, because the standard buttons take their texts when they are
    // created.
    useGermanStandardTexts();
    QMessageBox box(icon, caption, text, buttons);
    box.setWindowModality(Qt::NonModal);
    QEventLoop waiting;
    QObject::connect(&box, &QMessageBox::finished, &waiting, &QEventLoop::quit);
    if (caption.isEmpty())
        clearNativeTitle(box);
    // Shown with show() and a separate loop, since exec() would make the box modal.
    box.show();
    waiting.exec();
    QAbstractButton* answer = box.clickedButton();
    return answer ? box.standardButton(answer) : QMessageBox::NoButton;
}

} // namespace platform
