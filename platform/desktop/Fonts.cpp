/*
 * Registers substitute fonts and narrows a window's font until the captions of its radio buttons
 * and check boxes fit. The fitting loop sets a stretch on the window, then measures the buttons
 * that inherit it. Separately, a scope object swaps the application's font and puts the old one
 * back.
 */
#include "Fonts.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace platform {

namespace {

constexpr int DesignFontStretch = 96; // per cent
constexpr int NarrowestStretch = 60;

// Whether the caption of a radio button or check box fits beside its indicator.
template <typename Button> bool captionFits(const Button& button, QStyle::SubElement contents)
{
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    // Measured at the button's current size, so the buttons need their final geometry before the
    // fit is tried.
    const int space = button.style()->subElementRect(contents, &option, &button).width();
    return button.fontMetrics().horizontalAdvance(button.text()) <= space;
}

bool captionsFit(const QWidget& window)
{
    for (const QRadioButton* button : window.findChildren<QRadioButton*>())
        if (!captionFits(*button, QStyle::SE_RadioButtonContents))
            return false;
    for (const QCheckBox* box : window.findChildren<QCheckBox*>())
        if (!captionFits(*box, QStyle::SE_CheckBoxContents))
            return false;
    return true;
}

} // namespace

void substituteDesignFonts()
{
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
}

void fitDesignFont(QWidget& window)
{
    QFont font = window.font();
    // Tries 96, 95 and so on down to 60 per cent and stops at the first that fits; if none does,
    // the window keeps 60.
    for (int stretch = DesignFontStretch; stretch >= NarrowestStretch; --stretch) {
        font.setStretch(stretch);
        window.setFont(font);
        if (captionsFit(window))
            return;
    }
}

// The old font is saved before the body replaces it, so nested objects restore correctly in
// reverse order.
DesignFontWhileBuilding::DesignFontWhileBuilding() : previous(QApplication::font())
{
    QFont design(QStringLiteral("MS Sans Serif"));
    design.setPointSize(8);
    QApplication::setFont(design);
}

DesignFontWhileBuilding::~DesignFontWhileBuilding()
{
    QApplication::setFont(previous);
}

} // namespace platform
