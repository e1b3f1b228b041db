/*
 * Runs sound file reads on a background thread, fed through a single slot guarded by a mutex.
 * request() fills the slot and wakes run(), which empties it, reads with the mutex released and
 * reports with it held. The destructor sets a stop flag, then joins or detaches the thread.
 */
#include "ReadingThread.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace platform::sound {

namespace {

// A read that keeps its deadline returns within this after it.
constexpr auto DeadlineOverrun = std::chrono::seconds(1);

} // namespace

struct ReadingThread::Shared {
    struct Request {
        std::uint64_t ticket;
        std::string path;
        Deadline deadline;
    };

    Reader read;
    Finished finished;
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Request> next;
    bool stopping = false;
    bool reading = false;
    Deadline readingUntil;
};

ReadingThread::ReadingThread(Reader read, Finished finished)
    : shared(std::make_shared<Shared>(std::move(read), std::move(finished)))
{
    // The thread gets its own copy of the pointer, so Shared outlives a detach.
    thread = std::thread(run, shared);
}

ReadingThread::~ReadingThread()
{
    std::unique_lock lock(shared->mutex);
    shared->stopping = true;
    shared->changed.notify_all();
    // Returns at once when no read is under way; a read due at 300 ms is waited for until 1300 ms.
    const bool readEnded = shared->changed.wait_until(lock, shared->readingUntil + DeadlineOverrun,
                                                      [this] { return !shared->reading; });
    lock.unlock();
    if (readEnded)
        thread.join();
    else
        thread.detach();
}

void ReadingThread::request(std::uint64_t ticket, std::string path, Deadline deadline)
{
    const std::lock_guard lock(shared->mutex);
    shared->next = Shared::Request{ticket, std::move(path), deadline};
    shared->changed.notify_all();
}

void ReadingThread::run(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->changed.wait(lock, [&] { return shared->stopping || shared->next; });
        if (shared->stopping)
            return;
        const Shared::Request request = *std::exchange(shared->next, std::nullopt);
        shared->reading = true;
        shared->readingUntil = request.deadline;
        // Released so that request() can replace `next` during the read.
        lock.unlock();
        Decoded decoded = shared->read(request.path, request.deadline);
        lock.lock();
        shared->reading = false;
        shared->changed.notify_all();
        if (shared->stopping)
            return;
        // Called with the mutex held, which keeps the destructor waiting; `finished` must not call
        // request(), which locks it too.
        shared->finished(request.ticket, std::move(decoded));
    }
}

} // namespace platform::sound
