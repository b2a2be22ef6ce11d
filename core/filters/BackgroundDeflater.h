#pragma once

// Flate-compresses data on a thread of its own while the caller goes on with
// other work. Jobs are numbered by the caller; Finish waits for every job and
// hands back the results, or rethrows the first failure. The data waiting to
// be compressed is bounded: Submit waits while too much is queued.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/support/Bytes.h"

namespace Vorn::Pagewright::Engine {

class BackgroundDeflater {
public:
    // Queued bytes at which Submit waits for the worker.
    static constexpr size_t kMaxQueuedBytes = size_t{64} << 20;

    BackgroundDeflater() = default;
    // Submit waits while `maxQueuedBytes` are queued (work handed on as it
    // is done keeps less waiting).
    explicit BackgroundDeflater(size_t maxQueuedBytes) : maxQueuedBytes_(maxQueuedBytes) {}
    BackgroundDeflater(const BackgroundDeflater&) = delete;
    BackgroundDeflater& operator=(const BackgroundDeflater&) = delete;
    // Stops the worker; results not taken are dropped.
    ~BackgroundDeflater();

    // Queues data for compression under the caller's job number. Without a
    // worker thread (it could not be started) the data is compressed here.
    void Submit(size_t job, Bytes data);
    // Waits for every queued job; the compressed data by job number, in the
    // order submitted. Rethrows the first failure of a job.
    std::vector<std::pair<size_t, Bytes>> Finish();
    // The jobs compressed so far and not yet taken, in the order submitted,
    // without waiting. Rethrows the first failure of a job.
    std::vector<std::pair<size_t, Bytes>> TakeFinished();

private:
    void Work();

    size_t maxQueuedBytes_ = kMaxQueuedBytes;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::deque<std::pair<size_t, Bytes>> queue_;
    size_t queuedBytes_ = 0;
    std::vector<std::pair<size_t, Bytes>> done_;
    std::exception_ptr failure_;
    bool stopping_ = false;
    bool started_ = false;
    bool noThread_ = false;
    std::thread worker_;
};

}  // namespace Vorn::Pagewright::Engine
