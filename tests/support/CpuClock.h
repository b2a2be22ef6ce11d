#pragma once

// A clock of the CPU time this process has used. Bounds on the running time
// of a test read it rather than the wall clock: other work on a loaded
// machine stretches the wall time of a linear pass, never its CPU time, and a
// quadratic or unbounded pass overruns either.

#include <chrono>
#include <ctime>

namespace Vorn::Pagewright::Testing {

struct CpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<CpuClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
    }
};

}  // namespace Vorn::Pagewright::Testing
