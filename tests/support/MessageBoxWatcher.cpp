/*
 * A timer looks for visible message boxes every 10 ms, records each one once and answers it from a
 * single-shot timer, so that the test can sit in the box's own event loop meanwhile.
 */
#include "MessageBoxWatcher.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxWatcher::MessageBoxWatcher(QMessageBox::StandardButton answer, QObject* parent)
    : QObject(parent), button(answer)
{
    connect(&poll, &QTimer::timeout, this, &MessageBoxWatcher::answerOpenBoxes);
    poll.start(10);
}

void MessageBoxWatcher::answerOpenBoxes()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() || box->property("answered").toBool())
            continue;
        // Marked before the callback runs, since an event loop in there would let the poll find
        // this box again.
        box->setProperty("answered", true);
        boxes.push_back(
            {box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
             box->windowModality() == Qt::ApplicationModal || box->testAttribute(Qt::WA_ShowModal),
             box->parentWidget() != nullptr});
        if (duringBox)
            duringBox(*box);
        // With the box as context, the answer is dropped if the box is destroyed first.
        QTimer::singleShot(answerDelay, box, [this, box] { answer(box); });
    }
}

void MessageBoxWatcher::answer(QMessageBox* box)
{
    if (QAbstractButton* choice = box->button(button))
        choice->click();
    else
        box->reject();
}
