#pragma once

#include "SoundFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::sound {

// The sound player's one thread for reading sound files. It takes up only the newest request:
// one still waiting when another comes is dropped. It ends with its owner; a read still running
// then is waited for (it keeps its deadline), and what it gives is thrown away. A read stuck in
// the kernel (a network file system that stopped answering) cannot be ended: its thread is
// then left to the end of the process, and does nothing more once the read returns.
class ReadingThread {
public:
    using Reader = std::function<Decoded(const std::string& path, Deadline deadline)>;
    // Told on the reading thread what a read gave; never once the destructor has begun, and
    // the destructor waits while it runs.
    using Finished = std::function<void(std::uint64_t ticket, Decoded decoded)>;

    ReadingThread(Reader read, Finished finished);
    ReadingThread(const ReadingThread&) = delete;
    ReadingThread& operator=(const ReadingThread&) = delete;
    ~ReadingThread();

    void request(std::uint64_t ticket, std::string path, Deadline deadline);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared; // with the thread, which may outlive this
    std::thread thread;
};

} // namespace platform::sound
