// Reading an annotation dictionary, writing it, and bringing a changed annotation back into the document.

#include "annotations/annotation.h"

#include "core/scope.h"
#include "core/strings/date_time.h"
#include "document/document.h"
#include "document/xfa_form.h"

#include <cmath>
#include <optional>

namespace {

/// The keys that the base writes (Serialize adds "AP"), in the order of writing.
constexpr std::string_view kWrittenKeys[] = {"Type", "Subtype", "Rect", "Contents", "NM", "M", "F",
                                             "AS",   "Border",  "C",    "CA",       "P",  "AP"};

struct TStyleName {
    std::string_view name;
    CPdfAnnotation::TBorderStyle style;
};

constexpr TStyleName kBorderStyles[] = {
    {"S", CPdfAnnotation::TBorderStyle::Solid},     {"D", CPdfAnnotation::TBorderStyle::Dashed},
    {"B", CPdfAnnotation::TBorderStyle::Beveled},   {"I", CPdfAnnotation::TBorderStyle::Inset},
    {"U", CPdfAnnotation::TBorderStyle::Underline},
};

bool IsColor(const CPdfColorComponents& color)
{
    return color.Size() == 1 || color.Size() == 3 || color.Size() == 4;
}

/// The annotation flags of a dictionary: a whole number that fits 32 bits, or none.
std::optional<uint32_t> ReadFlags(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    double flags = 0;
    if (Failed(dictionary.GetValueEx("F", flags, resolver)) || flags != std::floor(flags) || flags < 0 ||
        flags > UINT32_MAX)
        return std::nullopt;
    return uint32_t(flags);
}

/// The rectangle of a dictionary: an array of four numbers, in any order of the corners.
TPdfError ReadRect(const CPdfDictionary& dictionary, CPdfResolver& resolver, CPdfRect& result)
{
    const CPdfArray* rect = nullptr;
    PDF_TRY(dictionary.GetValueEx("Rect", rect, resolver));
    if (rect->Size() != 4)
        return TPdfError::InvalidArgument;
    return rect->GetRect(result, resolver);
}

/// An entry that is not there counts as absent; a reference that cannot be loaded too, unless memory ran out.
TPdfError Optional(TPdfError error)
{
    return error == TPdfError::InvalidArgument ? TPdfError::None : AllowMissing(OnlyFatal(error));
}

}  // namespace

/// A page of a million annotations holds a million of these: each holds what it read, not the dictionary.
TPdfError CPdfAnnotation::LoadFrom(const CPdfPage* page, const CPdfDictionaryPtr& dictionary, bool stored, bool reload)
{
    if (m_id.IsNull()) {
        if (!m_direct)
            m_direct = dictionary;
    } else if (stored) {
        m_stored = true;
    } else {
        m_loaded = dictionary;
    }
    return Load(page, *dictionary, reload);
}

TPdfError CPdfAnnotation::RestoreLoaded()
{
    if (m_loaded)
        return TPdfError::None;
    if (m_direct)
        m_loaded = m_direct;
    else if (m_stored)
        PDF_TRY(m_document->LoadDictionary(m_id, m_loaded));
    return TPdfError::None;
}

TPdfError CPdfAnnotation::Load(const CPdfPage*, const CPdfDictionary& dictionary, bool)
{
    CPdfResolver resolver(*m_document);

    PDF_TRY(ReadRect(dictionary, resolver, m_rect));

    if (const CPdfArray* color = nullptr; Succeeded(dictionary.GetValueEx("C", color, resolver)) && color->Size() > 0)
        PDF_TRY(color->GetAllNumbers(m_color, resolver));

    if (const CPdfDictionary* appearance = nullptr; Succeeded(dictionary.GetValueEx("AP", appearance, resolver)))
        for (const std::string_view key : {"N", "D", "R"})
            if (const CPdfObject* entry = appearance->Find(key))
                PDF_TRY(LoadAppearanceEntry(key, *entry));

    if (CPdfName state; Succeeded(dictionary.GetValueEx("AS", state)))
        PDF_TRY(m_appearanceState.Set(state));
    PDF_TRY(Optional(dictionary.GetValueEx("Contents", m_contents, resolver)));
    PDF_TRY(Optional(dictionary.GetValueEx("M", m_loadedDate, resolver)));
    PDF_TRY(m_date.Set(m_loadedDate));
    PDF_TRY(Optional(dictionary.GetValueEx("NM", m_name, resolver)));
    if (const std::optional<uint32_t> flags = ReadFlags(dictionary, resolver))
        m_flags = *flags;

    const CPdfDictionary* style = nullptr;
    if (SupportsBorderStyle() && Succeeded(dictionary.GetValueEx("BS", style, resolver)))
        PDF_TRY(LoadBorderStyle(*style, resolver));
    else
        PDF_TRY(LoadBorder(dictionary, resolver));

    if (m_pageId.IsNull())
        PdfIgnore(dictionary.GetValueEx("P", m_pageId));
    if (const CPdfObject* optionalContent = dictionary.Find("OC"))
        PDF_TRY(optionalContent->Clone(m_optionalContent));

    if (double opacity = 0; Succeeded(dictionary.GetValueEx("CA", opacity, resolver))) {
        if (!(opacity >= 0 && opacity <= 1))
            return TPdfError::InvalidArgument;
        m_strokeOpacity = opacity;
    }
    return TPdfError::None;
}

TPdfError CPdfAnnotation::ReadStoredAppearance(CPdfObjectIdentifier id, TAppearanceMode mode,
                                               TStoredAppearance& stored) const
{
    if (id.IsNull())
        return TPdfError::NotFound;
    CPdfDictionaryPtr dictionary;
    PDF_TRY(m_document->LoadDictionary(id, dictionary));
    CPdfResolver resolver(*m_document);
    PDF_TRY(ReadRect(*dictionary, resolver, stored.rect));
    const CPdfDictionary* appearance = nullptr;
    PDF_TRY(dictionary->GetValueEx("AP", appearance, resolver));
    CPdfName state;
    PdfIgnore(dictionary->GetValueEx("AS", state));
    PDF_TRY(FindAppearanceStream(*m_document, appearance, mode, state, stored.stream));
    stored.flags = ReadFlags(*dictionary, resolver).value_or(0);
    return TPdfError::None;
}

TPdfError CPdfAnnotation::LoadAppearanceEntry(std::string_view name, const CPdfObject& value)
{
    if (!m_appearance)
        PDF_TRY(PdfCreate(m_appearance));
    if (value.IsReference())
        return m_appearance->SetCopy(name, &value);
    const CPdfDictionary* states = value.Dictionary();
    if (!states)
        return TPdfError::InvalidArgument;
    CPdfDictionaryPtr references;
    PDF_TRY(PdfCreate(references));
    for (const auto& [state, stream] : *states)
        if (stream && stream->IsReference())
            PDF_TRY(references->SetCopy(state.View(), stream));
    return m_appearance->SetValueEx(name, references);
}

TPdfError CPdfAnnotation::LoadBorder(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfArray* border = nullptr;
    if (Failed(dictionary.GetValueEx("Border", border, resolver)))
        return TPdfError::None;
    double values[3];
    PDF_TRY(border->GetNumbers(values, resolver));
    m_borderHRadius = std::max(values[0], 0.0);
    m_borderVRadius = std::max(values[1], 0.0);
    m_borderWidth = std::max(values[2], 0.0);
    if (const CPdfArray* dashes = nullptr; Succeeded(border->GetValueEx(3, dashes, resolver))) {
        m_borderStyle = TBorderStyle::Dashed;
        PDF_TRY(dashes->GetAllNumbers(m_dashPattern, resolver));
    }
    return TPdfError::None;
}

TPdfError CPdfAnnotation::LoadBorderStyle(const CPdfDictionary& style, CPdfResolver& resolver)
{
    m_borderWidth = style.GetValueOr("W", 1.0, resolver);
    if (CPdfName value; Succeeded(style.GetValueEx("S", value, resolver))) {
        m_borderStyle = TBorderStyle::Solid;
        for (const auto& [key, borderStyle] : kBorderStyles)
            if (value == key)
                m_borderStyle = borderStyle;
    }
    const CPdfArray* dashes = nullptr;
    if (m_borderStyle != TBorderStyle::Dashed || Failed(style.GetValueEx("D", dashes, resolver)))
        return TPdfError::None;
    m_dashPattern.Clear();
    return dashes->GetAllNumbers(m_dashPattern, resolver);
}

bool CPdfAnnotation::WritesKey(std::string_view key) const
{
    return std::ranges::find(kWrittenKeys, key) != std::end(kWrittenKeys) || (key == "BS" && SupportsBorderStyle());
}

TPdfError CPdfAnnotation::SetModificationDate(CPdfDictionary& dictionary) const
{
    return m_date.IsEmpty() ? TPdfError::None : dictionary.SetValueEx("M", m_date.View());
}

TPdfError CPdfAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(dictionary.SetValueEx("Type", CPdfName("Annot")));
    if (const char* subtype = SubtypeName())
        PDF_TRY(dictionary.SetValueEx("Subtype", CPdfName(subtype)));
    const CPdfArrayPtr rect = CPdfArray::Create(m_rect);
    PDF_TRY(rect ? dictionary.SetValueEx("Rect", rect) : TPdfError::NoMemory);
    CPdfStringBuffer contents;
    if (const TPdfError error = GetContents(contents); Succeeded(error))
        PDF_TRY(dictionary.SetValueEx("Contents", contents.View()));
    else
        PDF_TRY(OnlyFatal(error));
    if (!m_name.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("NM", m_name.View()));
    PDF_TRY(SetModificationDate(dictionary));
    PDF_TRY(WriteFlags(dictionary));
    if (!m_appearanceState.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("AS", CPdfName(m_appearanceState.View())));
    PDF_TRY(WriteBorder(dictionary));
    if (IsColor(m_color)) {
        const CPdfArrayPtr color = CPdfArray::Create(std::span<const double>(m_color.begin(), m_color.end()));
        PDF_TRY(color ? dictionary.SetValueEx("C", color) : TPdfError::NoMemory);
    }
    if (m_strokeOpacity >= 0)
        PDF_TRY(dictionary.SetValueEx("CA", m_strokeOpacity));
    return m_pageId.IsNull() ? TPdfError::None : dictionary.SetValueEx("P", m_pageId);
}

TPdfError CPdfUnsupportedAnnotation::Write(CPdfDictionary& dictionary) const
{
    const CPdfDictionary* const stored = LoadedDictionary();
    if (!stored || !stored->Find("Subtype"))
        return TPdfError::Unsupported;
    return CPdfAnnotation::Write(dictionary);
}

TPdfError CPdfAnnotation::WriteFlags(CPdfDictionary& dictionary) const
{
    // Flags that are still those that were read go back as they were read, absent where they were absent, so that
    // writing an annotation again changes nothing that a signature's modification check counts.
    if (m_loaded) {
        CPdfResolver resolver(*m_document);
        const CPdfObject* stored = m_loaded->Find("F");
        if (stored ? ReadFlags(*m_loaded, resolver) == m_flags : m_flags == 0)
            return stored ? dictionary.SetCopy("F", stored) : TPdfError::None;
    }
    return dictionary.SetValueEx("F", int32_t(m_flags));
}

TPdfError CPdfAnnotation::WriteBorder(CPdfDictionary& dictionary) const
{
    CPdfArrayPtr dashes;
    if (!m_dashPattern.IsEmpty()) {
        dashes = CPdfArray::Create(std::span<const double>(m_dashPattern.begin(), m_dashPattern.end()));
        if (!dashes)
            return TPdfError::NoMemory;
    }
    const bool isDefault = m_borderHRadius == 0 && m_borderVRadius == 0 && m_borderWidth == 1 && !dashes;
    if (!isDefault) {
        const double values[] = {m_borderHRadius, m_borderVRadius, m_borderWidth};
        const CPdfArrayPtr border = CPdfArray::Create(values);
        PDF_TRY(border ? TPdfError::None : TPdfError::NoMemory);
        if (dashes)
            PDF_TRY(border->AddValueEx(dashes.Ptr()));
        PDF_TRY(dictionary.SetValueEx("Border", border));
    }
    if (!SupportsBorderStyle())
        return TPdfError::None;

    CPdfDictionaryPtr style;
    PDF_TRY(PdfCreate(style));
    if (m_borderWidth != 1)
        PDF_TRY(style->SetValueEx("W", m_borderWidth));
    if (m_borderStyle != TBorderStyle::Solid) {
        std::string_view name = "S";
        for (const auto& [key, borderStyle] : kBorderStyles)
            if (borderStyle == m_borderStyle)
                name = key;
        PDF_TRY(style->SetValueEx("S", CPdfName(name)));
    }
    if (dashes)
        PDF_TRY(style->SetValueEx("D", dashes));
    // An empty style is the default, but a reader that draws the border itself draws none without "BS": a style
    // that the file gave stays, and none is added where there was none.
    if (style->Size() == 0 && !(m_loaded && m_loaded->Find("BS")))
        return TPdfError::None;
    return dictionary.SetValueEx("BS", style);
}

/// What the class never writes comes back as it was loaded. Rich text and a border style that the class does not
/// write stand for the contents and the border, and go when those change.
TPdfError CPdfAnnotation::WriteKeptEntries(CPdfDictionary& dictionary) const
{
    const CPdfDictionary* kept = m_loaded;
    if (!kept)
        return TPdfError::None;
    for (const auto& [key, value] : *kept) {
        const std::string_view name = key.View();
        if (WritesKey(name) || dictionary.Find(name) || (name == "RC" && m_contentsChanged) ||
            (name == "BS" && m_borderChanged))
            continue;
        PDF_TRY(dictionary.SetValueEx(name, value.Ptr()));
    }
    return TPdfError::None;
}

TPdfError CPdfAnnotation::StampDate()
{
    CPdfDateTime now;
    CPdfAsciiStringBuffer text;
    if (Failed(now.InitNow()) || Failed(now.Format(CPdfDateTime::TStrType::Pdf, text)))
        return TPdfError::None;
    m_date.Clear();
    for (const char c : text.View())
        PDF_TRY(m_date.AppendChar(char16_t(c)));
    return TPdfError::None;
}

TPdfError CPdfAnnotation::WriteDictionary()
{
    PDF_TRY(StampDate());
    CPdfDictionaryPtr dictionary;
    PDF_TRY(PdfCreate(dictionary));
    // What a write that fails read from the document is read again by the next, as the document holds it then.
    const bool readsStored = !m_loaded && !m_direct && m_stored;
    const CPdfScopeExit forgetStored([&] {
        if (readsStored)
            m_loaded = nullptr;
    });
    PDF_TRY(RestoreLoaded());
    PDF_TRY(Write(*dictionary));
    if (m_appearance)
        PDF_TRY(dictionary->SetValueEx("AP", m_appearance));
    PDF_TRY(WriteKeptEntries(*dictionary));
    if (m_id.IsNull())
        PDF_TRY(m_document->AddObject(*dictionary, m_id));
    else
        PDF_TRY(m_document->SetObject(m_id, *dictionary));
    if (m_quickSign)
        PDF_TRY(m_document->MarkAsQuickSign(m_id));
    m_direct = nullptr;
    m_loaded = nullptr;
    m_stored = true;
    m_contentsChanged = m_borderChanged = false;
    m_modified = m_stateChanged = false;
    return TPdfError::None;
}

TPdfError CPdfAnnotation::Serialize(CPdfPageModificationsDispatcher::TDelivery delivery)
{
    bool changed = false;
    PDF_TRY(WriteChanges(changed));
    return changed ? AnnounceChange(delivery) : TPdfError::None;
}

TPdfError CPdfAnnotation::AnnounceChange(CPdfPageModificationsDispatcher::TDelivery delivery)
{
    return m_dispatcher ? m_dispatcher->OnAnnotationModified(*this, delivery) : TPdfError::None;
}

TPdfError CPdfAnnotation::WriteChanges(bool& changed)
{
    changed = false;
    const CPdfAutoSyncLock lock(m_lock);
    if (m_detached)
        return TPdfError::None;
    // A form drawn from its XFA saves the XFA alone: a change of an annotation would be dropped, so it is undone and
    // refused. What a widget shows of its field's value goes with the value, which the XFA keeps or the field
    // refuses; a new widget goes with its new field.
    const bool dropped =
        m_type == TType::Widget ? m_modified && HasDictionary() && !IsWrittenBySigning() : IsModified();
    if (dropped && !CPdfXfaWriteScope::Active() && m_document->SavesXfaAlone()) {
        PDF_TRY(OnlyFatal(Reload(nullptr)));
        return m_document->RefuseEditBesideXfa("a changed annotation");
    }
    // One that nobody changed is written back as it was read, with or without an appearance.
    if ((IsModified() || m_appearanceStale) && !HasAppearanceStream()) {
        PDF_TRY(RegenerateAppearance());
        m_appearanceStale = false;
        changed = HasAppearanceStream();
    }
    if (IsModified()) {
        PDF_TRY(WriteDictionary());
        changed = true;
    } else if (m_id.IsNull() && m_direct) {
        // A direct dictionary that nobody edited becomes an object of its own, holding what it held.
        PDF_TRY(m_document->AddObject(*m_direct, m_id));
        m_direct = nullptr;
        m_stored = true;
    }
    return TPdfError::None;
}
