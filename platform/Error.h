#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// An error of the program, carrying the text the user is shown.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()) {}
};

} // namespace platform
