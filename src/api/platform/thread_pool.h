#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// Runs jobs on other threads. It adds a thread whenever all are busy, because a job may wait for the user.
/// Safe to use from several threads.
class CPdfThreadPool {
public:
    ~CPdfThreadPool() { Join(); }

    /// When the system grants no thread at all, the job runs on the calling one.
    void Run(std::function<void()> job);

    /// Waits for all jobs and ends the threads. A later job starts new ones. Not to be called from a job.
    void Join();

private:
    void Work(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_jobAdded;
    std::deque<std::function<void()>> m_jobs;
    size_t m_idleCount = 0;
    std::vector<std::jthread> m_threads;
};
