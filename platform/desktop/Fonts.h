#pragma once

class QWidget;

namespace platform {

// The windows are designed in the classic Windows fonts. Where a desktop lacks them, the
// metric-compatible Liberation fonts take their place.
void substituteDesignFonts();

// Liberation Sans runs about four per cent wider than the MS Sans Serif the windows were laid
// out for; narrowed by that much, every caption of `window` fits its control.
void fitDesignFont(QWidget& window);

} // namespace platform
