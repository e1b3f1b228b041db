/*
 * Passes Qt's accessibility activation callback on as the readingChanged signal, staying
 * registered as an observer from construction to destruction.
 */
#include "AssistiveTechnology.h"

namespace platform {

AssistiveTechnology::AssistiveTechnology(QObject* parent) : QObject(parent)
{
    QAccessible::installActivationObserver(this);
}

AssistiveTechnology::~AssistiveTechnology()
{
    QAccessible::removeActivationObserver(this);
}

void AssistiveTechnology::accessibilityActiveChanged(bool active)
{
    emit readingChanged(active);
}

} // namespace platform
