#pragma once

#include "pdf/base.h"

#include <stdexcept>

namespace PDF {

enum class ErrorCode : std::int32_t {
    None = 0,
    NoMemory = -1000,
    Unexpected = -999,
    NotFound = -998,
    NotImplemented = -997,
    InvalidArgument = -996,
    Corrupted = -995,
    InUse = -994,
    AccessDenied = -993,
    StackOverflow = -992,
    StackUndeflow = -991,
    UnsupportedEncryptionMethod = -990,
    Unsupported = -989,
    StorageIsFull = -988,
    HttpRequest = -987,
    InvalideCertificate = -986,
    InvalidTimestamp = -985,
    Canceled = -984,
    NotPdf = -983,
    WriteFailure = -982,
    HttpTimestampRequest = -981,
};

/// A failure of the engine. what() is the code's Description, followed by what it is about where that is known: the
/// path of a file that could not be opened, created or moved and the system's reason, or an index out of range.
class PDF_API Error : public std::runtime_error {
public:
    explicit Error(std::int32_t code);
    explicit Error(ErrorCode code) : Error(std::int32_t(code)) {}
    Error(std::int32_t code, const std::string& about);

    /// One of the values of ErrorCode.
    std::int32_t Code() const { return mCode; }

    /// Throws for every code but None and Canceled: a cancelled synchronous operation returns normally.
    static void ThrowIfError(std::int32_t error);

    /// Such as "PDF_ERR_NOT_FOUND"; for an unknown code, its number.
    static std::string Description(std::int32_t error);

private:
    std::int32_t mCode;
};

/// Thrown by Task::Get for a task that was cancelled.
class PDF_API OperationCanceled : public std::runtime_error {
public:
    OperationCanceled() : std::runtime_error(Error::Description(std::int32_t(ErrorCode::Canceled))) {}
};

}  // namespace PDF
