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

    /// `then` follows `job` on the same thread, which by then counts as free: it is where the job tells others that
    /// it has ended, so that a job asked for in answer goes to this thread and starts no other. It must not wait.
    /// When the system grants no thread at all, both run on the calling one.
    void Run(std::function<void()> job, std::function<void()> then = {});

    /// The threads started since the last Join.
    size_t ThreadCount()
    {
        const std::lock_guard lock(m_mutex);
        return m_threads.size();
    }

    /// Waits for all jobs and ends the threads. A later job starts new ones. Not to be called from a job.
    void Join();

private:
    struct TJob {
        std::function<void()> job;
        std::function<void()> then;
    };

    void Work(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_jobAdded;
    std::deque<TJob> m_jobs;
    size_t m_idleCount = 0;
    std::vector<std::jthread> m_threads;
};
