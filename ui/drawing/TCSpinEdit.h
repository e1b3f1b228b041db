#pragma once

#include <QSpinBox>

namespace ui {

// A whole-number box with arrows. A text that is not a number reads as the minimum; a number
// beyond the range may be typed and stands as typed while the box has the keyboard focus, but
// reads as the nearest end of the range. The box shows the number it reads once it loses the
// focus.
class TCSpinEdit : public QSpinBox {
    Q_OBJECT

public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& text, int& position) const override;
    int valueFromText(const QString& text) const override;
    // Its context menu (Qt's: "Rückgängig", "Kopieren" ...) in German, as the boxes.
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace ui
