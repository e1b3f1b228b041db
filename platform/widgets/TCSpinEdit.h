#pragma once

#include <QSpinBox>

// A whole-number box with arrows. A text that is not a number reads as the minimum, and the
// box shows that number once it loses the keyboard focus.
class TCSpinEdit : public QSpinBox {
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& text, int& position) const override;
    int valueFromText(const QString& text) const override;
};
