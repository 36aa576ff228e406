#include "api/bridge.h"

#include "api/platform/paths.h"
#include "core/failure_note.h"
#include "core/strings/text.h"

namespace PDF {

void Check(TPdfError error)
{
    if (Succeeded(error) || error == TPdfError::Canceled)
        return;
    throw Error(int32_t(error), PdfTakeFailureNote(error));
}

void CheckCompleted(TPdfError error)
{
    if (error == TPdfError::Canceled)
        throw OperationCanceled();
    Check(error);
}

void BeginFileWork()
{
    PdfClearFailureNote();
}

void Check(TPdfError error, const std::string& about)
{
    if (Succeeded(error) || error == TPdfError::Canceled)
        return;
    PdfClearFailureNote();
    throw Error(int32_t(error), about);
}

std::string ToUtf8(std::u16string_view text)
{
    // A surrogate without its partner stands for no character: it becomes U+FFFD, which UTF-8 can hold.
    const auto isLead = [](char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; };
    const auto isTrail = [](char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; };
    std::u16string whole(text);
    for (size_t i = 0; i < whole.size(); ++i) {
        if (isLead(whole[i]) && i + 1 < whole.size() && isTrail(whole[i + 1]))
            ++i;
        else if (isLead(whole[i]) || isTrail(whole[i]))
            whole[i] = u'\xFFFD';
    }
    CPdfAsciiStringBuffer utf8;
    Check(ConvertToUTF8(whole, utf8));
    return std::string(utf8.View());
}

std::u16string FromUtf8(std::string_view text)
{
    CPdfStringBuffer decoded;
    if (Succeeded(decoded.SetUtf8String(text)))
        return std::u16string(decoded.View());
    const TPdfBytes latin1 = AsBytes(text);
    return {latin1.begin(), latin1.end()};
}

std::u16string ToEngine(const std::filesystem::path& path)
{
    CPdfStringBuffer converted;
    Check(PdfPathFromNative(path.native(), converted));
    return std::u16string(converted.View());
}

std::filesystem::path ToPath(std::u16string_view enginePath)
{
    CPdfAsciiStringBuffer native;
    Check(PdfPathToNative(enginePath, native));
    return native.View();
}

}  // namespace PDF
