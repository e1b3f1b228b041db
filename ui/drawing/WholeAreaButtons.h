#pragma once

#include <QCheckBox>
#include <QRadioButton>

namespace ui {

// A radio button and a check box that are clicked anywhere on their whole rectangle, not only
// on the indicator and the caption: a press beside a short caption chooses too, and is not
// passed on to the group box behind (which would drag the window).
class WholeAreaRadioButton : public QRadioButton {
    Q_OBJECT

public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

class WholeAreaCheckBox : public QCheckBox {
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& position) const override { return rect().contains(position); }
};

} // namespace ui
