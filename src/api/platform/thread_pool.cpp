#include "api/platform/thread_pool.h"

#include <system_error>
#include <utility>

void CPdfThreadPool::Run(std::function<void()> job)
{
    std::unique_lock lock(m_mutex);
    try {
        if (m_jobs.size() >= m_idleCount)
            m_threads.emplace_back(std::bind_front(&CPdfThreadPool::Work, this));
    } catch (const std::system_error&) {
        if (m_threads.empty()) {
            lock.unlock();
            return job();
        }
    }
    m_jobs.push_back(std::move(job));
    m_jobAdded.notify_one();
}

void CPdfThreadPool::Join()
{
    std::unique_lock lock(m_mutex);
    const std::vector<std::jthread> threads = std::exchange(m_threads, {});
    lock.unlock();
}

void CPdfThreadPool::Work(std::stop_token stop)
{
    for (std::unique_lock lock(m_mutex);; lock.lock()) {
        ++m_idleCount;
        const bool hasJob = m_jobAdded.wait(lock, stop, [this] { return !m_jobs.empty(); });
        --m_idleCount;
        if (!hasJob)
            return;
        const std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
    }
}
