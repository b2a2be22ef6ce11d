/*
 * Compresses jobs in submission order on a single worker thread, which Submit starts when none is
 * running and Finish or the destructor joins. Submit moves data into queue_, Work takes it from
 * there and puts the result in done_, and mutex_ guards what both threads touch. The public calls
 * belong to one owning thread, since started_ and noThread_ are read without the lock.
 */
#include "core/filters/BackgroundDeflater.h"

#include <system_error>

#include "core/filters/FlateCodec.h"

namespace Vorn::Pagewright::Engine {

BackgroundDeflater::~BackgroundDeflater() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void BackgroundDeflater::Submit(size_t job, Bytes data) {
    if (!started_ && !noThread_) {
        try {
            worker_ = std::thread([this] { Work(); });
            started_ = true;
        } catch (const std::system_error&) {
            noThread_ = true;
        }
    }
    // No worker exists on this path, so done_ needs no lock, and a failing Deflate throws straight
    // out of Submit.
    if (noThread_) {
        Bytes packed = FlateCodec::Deflate(data);
        done_.emplace_back(job, std::move(packed));
        return;
    }
    std::unique_lock lock(mutex_);
    // Only bytes already queued are tested: with a 64 MiB bound and 60 queued, a 30 MiB job still
    // enters and the next one waits at 90. A failure also ends the wait, and the job is then
    // dropped.
    room_.wait(lock, [&] { return queuedBytes_ < maxQueuedBytes_ || failure_; });
    if (failure_) return;
    queuedBytes_ += data.size();
    queue_.emplace_back(job, std::move(data));
    lock.unlock();
    wake_.notify_one();
}

std::vector<std::pair<size_t, Bytes>> BackgroundDeflater::Finish() {
    if (started_) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
        started_ = false;
    }
    // Reset so that a worker started by a later Submit does not quit as soon as its queue is
    // empty.
    stopping_ = false;
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::exchange(done_, {});
}

std::vector<std::pair<size_t, Bytes>> BackgroundDeflater::TakeFinished() {
    std::lock_guard lock(mutex_);
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return std::exchange(done_, {});
}

void BackgroundDeflater::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        // Finish leaves the queue in place, so the worker empties it before it gets here; the
        // destructor clears it first.
        if (queue_.empty()) return;  // stopping with nothing left
        std::pair<size_t, Bytes> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        Bytes packed;
        std::exception_ptr failure;
        try {
            packed = FlateCodec::Deflate(job.second);
        } catch (...) {
            failure = std::current_exception();
        }
        const size_t size = job.second.size();
        // Frees the input before its bytes are taken off queuedBytes_, which counts a job until it
        // is compressed.
        job.second = Bytes();
        lock.lock();
        queuedBytes_ -= size;
        if (failure) {
            if (!failure_) failure_ = failure;
            queue_.clear();
            queuedBytes_ = 0;
        } else {
            done_.emplace_back(job.first, std::move(packed));
        }
        room_.notify_all();
    }
}

}  // namespace Vorn::Pagewright::Engine
