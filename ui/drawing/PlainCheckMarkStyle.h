#pragma once

#include <QProxyStyle>

namespace ui {

// Draws a menu's checkable items as classic menus do: a plain check mark beside the chosen
// item, nothing beside the others (Fusion draws a box beside every checkable item, and a dot
// for items of an exclusive group). Everything else is drawn by the application's style.
class PlainCheckMarkStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

} // namespace ui
