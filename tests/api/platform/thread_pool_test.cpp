/*
 * Checks the pool's thread count in two cases: jobs chained from one another's completion, and
 * jobs that block until both run.
 */
#include "api/platform/thread_pool.h"

#include <gtest/gtest.h>
#include <latch>

namespace {

TEST(ThreadPool, GivesAJobAskedForWhenTheLastEndsToTheSameThread)
{
    constexpr int kJobs = 6;
    CPdfThreadPool pool;
    std::latch ended(1);
    std::function<void(int)> start = [&](int job) {
        pool.Run([] {}, [&, job] { job + 1 < kJobs ? start(job + 1) : ended.count_down(); });
    };
    start(0);
    ended.wait();
    EXPECT_EQ(pool.ThreadCount(), 1);
}

TEST(ThreadPool, StartsAThreadForAJobThatAnotherWaitsFor)
{
    CPdfThreadPool pool;
    // Three arrivals, two jobs and this thread, so neither job returns until both run at once.
    std::latch meeting(3);
    for (int job = 0; job < 2; ++job)
        pool.Run([&] { meeting.arrive_and_wait(); });
    meeting.arrive_and_wait();
    EXPECT_EQ(pool.ThreadCount(), 2);
}

}  // namespace
