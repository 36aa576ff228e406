#pragma once

#include "core/ref.h"

/// Polled by long operations, from any thread; a set signal makes them answer Canceled.
class IPdfCancellationSignal {
public:
    virtual bool IsCancelled() const = 0;

protected:
    ~IPdfCancellationSignal() = default;
};

/// A signal that a task can keep.
class CPdfCancellationSignal : public IPdfCancellationSignal, public CPdfRefObjectBase {};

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
