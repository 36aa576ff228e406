/*
 * Keeps a queue of jobs and a count of idle workers under one mutex; Run queues a job and starts a
 * thread when the idle ones are already spoken for.
 */
#include "api/platform/thread_pool.h"

#include <system_error>
#include <utility>

void CPdfThreadPool::Run(std::function<void()> job, std::function<void()> then)
{
    std::unique_lock lock(m_mutex);
    try {
        // With two idle workers and two jobs queued, a third job gets a new thread.
        if (m_jobs.size() >= m_idleCount)
            m_threads.emplace_back(std::bind_front(&CPdfThreadPool::Work, this));
    } catch (const std::system_error&) {
        if (m_threads.empty()) {
            lock.unlock();
            job();
            if (then)
                then();
            return;
        }
    }
    m_jobs.push_back({std::move(job), std::move(then)});
    m_jobAdded.notify_one();
}

void CPdfThreadPool::Join()
{
    std::unique_lock lock(m_mutex);
    // Destroying these at the end of the function stops and joins them; the workers need the mutex
    // to finish, hence the unlock first.
    const std::vector<std::jthread> threads = std::exchange(m_threads, {});
    lock.unlock();
}

void CPdfThreadPool::Work(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    ++m_idleCount;
    // After a stop request the wait still returns true while jobs are queued, so those run before
    // the thread ends.
    while (m_jobAdded.wait(lock, stop, [this] { return !m_jobs.empty(); })) {
        TJob next = std::move(m_jobs.front());
        m_jobs.pop_front();
        --m_idleCount;
        lock.unlock();
        std::exchange(next.job, nullptr)();

        // Free before `then`: a job asked for in answer to it is queued for this thread instead of starting one.
        lock.lock();
        ++m_idleCount;
        lock.unlock();
        if (next.then)
            std::exchange(next.then, nullptr)();
        lock.lock();
    }
    --m_idleCount;
}
