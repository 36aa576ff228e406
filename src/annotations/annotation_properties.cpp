// An annotation's appearance streams and what decides its look: state, colour, opacity, border and contents.

#include "annotations/annotation.h"

#include "annotations/appearance.h"
#include "content/color/color_space.h"
#include "core/environment/bitmap.h"
#include "core/objects/indirect_object.h"
#include "document/document.h"

#include <cmath>

namespace {

using TMode = CPdfAnnotation::TAppearanceMode;

// Any mode other than Down and Rollover gets the key of the normal appearance.
constexpr std::string_view ModeKey(TMode mode)
{
    return mode == TMode::Down ? "D" : mode == TMode::Rollover ? "R" : "N";
}

}  // namespace

// Returns null for every other count, including the zero of an empty colour.
const char* PdfColorSpaceNameForComponents(size_t count)
{
    return count == 1 ? "DeviceGray" : count == 3 ? "DeviceRGB" : count == 4 ? "DeviceCMYK" : nullptr;
}

// False means that the colour is empty or cannot be converted, and argb is then left as it was.
bool PdfColorComponentsToRGB(const CPdfColorComponents& components, uint32_t& argb)
{
    const char* const name = PdfColorSpaceNameForComponents(components.Size());
    CPdfColorSpacePtr space;
    if (!name || Failed(CPdfColorSpace::Create(nullptr, name, space)))
        return false;
    // The device spaces take what they are given; a stored colour may lie outside 0..1.
    for (size_t i = 0; i < components.Size(); ++i)
        if (Failed(space->SetComponentI(i, PdfComponentByte(components[i]))))
            return false;
    argb = space->RGB();
    return true;
}

TPdfError CPdfAnnotation::GetAppearanceState(CPdfAsciiStringBuffer& state) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return state.Set(m_appearanceState.View());
}

TPdfError CPdfAnnotation::SetAppearanceState(std::string_view state)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_appearanceState.View() == state)
        return TPdfError::None;
    // The same flag also records edits to the appearance dictionary in SetAppearanceStreamId.
    NoteEdit(m_stateChanged);
    return m_appearanceState.Set(state);
}

// A mode without an entry of its own falls back to the normal one: asking for "D" where only "N"
// exists yields "N". The result is null if that is missing too.
const CPdfObject* CPdfAnnotation::GetAppearanceEntry(const CPdfDictionary* appearance, TMode mode)
{
    if (!appearance)
        return nullptr;
    const CPdfObject* entry = appearance->Find(ModeKey(mode));
    return entry ? entry : appearance->Find("N");
}

TPdfError CPdfAnnotation::GetAppearanceStreamId(TMode mode, std::string_view state, CPdfObjectIdentifier& id) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return FindAppearanceStream(*m_document, m_appearance, mode, state, id);
}

// The entry can be a dictionary of states, a reference to such a dictionary, or a reference to a
// single stream. Only loading the target tells the last two apart, and that is done only when a
// state is given.
TPdfError CPdfAnnotation::FindAppearanceStream(CPdfDocument& document, const CPdfDictionary* appearance, TMode mode,
                                               std::string_view state, CPdfObjectIdentifier& id)
{
    const CPdfObject* entry = GetAppearanceEntry(appearance, mode);
    if (!entry)
        return TPdfError::Unexpected;
    // A list, or states but none chosen, are a misreading of the entry; anything else is no appearance at all.
    const CPdfDictionary* states = entry->Dictionary();
    if (!states && !entry->IsReference())
        return entry->Type() == CPdfObject::TType::Array ? TPdfError::Unexpected : TPdfError::InvalidArgument;
    // Without a state the reference is handed back unloaded, so success does not prove that its
    // target is a stream.
    if (state.empty())
        return states ? TPdfError::Unexpected : entry->GetValueEx(id);
    // Declared outside the block because states may point into the loaded object until the lookup
    // at the end.
    CPdfIndirectObject loaded(&document);
    if (entry->IsReference()) {
        CPdfObjectIdentifier target;
        PDF_TRY(entry->GetValueEx(target));
        PDF_TRY(document.LoadObject(target, loaded));
        if (loaded.IsStream()) {
            id = target;  // The state only chooses among states: a single appearance serves whatever it names.
            return TPdfError::None;
        }
        states = loaded.Dictionary();
    }
    if (!states)
        return TPdfError::Unexpected;
    // A state that has no entry is no error: the call succeeds with a null id. GetAppearance then
    // yields no appearance, while HasStoredAppearanceStream, which looks only at success, answers
    // true.
    id = {};
    PdfIgnore(states->GetValueEx(state, id));
    return TPdfError::None;
}

// Sets, replaces or, with a null id, removes one reference. With an empty state it sits directly
// under key; otherwise it sits under the state's name in the dictionary at key.
TPdfError CPdfAnnotation::SetAppearanceStreamId(std::string_view key, std::string_view state, CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!m_appearance) {
        NoteEdit(m_stateChanged);
        PDF_TRY(PdfCreate(m_appearance));
    } else if (m_appearanceShared) {
        // Copy on write: ShareAppearanceOf may have given this dictionary to another annotation,
        // whose appearance would change as well. Only the flag of this annotation is cleared; the
        // other one makes its own copy when it is next written to.
        CPdfDictionaryPtr own;
        PDF_TRY(m_appearance->Clone(own));
        m_appearance = std::move(own);
        m_appearanceShared = false;
    }
    CPdfDictionary* target = m_appearance;
    std::string_view name = key;
    if (!state.empty()) {
        // An entry that is missing or is not a direct dictionary, such as a reference to a single
        // stream, is replaced by a new dictionary that holds only this state.
        CPdfObject* const states = m_appearance->Find(key);
        target = states ? states->Dictionary() : nullptr;
        if (!target) {
            CPdfDictionaryPtr created;
            PDF_TRY(PdfCreate(created));
            PDF_TRY(m_appearance->SetValueEx(key, created));
            NoteEdit(m_stateChanged);
            target = created;
        }
        name = state;
    }
    // Removing a name that is not there is not noted as an edit, and neither is storing the id
    // that is already there.
    if (id.IsNull()) {
        if (Succeeded(target->Remove(name)))
            NoteEdit(m_stateChanged);
        return TPdfError::None;
    }
    if (CPdfObjectIdentifier stored; Succeeded(target->GetValueEx(name, stored)) && stored == id)
        return TPdfError::None;
    NoteEdit(m_stateChanged);
    return target->SetValueEx(name, id);
}

/// A state would select among the entries of a dictionary, and finds none in a plain stream: it goes.
TPdfError CPdfAnnotation::SetNormalAppearance(CPdfObjectIdentifier id)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Has to come first: it creates the dictionary if there is none and separates a shared one, so
    // the removals below find a dictionary and touch only this annotation's.
    PDF_TRY(SetAppearanceStreamId("N", "", id));
    // With "D" and "R" gone, GetAppearanceEntry falls back to "N" and every mode shows the new
    // stream.
    PdfIgnore(m_appearance->Remove("D"));
    PdfIgnore(m_appearance->Remove("R"));
    PDF_TRY(SetAppearanceState(""));
    // HasAppearanceStream answers false while this flag is set, so the new stream would not be
    // drawn.
    m_appearanceStale = false;
    return TPdfError::None;
}

// Replaces only the "N" entry; the other modes and the chosen state stay as they are.
TPdfError CPdfAnnotation::AddNormalAppearanceStream(const CPdfDictionary& dictionary, TPdfBytes content,
                                                    CPdfObjectIdentifier& id)
{
    PDF_TRY(m_document->AddObject(dictionary, content, id, {.compress = true}));
    return SetAppearanceStreamId("N", "", id);
}

TPdfError CPdfAnnotation::SetNormalAppearanceStream(const CPdfDictionary& dictionary, TPdfBytes content,
                                                    CPdfObjectIdentifier& id)
{
    // Held over all the steps, so that no other thread sees the new normal stream together with
    // old entries for other modes or an old state. Unlike SetNormalAppearance, this leaves
    // m_appearanceStale alone.
    const CPdfAutoSyncLock lock(m_lock);
    PDF_TRY(AddNormalAppearanceStream(dictionary, content, id));
    PdfIgnore(m_appearance->Remove("D"));
    PdfIgnore(m_appearance->Remove("R"));
    return SetAppearanceState("");
}

// Reads the members without locking, so the caller holds m_lock, as GetAppearance and
// HasValidAppearanceStream do.
bool CPdfAnnotation::HasAppearanceStream() const
{
    return !m_appearanceStale && HasStoredAppearanceStream();
}

// Looks up the normal mode for the current state, and ignores m_appearanceStale.
bool CPdfAnnotation::HasStoredAppearanceStream() const
{
    CPdfObjectIdentifier id;
    return Succeeded(GetAppearanceStreamId(TMode::Normal, m_appearanceState.View(), id));
}

bool CPdfAnnotation::HasValidAppearanceStream() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return HasAppearanceStream();
}

CPdfObjectPtr CPdfAnnotation::OptionalContnet() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_optionalContent;
}

// An annotation without optional content is never hidden by it, and if the hidden groups cannot be
// read it counts as shown.
bool CPdfAnnotation::IsHiddenOptionalContent() const
{
    const CPdfAutoSyncLock lock(m_lock);
    if (!m_optionalContent)
        return false;
    CPdfOptionalContent::TIds hidden;
    if (Failed(m_document->GetHiddenOCGroupIds(hidden)))
        return false;
    return CPdfOptionalContent::IsHiddenOptionalContent(*m_document, hidden, m_optionalContent);
}

// Lets two annotations use one dictionary when their entries name the same streams in the same
// order. An entry that holds a direct dictionary of states yields no id, so such appearances stay
// separate. No lock is taken here; the caller has to keep both annotations from being changed
// meanwhile.
void CPdfAnnotation::ShareAppearanceOf(CPdfAnnotation& other)
{
    const auto sameStream = [](const CPdfDictionary::TEntry& a, const CPdfDictionary::TEntry& b) {
        CPdfObjectIdentifier x, y;
        return a.key.View() == b.key.View() && a.value && b.value && Succeeded(a.value->GetValueEx(x)) &&
               Succeeded(b.value->GetValueEx(y)) && x == y;
    };
    if (!m_appearance || !other.m_appearance || m_appearance == other.m_appearance ||
        !std::ranges::equal(*m_appearance, *other.m_appearance, sameStream))
        return;
    m_appearance = other.m_appearance;
    // Both sides are marked, since whichever is written to first must make the copy.
    m_appearanceShared = other.m_appearanceShared = true;
}

// Drops only this annotation's hold on the dictionary, so one that shares it keeps its appearance.
// No edit is noted.
void CPdfAnnotation::ResetAppearanceDictionary()
{
    const CPdfAutoSyncLock lock(m_lock);
    m_appearance = nullptr;
    m_appearanceShared = false;
    m_appearanceStale = false;
}

// Success with a null appearance means that there is nothing to draw: no stream, a stale one, a
// state without an entry, or a lookup that failed without a fatal error. Draw relies on this.
TPdfError CPdfAnnotation::GetAppearance(TMode mode, CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const
{
    appearance = nullptr;
    CPdfObjectIdentifier id;
    {
        const CPdfAutoSyncLock lock(m_lock);
        if (!HasAppearanceStream())
            return TPdfError::None;
        PDF_TRY(OnlyFatal(GetAppearanceStreamId(mode, m_appearanceState.View(), id)));
    }
    return id.IsNull() ? TPdfError::None : CPdfAnnotationAppearance::Create(*m_document, id, appearance);
}

TPdfError CPdfAnnotation::GetColor(CPdfColorComponents& components) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return components.Set(std::span<const double>(m_color.begin(), m_color.end()));
}

TPdfError CPdfAnnotation::SetColor(uint8_t red, uint8_t green, uint8_t blue)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Compares the converted colours, not the components: setting 255, 255, 255 over a stored grey
    // of 1 changes nothing and keeps the single component. An empty colour does not convert, so it
    // is always replaced.
    if (uint32_t argb = 0; PdfColorComponentsToRGB(m_color, argb) && argb == PdfMakeARGB(0xFF, red, green, blue))
        return TPdfError::None;
    SetModifiedUnderLock(true);
    const double components[] = {red / 255.0, green / 255.0, blue / 255.0};
    PDF_TRY(m_color.Set(components));
    return OnColorChanged();
}

// An empty component list stands for no colour, which differs from black.
TPdfError CPdfAnnotation::ClearColor()
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_color.IsEmpty())
        return TPdfError::None;
    m_color.Clear();
    SetModifiedUnderLock(true);
    return OnColorChanged();
}

bool CPdfAnnotation::GetColorARGB(uint32_t& argb) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return PdfColorComponentsToRGB(m_color, argb);
}

// Goes through the 8-bit colour, then rounds to four decimals: a byte of 128 is 0.50196 and comes
// back as 0.502.
bool CPdfAnnotation::GetColorRGB(double& red, double& green, double& blue) const
{
    uint32_t argb = 0;
    if (!GetColorARGB(argb))
        return false;
    const auto channel = [&](int shift) {
        return std::floor(float((argb >> shift & 0xFF) / 255.0f) * 10000 + 0.5) / 10000;
    };
    red = channel(16);
    green = channel(8);
    blue = channel(0);
    return true;
}

// A negative value means that no opacity is set. The product is cut off, not rounded, so 0.5 gives
// 127; a stored value above 1 gives 255.
bool CPdfAnnotation::GetStrokeOpacity(uint8_t& opacity) const
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_strokeOpacity < 0)
        return false;
    // Without the small addition, most opacities that were written as n / 255 would read back as n - 1.
    opacity = uint8_t(std::min(int32_t(m_strokeOpacity * 255 + 0.001), 255));
    return true;
}

bool CPdfAnnotation::GetStrokeOpacity(double& opacity) const
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_strokeOpacity < 0)
        return false;
    opacity = m_strokeOpacity;
    return true;
}

TPdfError CPdfAnnotation::SetStrokeOpacity(uint8_t opacity)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Compared as bytes: a stored 0.5 reads as 127, so setting 127 leaves the 0.5 in place. An
    // unset opacity is always replaced, even by 0.
    if (uint8_t current = 0; GetStrokeOpacity(current) && current == opacity)
        return TPdfError::None;
    m_strokeOpacity = opacity / 255.0;
    SetModifiedUnderLock(true);
    return OnOpacityChanged();
}

TPdfError CPdfAnnotation::ClearStrokeOpacity()
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_strokeOpacity < 0)
        return TPdfError::None;
    // -1 marks the opacity as unset; 0 would be a real value, fully transparent.
    m_strokeOpacity = -1;
    SetModifiedUnderLock(true);
    return OnOpacityChanged();
}

double CPdfAnnotation::GetBorderWidth() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_borderWidth;
}

double CPdfAnnotation::GetBorderHRadius() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_borderHRadius;
}

double CPdfAnnotation::GetBorderVRadius() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_borderVRadius;
}

TPdfError CPdfAnnotation::SetBorder(double hRadius, double vRadius, double width)
{
    // NaN fails the comparison and infinity fails isfinite; zero is allowed.
    const auto usable = [](double value) { return value >= 0 && std::isfinite(value); };
    if (!usable(hRadius) || !usable(vRadius) || !usable(width))
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(m_lock);
    // OnBorderChanged needs the former values after the members are overwritten. There is no test
    // for equal values, so each valid call counts as a change.
    const double old[] = {m_borderHRadius, m_borderVRadius, m_borderWidth};
    m_borderHRadius = hRadius;
    m_borderVRadius = vRadius;
    m_borderWidth = width;
    m_borderChanged = true;
    SetModifiedUnderLock(true);
    return OnBorderChanged(old[0], old[1], old[2]);
}

TPdfError CPdfAnnotation::GetBorderDashPattern(CPdfVector<double>& pattern) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return pattern.Set(std::span<const double>(m_dashPattern.begin(), m_dashPattern.end()));
}

TPdfError CPdfAnnotation::SetBorderDashPattern(std::span<const double> pattern)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Only the patterns are compared. An empty pattern set over an empty one returns here, so a
    // style such as Underline is kept.
    if (std::ranges::equal(pattern, m_dashPattern))
        return TPdfError::None;
    m_borderChanged = true;
    SetModifiedUnderLock(true);
    PDF_TRY(m_dashPattern.Set(pattern));
    // The style follows the pattern: a filled one makes the border dashed, an empty one solid,
    // whatever it was before.
    m_borderStyle = pattern.empty() ? TBorderStyle::Solid : TBorderStyle::Dashed;
    return OnBorderChanged(m_borderHRadius, m_borderVRadius, m_borderWidth);
}

CPdfAnnotation::TBorderStyle CPdfAnnotation::BorderStyle() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_borderStyle;
}

TPdfError CPdfAnnotation::SetBorderStyle(TBorderStyle style)
{
    // The range test relies on Solid being the first and Underline the last enumerator.
    if (style < TBorderStyle::Solid || style > TBorderStyle::Underline)
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(m_lock);
    if (style == m_borderStyle)
        return TPdfError::None;
    m_borderStyle = style;
    // Keeps style and pattern in step: other styles lose their dashes, and a dashed border without
    // a pattern gets a single 3, meaning dashes and gaps of 3 units.
    if (style != TBorderStyle::Dashed)
        m_dashPattern.Clear();
    else if (m_dashPattern.IsEmpty())
        PDF_TRY(m_dashPattern.Add(3));
    m_borderChanged = true;
    SetModifiedUnderLock(true);
    // Radii and width have not changed here, so the current values also serve as the old ones.
    return OnBorderChanged(m_borderHRadius, m_borderVRadius, m_borderWidth);
}

TPdfError CPdfAnnotation::GetDate(CPdfStringBuffer& date) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return date.Set(m_date.View());
}

// Absent contents give NotFound, whereas contents that are present but empty succeed with an empty
// text.
TPdfError CPdfAnnotation::GetContents(CPdfStringBuffer& contents) const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_contents.IsNull() ? TPdfError::NotFound : contents.Set(m_contents.View());
}

TPdfError CPdfAnnotation::SetContents(std::u16string_view contents)
{
    const CPdfAutoSyncLock lock(m_lock);
    // The null test matters for empty text: absent contents may look equal to it, yet setting it
    // must still be stored as a change.
    if (m_contents.View() == contents && !m_contents.IsNull())
        return TPdfError::None;
    NoteEdit(m_modified);
    m_contentsChanged = true;
    return m_contents.Set(contents);
}
