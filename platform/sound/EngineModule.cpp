// The sound engine module: the one symbol the program looks up in it.
#include "PulseOutput.h"
#include "SoundEngine.h"

namespace {

std::shared_ptr<platform::sound::Output> newPulseOutput()
{
    return std::make_shared<platform::sound::PulseOutput>();
}

} // namespace

extern "C" [[gnu::visibility("default")]] const platform::sound::Engine steepora_sound_engine{
    &platform::sound::decodeFile, &platform::sound::decodeBytes, &newPulseOutput};
