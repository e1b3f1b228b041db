#pragma once

#include <QAccessible>
#include <QObject>

namespace platform {

// Whether an assistive technology (a screen reader, or any client of the accessibility bus)
// reads the program's widgets, as Qt knows it, and each change of that.
class AssistiveTechnology : public QObject, private QAccessible::ActivationObserver {
    Q_OBJECT

public:
    explicit AssistiveTechnology(QObject* parent = nullptr);
    ~AssistiveTechnology() override;

    static bool reading() { return QAccessible::isActive(); }

signals:
    void readingChanged(bool reading);

private:
    void accessibilityActiveChanged(bool active) override;
};

} // namespace platform
