#include "Fonts.h"

#include <QFont>
#include <QWidget>

namespace platform {

namespace {
constexpr int DesignFontStretch = 96; // per cent
}

void substituteDesignFonts()
{
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
}

void fitDesignFont(QWidget& window)
{
    QFont font = window.font();
    font.setStretch(DesignFontStretch);
    window.setFont(font);
}

} // namespace platform
