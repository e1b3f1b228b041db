// Preloaded into the program by the end-to-end tests: registers the resource file named by
// STEEPORA_TEST_RESOURCES ahead of the program's own embedded resources. A library's
// constructors run before those of the program, and Qt takes a file from the first registered
// resource that holds it.
#include <QResource>
#include <QString>
#include <cstdlib>

namespace {
struct RegisterFirst {
    RegisterFirst()
    {
        if (const char* file = std::getenv("STEEPORA_TEST_RESOURCES"))
            QResource::registerResource(QString::fromLocal8Bit(file));
    }
} registerFirst;
} // namespace
