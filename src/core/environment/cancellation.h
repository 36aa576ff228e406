#pragma once

#include "core/ref.h"

#include <atomic>

/// Polled by long operations, from any thread; a set signal makes them answer Canceled.
class IPdfCancellationSignal {
public:
    virtual bool IsCancelled() const = 0;

protected:
    ~IPdfCancellationSignal() = default;
};

/// A signal that a task can keep.
class CPdfCancellationSignal : public IPdfCancellationSignal, public CPdfRefObjectBase {};

/// A signal that whoever holds it sets, once and for good.
class CPdfCancellationFlag final : public CPdfCancellationSignal {
public:
    bool IsCancelled() const override { return m_cancelled; }
    void Cancel() { m_cancelled = true; }

private:
    std::atomic<bool> m_cancelled = false;
};

/// Canceled when there is a signal and it is set.
inline TPdfError PdfCheckCancelled(const IPdfCancellationSignal* signal)
{
    return signal && signal->IsCancelled() ? TPdfError::Canceled : TPdfError::None;
}

/// Told, on the working thread, how far a long operation has come.
class IPdfProgressListener {
public:
    virtual void SetProgressMax(uint64_t progressMax) = 0;
    virtual void SetProgress(uint64_t progress) = 0;

protected:
    ~IPdfProgressListener() = default;
};
