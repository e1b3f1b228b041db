#pragma once

#include <QString>

namespace platform {

// Removes the folder called name in folder with everything under it. Symbolic links, whether name
// itself or any inside it, are removed as links and never followed, so nothing outside folder is
// touched even when the tree changes meanwhile. Anything at name that is neither a folder nor a
// link stays. Failures are not reported: what can be removed is.
void removeFolderTree(const QString& folder, const QString& name);

} // namespace platform
