/*
 * Gives checkable menu items a plain tick in two steps. An exclusive item is handed to the base
 * style as a non-exclusive one, so that style asks for a check box indicator. The request arrives
 * in drawPrimitive, which paints a tick or nothing.
 */
#include "PlainCheckMarkStyle.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionMenuItem>

namespace ui {

void PlainCheckMarkStyle::drawControl(ControlElement element, const QStyleOption* option,
                                      QPainter* painter, const QWidget* widget) const
{
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->checkType != QStyleOptionMenuItem::Exclusive) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Drawn as a check box, whose indicator below is the plain mark.
    QStyleOptionMenuItem checkBoxItem(*item);
    checkBoxItem.checkType = QStyleOptionMenuItem::NonExclusive;
    QProxyStyle::drawControl(element, &checkBoxItem, painter, widget);
}

void PlainCheckMarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                        QPainter* painter, const QWidget* widget) const
{
    // A null widget fails the cast too, so an indicator drawn without its menu keeps the base
    // style's look.
    if (element != PE_IndicatorCheckBox || !qobject_cast<const QMenu*>(widget)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (!(option->state & State_On))
        return;
    const QPalette::ColorGroup group =
        option->state & State_Enabled ? QPalette::Active : QPalette::Disabled;
    const QPalette::ColorRole role =
        option->state & State_Selected ? QPalette::HighlightedText : QPalette::ButtonText;
    const QRectF box = option->rect;
    // Height scales both axes, so a wide rectangle does not stretch the tick: 20 high at the
    // origin gives (4, 10), (8.4, 15), (16.4, 5).
    const qreal size = box.height();
    QPainterPath mark;
    mark.moveTo(box.left() + size * 0.2, box.top() + size * 0.5);
    mark.lineTo(box.left() + size * 0.42, box.top() + size * 0.75);
    mark.lineTo(box.left() + size * 0.82, box.top() + size * 0.25);

    // The painter belongs to the caller, so its pen, brush and hints are put back afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Below a height of 10 the pen stays 1.5 wide.
    painter->setPen(QPen(option->palette.color(group, role), qMax(1.5, size * 0.15), Qt::SolidLine,
                         Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(mark);
    painter->restore();
}

} // namespace ui
