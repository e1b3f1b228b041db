#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// Puts the process in a time zone for a test, and back in its own at the end.
class TimeZone {
public:
    explicit TimeZone(const char* name)
    {
        if (const char* own = std::getenv("TZ"))
            saved = own;
        setenv("TZ", name, 1);
        tzset();
    }
    ~TimeZone()
    {
        if (saved)
            setenv("TZ", saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> saved;
};
