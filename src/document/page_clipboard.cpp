// Copying an annotation to the clipboard and pasting it onto a page.

#include "annotations/annotation.h"
#include "core/environment/document_environment.h"
#include "core/files/temp_file.h"
#include "core/objects/object_filter.h"
#include "core/streams/stream.h"
#include "document/clipboard_document.h"
#include "document/page.h"

#include <cmath>
#include <numbers>

namespace {

/// Leaves pages out of a copy: a reference to one becomes a null reference, and the pasting page names itself.
class CAnnotationCopyFilter final : public IPdfObjectFilter {
public:
    explicit CAnnotationCopyFilter(CPdfDocumentBase& source) : m_source(source) {}

    TPdfError FilterObject(const CPdfObject& object, CPdfObjectIdentifier,
                           std::optional<CPdfObjectIdentifier>& replacement) override
    {
        const CPdfDictionary* dictionary = object.Dictionary();
        if (!dictionary)
            return TPdfError::None;
        // The type is looked up through the resolver, so one held in an object of its own counts
        // too. A dictionary without "Type" leaves the name empty and is copied as it is, while a
        // "Type" that is not a name fails the copy.
        CPdfResolver resolver(m_source);
        const CPdfObject* type = nullptr;
        PDF_TRY(AllowMissing(dictionary->GetValueEx("Type", type, resolver)));
        CPdfName name;
        if (type && Failed(type->GetValueEx(name)))
            return TPdfError::InvalidArgument;
        // Setting the optional to a null identifier is what cuts the reference; leaving it unset
        // keeps the object. Without the cut, a reference to the page would draw the page and what
        // it leads to into the clipboard.
        if (name == "Page")
            replacement = CPdfObjectIdentifier();
        return TPdfError::None;
    }

private:
    CPdfDocumentBase& m_source;
};

/// Turns the appearance streams of a pasted annotation with the page: each Matrix is followed by the rotation.
class CAnnotationPasteFilter final : public IPdfObjectFilter {
public:
    CAnnotationPasteFilter(CPdfDocumentBase& source, int32_t rotation) : m_source(source), m_rotation(rotation) {}

    /// Collects the streams of "AP": those of the states with "AS", those held directly without.
    TPdfError Prepare(const CPdfDictionary& annotation)
    {
        // With no turn the set stays empty, and FilterStream then declines each stream.
        if (m_rotation == 0)
            return TPdfError::None;
        CPdfResolver resolver(m_source);
        const CPdfDictionary* appearance = nullptr;
        if (const TPdfError error = annotation.GetValueEx("AP", appearance, resolver); error != TPdfError::None)
            return error == TPdfError::NotFound ? TPdfError::None : error;
        // With "AS", "AP" has one level more: "N" may hold "On" and "Off", each naming a stream.
        // An entry that can't be read as a dictionary then fails the paste.
        const bool hasStates = annotation.Find("AS");
        for (const auto& [key, entry] : *appearance) {
            if (!hasStates) {
                PDF_TRY(Collect(*entry));
                continue;
            }
            const CPdfDictionary* states = nullptr;
            PDF_TRY(appearance->GetValueEx(key.View(), states, resolver));
            for (const auto& [state, stream] : *states)
                PDF_TRY(Collect(*stream));
        }
        return TPdfError::None;
    }

    TPdfError FilterObject(const CPdfObject&, CPdfObjectIdentifier, std::optional<CPdfObjectIdentifier>&) override
    {
        return TPdfError::None;
    }

    TPdfError FilterStream(const CPdfDictionary& dictionary, CPdfObjectIdentifier id,
                           const IPdfCancellationSignal* signal, CPdfDictionaryPtr& newDictionary,
                           CPdfFilePtr& newData) override
    {
        // The set holds identifiers of the source document, so the lookup and the load below both
        // need the identifier from before the remapping.
        if (!m_streams.Contains(id))
            return TPdfError::NotImplemented;
        CPdfResolver resolver(m_source);
        CPdfMatrix m;
        if (dictionary.Find("Matrix"))
            PDF_TRY(dictionary.GetMatrix("Matrix", m, resolver));
        // The old matrix, then a turn counter-clockwise about the form's origin.
        const double angle = m_rotation * double(std::numbers::pi_v<float>) / 180;
        const double co = std::cos(angle);
        const double si = std::sin(angle);
        // The product is old matrix times rotation, so the offset turns as well. At 90 degrees, [1
        // 0 0 1 10 0] becomes about [0 1 -1 0 0 10].
        const double turned[] = {m.a * co - m.b * si, m.a * si + m.b * co, m.c * co - m.d * si,
                                 m.c * si + m.d * co, m.e * co - m.f * si, m.e * si + m.f * co};
        const CPdfArrayPtr matrix = CPdfArray::Create(turned);
        // The source dictionary is left alone; the new matrix goes into a clone.
        PDF_TRY(matrix ? dictionary.Clone(newDictionary) : TPdfError::NoMemory);
        PDF_TRY(newDictionary->SetValueEx("Matrix", matrix));

        // The data goes over as it is stored, under its filters.
        PDF_TRY(PdfOpenTempFile(m_source.Environment(), newData));
        // The clone keeps the entries that describe the encoding, so decoded data would no longer
        // match it.
        CPdfFileOutputStream reader(&m_source, *newData, CPdfOutputStream::TData::Encoded);
        return m_source.LoadObject(id, reader, signal);
    }

private:
    TPdfError Collect(const CPdfObject& value)
    {
        // A value that is not simple is passed over, but a simple one has to be a reference, since
        // FilterStream knows streams by identifier alone.
        if (!value.IsSimple())
            return TPdfError::None;
        CPdfObjectIdentifier id;
        if (Failed(value.GetValueEx(id)))
            return TPdfError::InvalidArgument;
        return m_streams.Insert(id);
    }

    CPdfDocumentBase& m_source;
    const int32_t m_rotation;
    // Filled by Prepare and read by FilterStream, so Prepare has to run before the filter is
    // handed to RemapReferences.
    CPdfSet<CPdfObjectIdentifier> m_streams;
};

}  // namespace

TPdfError CPdfPage::CopyAnnotation(CPdfAnnotation& annotation, CPdfByteVector& bytes) const
{
    // Written first, so that the copy is made from the current state and the identifier read next
    // names a stored object.
    PDF_TRY(annotation.Serialize());
    const CPdfObjectIdentifier id = annotation.Id();
    CPdfDictionaryPtr carrier;
    PDF_TRY(PdfCreate(carrier));
    // The carrier records what the annotation's dictionary does not tell: the unit and rotation of
    // the page it came from. PasteAnnotation reads the same three keys.
    PDF_TRY(carrier->SetValueEx("U", UserUnit()));
    PDF_TRY(carrier->SetValueEx("R", Rotation()));
    PDF_TRY(carrier->SetValueEx("A", id));

    CPdfAutoReleasePtr<CPdfClipboardDocument> clipboard;
    PDF_TRY(CPdfClipboardDocument::Create(m_document->Environment(), clipboard));
    CPdfIdentifierMap map;
    CAnnotationCopyFilter filter(*m_document);
    // Until this call "A" names an object of this document. The remapping copies what it leads to
    // and puts in the clipboard's identifier, so it must come before the carrier is added.
    PDF_TRY(RemapReferences(*carrier, *m_document, *clipboard, map, {.filter = &filter}));
    CPdfObjectIdentifier carrierId;
    PDF_TRY(clipboard->AddObject(*carrier, carrierId));
    // As the root, the carrier is what PasteAnnotation can find without knowing any identifier.
    PDF_TRY(clipboard->SetRoot(carrierId));
    return clipboard->SaveToBuffer(bytes);
}

TPdfError CPdfPage::PasteAnnotation(TPdfBytes bytes, CPdfPoint point, CPdfAutoReleasePtr<CPdfAnnotation>* annotation)
{
    PDF_TRY(m_document->RefuseEditBesideXfa("a new annotation"));
    CPdfAutoReleasePtr<CPdfClipboardDocument> clipboard;
    PDF_TRY(CPdfClipboardDocument::CreateFromBytes(bytes, m_document->Environment(), clipboard));
    CPdfObjectIdentifier carrierId;
    PDF_TRY(clipboard->GetRootId(carrierId));
    CPdfDictionaryPtr carrier;
    PDF_TRY(clipboard->LoadDictionary(carrierId, carrier));

    CPdfResolver resolver(*clipboard);
    double userUnit = 0;
    int32_t rotation = 0;
    CPdfObjectIdentifier sourceId;
    PDF_TRY(carrier->GetValueEx("U", userUnit, resolver));
    PDF_TRY(carrier->GetValueEx("R", rotation, resolver));
    // Read without the resolver, because the identifier itself is needed as a key for the map
    // below.
    PDF_TRY(carrier->GetValueEx("A", sourceId));
    CPdfDictionaryPtr dictionary;
    PDF_TRY(clipboard->LoadDictionary(sourceId, dictionary));

    double flags = 0;
    PDF_TRY(AllowMissing(dictionary->GetValueEx("F", flags, resolver)));
    // A whole number stored as a real, such as 4.0, passes; 4.5 is refused. Missing flags count as
    // 0.
    if (flags != std::floor(flags))
        return TPdfError::InvalidArgument;
    const bool isUpright = (uint32_t(flags) & uint32_t(CPdfAnnotation::TFlags::NoRotate)) != 0;
    // An annotation with NoRotate does not turn with its page, so its streams stay as they are.
    // Otherwise the difference counts: from a page at 90 to one at 0 gives -90. The remainder
    // keeps its sign, which the sine and cosine allow for.
    CAnnotationPasteFilter filter(*clipboard, isUpright ? 0 : (Rotation() - rotation) % 360);
    PDF_TRY(filter.Prepare(*dictionary));

    // What the annotation shares a thread with stays on the page it came from: a pop-up, the annotation that it
    // answers, or a pop-up's parent would be objects that no list of annotations names.
    for (const std::string_view key : {"Popup", "IRT", "Parent"})
        PdfIgnore(dictionary->Remove(key));

    CPdfIdentifierMap map;
    CPdfObjectIdentifier id;
    PDF_TRY(m_document->NewObjectId(id));
    // The map is seeded with the annotation itself, so anything copied along that refers back to
    // it gets the new identifier instead of leading to a second copy.
    PDF_TRY(map.SetEx(sourceId, id));
    PDF_TRY(RemapReferences(*dictionary, *clipboard, *m_document, map, {.filter = &filter}));
    CPdfAutoReleasePtr<CPdfAnnotation> pasted;
    PDF_TRY(CPdfAnnotation::CreateFromDictionary(*m_document, this, id, dictionary, m_dispatcher, pasted, false));
    PDF_TRY(pasted->PlaceForPaste(*this, point, userUnit, rotation));

    // The page's own annotations have to be in the list before the pasted one joins them. A
    // failure up to here leaves both lists without the pasted annotation.
    PDF_TRY(LoadAnnotationsOnce());
    const CPdfAutoSyncLock lock(m_lock);
    PDF_TRY(m_annotations.Add({pasted, nullptr}));
    // This entry makes HasPendingChanges true, so the next Serialize takes the path that writes
    // the page's list.
    PDF_TRY(m_insertedAnnotations.Add(pasted));
    // Moved out last, as both lists take the pointer first.
    if (annotation)
        *annotation = std::move(pasted);
    return TPdfError::None;
}
