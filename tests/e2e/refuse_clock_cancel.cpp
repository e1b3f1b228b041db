// Preloaded into the program by the end-to-end tests: a machine that refuses timers ended by a
// change of the wall clock, as an old kernel or a container's system call filter does
// (timerfd_settime with TFD_TIMER_CANCEL_ON_SET failing with EINVAL).
#include <cerrno>
#include <dlfcn.h>
#include <sys/timerfd.h>

extern "C" int timerfd_settime(int descriptor, int flags, const itimerspec* value,
                               itimerspec* previous)
{
    if (flags & TFD_TIMER_CANCEL_ON_SET) {
        errno = EINVAL;
        return -1;
    }
    using Settime = int (*)(int, int, const itimerspec*, itimerspec*);
    static const auto real = reinterpret_cast<Settime>(dlsym(RTLD_NEXT, "timerfd_settime"));
    return real(descriptor, flags, value, previous);
}
