/*
 * Reads a font's Encoding in either form, a bare name or a dictionary, stopping only at fatal
 * errors.
 */
#include "fonts/editing/encoding_entry.h"

TPdfError TPdfEncodingEntry::Load(const CPdfDictionary& font, CPdfResolver& resolver)
{
    const CPdfObject* value = nullptr;
    PDF_TRY(OnlyFatal(font.GetValueEx("Encoding", value, resolver)));
    if (const CPdfDictionary* dictionary = value ? value->Dictionary() : nullptr) {
        PDF_TRY(OnlyFatal(dictionary->GetValueEx("Differences", differences, resolver)));
        PDF_TRY(OnlyFatal(dictionary->GetValueEx("BaseEncoding", value, resolver)));
    }
    // `value` is the Encoding itself if that is a name, such as WinAnsiEncoding, or else what the
    // BaseEncoding lookup left.
    if (CPdfName name; value && Succeeded(value->GetValueEx(name)))
        baseEncoding = name;
    return TPdfError::None;
}
