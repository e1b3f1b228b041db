#pragma once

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

} // namespace platform
