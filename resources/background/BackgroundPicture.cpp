#include "BackgroundPicture.h"

#include <sys/mman.h>
#include <unistd.h>

namespace resources {

void releaseBackgroundPages()
{
    // The whole pages of the picture only (the array starts on one); the last, partly the
    // program's other data, stays.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t bytes =
        static_cast<std::size_t>(BackgroundWidth) * BackgroundHeight * sizeof BackgroundPixels[0];
    auto* const start = const_cast<std::uint32_t*>(BackgroundPixels);
    if (reinterpret_cast<std::uintptr_t>(start) % page == 0 && bytes >= page)
        ::madvise(start, bytes / page * page, MADV_DONTNEED);
}

} // namespace resources
