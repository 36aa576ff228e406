#pragma once

#include "core/environment/lock.h"

#include <mutex>

/// The lock behind every IPdfSyncLock that the application environment makes.
class CPdfLock final : public CPdfRefObjectBase, public IPdfSyncLock {
public:
    void Lock() override { m_mutex.lock(); }
    void Unlock() override { m_mutex.unlock(); }
    TPdfError TryLock() override { return m_mutex.try_lock() ? TPdfError::None : TPdfError::InUse; }

private:
    std::recursive_mutex m_mutex;
};
