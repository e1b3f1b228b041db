#pragma once

namespace ui {

// The Fusion style draws every group box's frame from a picture it loads by file name without
// naming the format, and Qt then loads each of its image plugins (GIF, ICO, JPEG) to ask
// whether it reads the file. Read once as PNG and put where the style looks first, the picture
// costs no plugin. Call after the application object exists, before the first window is painted.
void cacheStylePictures();

} // namespace ui
