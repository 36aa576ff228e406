/*
 * Turns the engine's numeric error codes into exceptions whose text is the name of the code, with
 * ": " and a detail appended when one is given.
 */
#include "pdf/error.h"

namespace PDF {

Error::Error(std::int32_t code) : std::runtime_error(Description(code)), mCode(code) {}

Error::Error(std::int32_t code, const std::string& about)
    : std::runtime_error(about.empty() ? Description(code) : Description(code) + ": " + about), mCode(code)
{}

void Error::ThrowIfError(std::int32_t error)
{
    // A cancellation passes like success, so a caller that must tell them apart has to look at the
    // code itself.
    if (ErrorCode(error) != ErrorCode::None && ErrorCode(error) != ErrorCode::Canceled)
        throw Error(error);
}

std::string Error::Description(std::int32_t error)
{
    // The position is the distance from NoMemory, so the names must follow the codes in order and
    // without gaps.
    static constexpr const char* kFromNoMemory[] = {
        "PDF_ERR_NO_MEMORY",
        "PDF_ERR_UNEXPECTED",
        "PDF_ERR_NOT_FOUND",
        "PDF_ERR_NOT_IMPLEMENTED",
        "PDF_ERR_INVALID_ARGUMENT",
        "PDF_ERR_CORRUPTED",
        "PDF_ERR_IN_USE",
        "PDF_ERR_ACCESS_DENIED",
        "PDF_ERR_STACK_OVERFLOW",
        "PDF_ERR_STACK_UNDERFLOW",
        "PDF_ERR_UNSUPPORTED_ENCRYPTION_METHOD",
        "PDF_ERR_UNSUPPORTED",
        "PDF_ERR_STORAGE_FULL",
        "PDF_ERR_HTTP_REQUEST",
        "PDF_ERR_INVALID_CERTIFICATE",
        "PDF_ERR_INVALID_TIMESTAMP",
        "PDF_ERR_CANCELLED",
        "PDF_ERR_NOT_PDF",
        "PDF_ERR_WRITE_FAILURE",
        "PDF_ERR_HTTP_TIMESTAMP_REQUEST",
    };
    // Subtracts in 64 bits, as an extreme code could overflow 32. NoMemory + 2 gives index 2,
    // "PDF_ERR_NOT_FOUND".
    const std::int64_t index = std::int64_t(error) - std::int64_t(ErrorCode::NoMemory);
    if (index >= 0 && index < std::ssize(kFromNoMemory))
        return kFromNoMemory[index];
    return error == 0 ? "PDF_ERR_NONE" : std::to_string(error);
}

}  // namespace PDF
