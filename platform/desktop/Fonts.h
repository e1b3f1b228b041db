#pragma once

#include <QFont>

class QWidget;

namespace platform {

// The windows are designed in the classic Windows fonts. Where a desktop lacks them, the
// metric-compatible Liberation fonts take their place.
void substituteDesignFonts();

// Liberation Sans runs about four per cent wider than the MS Sans Serif the windows were laid
// out for: narrowed by that much, every caption of `window` fits its control. A desktop without
// Liberation falls back to a wider font such as DejaVu Sans; its font is narrowed further, as
// far as the longest caption needs.
void fitDesignFont(QWidget& window);

// While it lives, the application's font is the one the main window is designed in, "MS Sans
// Serif" at 8 points. A line edit lays out its first text in the application's font before it
// takes its window's: the window built meanwhile meets no font it does not show, and the
// desktop's default font is not loaded for it.
class DesignFontWhileBuilding {
public:
    DesignFontWhileBuilding();
    ~DesignFontWhileBuilding();
    DesignFontWhileBuilding(const DesignFontWhileBuilding&) = delete;
    DesignFontWhileBuilding& operator=(const DesignFontWhileBuilding&) = delete;

private:
    QFont previous;
};

} // namespace platform
