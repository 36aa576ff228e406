#pragma once

#include <cstdint>

/// The result of nearly every engine operation. The values, and the spelling of the names, are part of the public API.
// clang-format off
enum class [[nodiscard]] TPdfError : int32_t {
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
// clang-format on

/// Returns a failed code to the caller.
#define PDF_TRY(...)                                                                                                   \
    do {                                                                                                               \
        if (const TPdfError pdfTryError = (__VA_ARGS__); pdfTryError != TPdfError::None) [[unlikely]]                  \
            return pdfTryError;                                                                                        \
    } while (false)

constexpr bool Succeeded(TPdfError error)
{
    return error == TPdfError::None;
}

constexpr bool Failed(TPdfError error)
{
    return error != TPdfError::None;
}

/// Whether the failure must end even an operation that tolerates damaged input.
constexpr bool IsFatal(TPdfError error)
{
    return error == TPdfError::NoMemory || error == TPdfError::Canceled;
}

/// For a step that may fail on damaged input without stopping its caller: `PDF_TRY(OnlyFatal(LoadOutline()))`.
constexpr TPdfError OnlyFatal(TPdfError error)
{
    return IsFatal(error) ? error : TPdfError::None;
}

/// For an optional entry: `PDF_TRY(AllowMissing(dictionary.GetValueEx("Rotate", rotation)))`.
constexpr TPdfError AllowMissing(TPdfError error)
{
    return error == TPdfError::NotFound ? TPdfError::None : error;
}

/// Drops a result on purpose.
constexpr void PdfIgnore(TPdfError) {}
