#pragma once

#include "core/ref.h"

/// A re-entrant lock: the thread that holds it may take it again, and unlocks once for each success.
class IPdfSyncLock : public virtual IPdfRefObject {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    /// Never waits: InUse when another thread holds the lock.
    virtual TPdfError TryLock() = 0;

protected:
    ~IPdfSyncLock() = default;
};

/// Holds a lock, which may be null, to the end of the scope.
class [[nodiscard]] CPdfAutoSyncLock {
public:
    explicit CPdfAutoSyncLock(IPdfSyncLock* lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->Lock();
    }

    CPdfAutoSyncLock(const CPdfAutoSyncLock&) = delete;
    CPdfAutoSyncLock& operator=(const CPdfAutoSyncLock&) = delete;

    ~CPdfAutoSyncLock()
    {
        if (m_lock)
            m_lock->Unlock();
    }

private:
    IPdfSyncLock* m_lock;
};

/// Tries a lock, which may be null, and holds it to the end of the scope when it got it.
class [[nodiscard]] CPdfAutoTryLock {
public:
    explicit CPdfAutoTryLock(IPdfSyncLock* lock) : m_lock(lock), m_result(lock ? lock->TryLock() : TPdfError::None) {}

    CPdfAutoTryLock(const CPdfAutoTryLock&) = delete;
    CPdfAutoTryLock& operator=(const CPdfAutoTryLock&) = delete;

    ~CPdfAutoTryLock()
    {
        if (m_lock && Succeeded(m_result))
            m_lock->Unlock();
    }

    /// InUse when another thread holds the lock.
    TPdfError Result() const { return m_result; }

private:
    IPdfSyncLock* m_lock;
    TPdfError m_result;
};
