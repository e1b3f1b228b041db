#pragma once

#include "EnvironmentVariable.h"

#include <ctime>

// Puts the process in a time zone for a test, and back in its own at the end.
class TimeZone {
public:
    explicit TimeZone(const char* name) : variable("TZ", name) { tzset(); }

private:
    // Members end in reverse order: TZ is restored first, then read anew.
    struct ReadAgainAtTheEnd {
        ~ReadAgainAtTheEnd() { tzset(); }
    } readAgain;
    EnvironmentVariable variable;
};
