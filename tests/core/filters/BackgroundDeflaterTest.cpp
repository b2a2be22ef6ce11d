/*
 * Submits numbered jobs to a background deflater and checks that Finish returns them in submit
 * order, with the same bytes as a direct FlateCodec::Deflate call. The same object is then filled
 * and finished again, and a second test destroys deflaters that were never finished.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/filters/BackgroundDeflater.h"
#include "core/filters/FlateCodec.h"

namespace Vorn::Pagewright::Engine {
namespace {

// Length and text both depend on the job: job 3 gives 311 lines counting 0, 3, 6 and so on.
// Results swapped between jobs would therefore not match.
Bytes Sample(size_t job) {
    std::string text;
    for (size_t i = 0; i < 200 + job * 37; ++i) text += "BT /F1 11 Tf (line " + std::to_string(i * job) + ") Tj ET\n";
    return Bytes(text.begin(), text.end());
}

TEST(FiltersBackgroundDeflater, EveryJobComesBackDeflatedInSubmitOrder) {
    BackgroundDeflater deflater;
    EXPECT_TRUE(deflater.Finish().empty());  // nothing submitted
    // Job numbers are the caller's own; an empty input deflates too.
    const std::vector<size_t> jobs = {7, 3, 12, 0, 5};
    for (size_t round = 0; round < 2; ++round) {  // usable again after Finish
        // Adding the round changes the data, so a result left over from round 0 cannot pass in
        // round 1.
        for (size_t job : jobs) deflater.Submit(job, job == 0 ? Bytes() : Sample(job + round));
        const auto done = deflater.Finish();
        ASSERT_EQ(done.size(), jobs.size());
        for (size_t i = 0; i < jobs.size(); ++i) {
            EXPECT_EQ(done[i].first, jobs[i]);
            const Bytes input = jobs[i] == 0 ? Bytes() : Sample(jobs[i] + round);
            EXPECT_EQ(done[i].second, FlateCodec::Deflate(input)) << jobs[i];
            EXPECT_EQ(FlateCodec::Inflate(done[i].second), input) << jobs[i];
        }
    }
}

TEST(FiltersBackgroundDeflater, DroppedWithJobsPendingStopsCleanly) {
    // There is nothing to expect here; a hang or a crash is the failure. Repeating it varies how
    // far the worker gets.
    for (int i = 0; i < 20; ++i) {
        BackgroundDeflater deflater;
        for (size_t job = 0; job < 50; ++job) deflater.Submit(job, Sample(job));
        // No Finish: the destructor stops the worker.
    }
}

}  // namespace
}  // namespace Vorn::Pagewright::Engine
