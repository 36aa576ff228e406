/*
 * Works on a detached copy of an owner's "PieceInfo": PdfGetPrivateData clones it into a
 * CPdfPieceInfo, and the other Pdf functions read or change that copy. None of them writes it
 * back, so after PdfSetPrivateData the caller must store the dictionary in its owner.
 * CPdfAnnotation::LoadPieceInfo takes no such copy: it goes from the annotation's normal
 * appearance stream straight to one product's entry.
 */
#include "annotations/piece_info.h"

#include "annotations/annotation.h"
#include "core/objects/resolver.h"
#include "document/document.h"

namespace {

/// The application's entry as a dictionary; null, with success, when it has none.
TPdfError FindEntry(const CPdfPieceInfo& pieceInfo, CPdfResolver& resolver, std::string_view key,
                    const CPdfDictionary*& entry)
{
    entry = nullptr;
    if (!pieceInfo.dictionary)
        return TPdfError::None;
    if (const TPdfError error = pieceInfo.dictionary->GetValueEx(key, entry, resolver); Failed(error)) {
        // Callers test `entry` alone, since a failure that is not fatal comes back as success.
        entry = nullptr;
        return OnlyFatal(error);
    }
    return TPdfError::None;
}

}  // namespace

TPdfError PdfSetPrivateData(CPdfPieceInfo& pieceInfo, const CPdfDictionary* data)
{
    if (!pieceInfo.dictionary)
        PDF_TRY(PdfCreate(pieceInfo.dictionary));
    // The entry is completed before it goes under its key, so a failure on the way leaves the
    // previous entry in place.
    CPdfDictionaryPtr entry;
    PDF_TRY(PdfCreate(entry));
    CPdfDateTime now;
    PDF_TRY(now.InitNow());
    CPdfAsciiStringBuffer stamp;
    // The readers below parse this same format; both sides must change together.
    PDF_TRY(now.Format(CPdfDateTime::TStrType::Pdf, stamp));
    PDF_TRY(entry->SetValueEx("LastModified", CPdfByteString(stamp.View())));
    PDF_TRY(entry->SetCopy("Private", data));
    return pieceInfo.dictionary->SetValueEx(kPdfPieceInfoKey, entry.Ptr());
}

TPdfError PdfGetPrivateData(CPdfPieceInfo& pieceInfo, CPdfDocument& document, const CPdfDictionary& owner)
{
    // Cleared first, so that a reused `pieceInfo` does not keep the data of an earlier owner.
    pieceInfo.dictionary = nullptr;
    CPdfResolver resolver(document);
    const CPdfDictionary* stored = nullptr;
    if (const TPdfError error = owner.GetValueEx("PieceInfo", stored, resolver); Failed(error))
        return OnlyFatal(error);
    return OnlyFatal(stored->Clone(pieceInfo.dictionary));
}

TPdfError PdfGetPrivateDictionary(const CPdfPieceInfo& pieceInfo, CPdfDocument& document, CPdfObjectPtr& data)
{
    data = nullptr;
    CPdfResolver resolver(document);
    const CPdfDictionary* entry = nullptr;
    PDF_TRY(FindEntry(pieceInfo, resolver, kPdfPieceInfoKey, entry));
    const CPdfObject* stored = entry ? entry->Find("Private") : nullptr;
    if (!stored)
        return TPdfError::None;
    // Find hands out the value as stored, which may be a reference; it is followed here so that
    // the clone holds the data itself. Null after that counts as absent.
    if (const TPdfError error = resolver.ResolveFully(stored); Failed(error) || !stored)
        return OnlyFatal(error);
    return OnlyFatal(stored->Clone(data));
}

TPdfError PdfGetLastModified(const CPdfPieceInfo& pieceInfo, CPdfDocument& document, std::string_view key,
                             CPdfDateTime& date)
{
    date = {};
    CPdfResolver resolver(document);
    const CPdfDictionary* entry = nullptr;
    PDF_TRY(FindEntry(pieceInfo, resolver, key, entry));
    CPdfByteString text;
    if (!entry)
        return TPdfError::None;
    if (const TPdfError error = entry->GetValueEx("LastModified", text, resolver); Failed(error))
        return OnlyFatal(error);
    if (const TPdfError error = date.Init(CPdfDateTime::TStrType::Pdf, text); Failed(error)) {
        // A parse that fails must not leave part of a date behind.
        date = {};
        return OnlyFatal(error);
    }
    return TPdfError::None;
}

namespace {

// Stricter than PdfGetLastModified: a missing or unreadable date is returned as an error, and
// `time` is set only on success.
TPdfError LastModified(const CPdfDictionary& dictionary, CPdfResolver& resolver, int64_t& time)
{
    CPdfByteString text;
    PDF_TRY(dictionary.GetValueEx("LastModified", text, resolver));
    CPdfDateTime date;
    PDF_TRY(date.Init(CPdfDateTime::TStrType::Pdf, text));
    time = date.Time();
    return TPdfError::None;
}

}  // namespace

TPdfError CPdfAnnotation::LoadPieceInfo(std::string_view product, CPdfDictionaryPtr& data) const
{
    data = nullptr;
    CPdfObjectIdentifier id;
    PDF_TRY(GetAppearanceStreamId(TAppearanceMode::Normal, {}, id));
    if (id.IsNull())
        return TPdfError::None;
    CPdfResolver resolver(Document());
    const CPdfDictionary* stream = nullptr;
    if (Failed(resolver.Load(id, stream)))
        return TPdfError::Unexpected;
    const CPdfDictionary* pieceInfo = nullptr;
    if (const TPdfError error = stream->GetValueEx("PieceInfo", pieceInfo, resolver); Failed(error))
        return OnlyFatal(error);
    int64_t streamTime = 0;
    PDF_TRY(LastModified(*stream, resolver, streamTime));
    const CPdfDictionary* entry = nullptr;
    if (const TPdfError error = pieceInfo->GetValueEx(product, entry, resolver); Failed(error))
        return OnlyFatal(error);
    int64_t entryTime = 0;
    PDF_TRY(LastModified(*entry, resolver, entryTime));
    // An entry holds only while its date equals the stream's. Whoever changes the stream and
    // renews its date without knowing the entry thereby outdates it: an entry of 10:00 in a stream
    // of 10:05 is passed over, with `data` null and success.
    if (entryTime != streamTime)
        return TPdfError::None;
    return entry->Clone(data);
}
