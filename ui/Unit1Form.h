#pragma once

// <errno.h> defines ETIME, which is also the name of the end-time label: the form is compiled
// with the macro out of the way. Once <errno.h> has been read it is never read again, so the
// macro stays undefined for the rest of the file that includes this header.
#include <cerrno>
#undef ETIME

#include "ui_Unit1.h"
