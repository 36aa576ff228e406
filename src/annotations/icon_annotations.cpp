/*
 * Resolves the name and colour of icon annotations and turns them into a drawing, either on demand
 * for display or as a stored appearance stream. Load fills the members from the dictionary and
 * Write puts them back, each class calling its parent first and then handling its own keys. Public
 * members take the annotation's lock themselves, while the protected loading and writing members
 * here take none. Setters report a change through SetModifiedUnderLock, whose argument says
 * whether the look changed too, and that state later decides whether RegenerateAppearance has work
 * to do.
 */
#include "annotations/icon_annotations.h"

#include "annotations/appearance.h"
#include "core/environment/document_environment.h"
#include "document/document.h"

namespace {

using TType = CPdfAnnotation::TType;
using TFlags = CPdfAnnotation::TFlags;

struct TIconKind {
    TType type;
    std::string_view defaultIcon;
};

// One row for each kind that has a default icon. A further icon kind needs its row here, or
// DefaultIcon answers an empty name for it.
constexpr TIconKind kIconKinds[] = {
    {TType::Text, "Note"},
    {TType::FileAttachment, "PushPin"},
    {TType::Sound, "Speaker"},
    {TType::Stamp, "Draft"},
};

std::string_view DefaultIcon(TType type)
{
    for (const auto& [kind, icon] : kIconKinds)
        if (kind == type)
            return icon;
    // Reached for a type outside the table; the view is empty and has null data.
    return {};
}

}  // namespace

// Falls back only when no name is stored at all: a stored but empty name is not null and is
// answered as it is. The fallback is computed on each call and not kept in m_icon.
TPdfError CPdfIconAnnotation::GetIcon(CPdfAsciiStringBuffer& icon) const
{
    const CPdfAutoSyncLock lock(Lock());
    return icon.Set(m_icon.IsNull() ? DefaultIcon(Type()) : m_icon.View());
}

TPdfError CPdfIconAnnotation::SetIcon(std::string_view icon)
{
    const CPdfAutoSyncLock lock(Lock());
    // Setting the same name again is no change, so the annotation is not marked modified and its
    // appearance stays current.
    if (m_icon.View() == icon)
        return TPdfError::None;
    PDF_TRY(m_icon.Set(icon.data() && icon.empty() ? std::string_view("") : icon));
    // True, so that the look is made anew, for all kinds but stamps: a renamed stamp is modified
    // but keeps its drawing.
    SetModifiedUnderLock(Type() != TType::Stamp);
    return TPdfError::None;
}

// Spreads the annotation colour over the three DeviceRGB components as fractions of 1 and drops
// the alpha byte.
TPdfError CPdfIconAnnotation::GetIconColor(CPdfColorSpacePtr& color) const
{
    PDF_TRY(CPdfColorSpace::Create(&Document(), "DeviceRGB", color));
    uint32_t argb = 0xFF000000;
    (void)GetColorARGB(argb);  // Black without a colour.
    // The shift runs 16, 8, 0 for red, green, blue and is applied before the mask. 0xFFFF8000
    // gives 255, 128 and 0, so 1.0, about 0.502 and 0.0.
    for (size_t i = 0; i < 3; ++i)
        PDF_TRY(color->SetComponentF(i, (argb >> (16 - 8 * i) & 0xFF) / 255.0));
    return TPdfError::None;
}

TPdfError CPdfIconAnnotation::GetAppearance(TAppearanceMode mode,
                                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const
{
    CPdfAsciiStringBuffer icon;
    {
        // The lock covers the choice of path and a copy of the name, and is released before the
        // icon is built. The copy keeps the name steady if another thread sets a new one
        // meanwhile.
        const CPdfAutoSyncLock lock(Lock());
        // A virtual call: for a stamp it asks whether there is an appearance dictionary.
        if (HasAppearanceStream())
            return CPdfMarkupAnnotation::GetAppearance(mode, appearance);
        PDF_TRY(icon.Set(m_icon.View()));
    }
    CPdfColorSpacePtr color;
    PDF_TRY(GetIconColor(color));
    CPdfAutoReleasePtr<CPdfBufferedAnnotationAppearance> made;
    // The stored name is passed, null when there is none, and not the result of DefaultIcon. The
    // mode plays no part on this path, and `appearance` is assigned only after success.
    PDF_TRY(CPdfBufferedAnnotationAppearance::CreateFromSystemXObject(Document(), SubtypeName(), icon.View(), *color,
                                                                      made));
    appearance = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfIconAnnotation::RegenerateAppearance()
{
    // An unchanged note keeps whatever appearance it came with; the other kinds go on to store a
    // new stream.
    if (Type() == TType::Text && !IsModified())
        return TPdfError::None;
    CPdfDocumentEnvironment* const environment = Document().Environment();
    if (!environment)
        return TPdfError::Unsupported;
    CPdfColorSpacePtr color;
    PDF_TRY(GetIconColor(color));
    CPdfDictionaryPtr header;
    CPdfAsciiStringBuffer content;
    PDF_TRY(environment->LoadSystemXObject(SubtypeName(), m_icon.View(), *color, header, content));
    // Receives the identifier of the stream; nothing here needs it.
    CPdfObjectIdentifier id;
    return SetNormalAppearanceStream(*header, AsBytes(content.View()), id);
}

// Draws only for a modified stamp without an appearance dictionary, so a loaded or set appearance
// is never replaced here. Testing the environment first answers None where the base class would
// answer Unsupported.
TPdfError CPdfStampAnnotation::RegenerateAppearance()
{
    // Without an environment no icon is drawn either.
    if (HasAppearanceDictionary() || !IsModified() || !Document().Environment())
        return TPdfError::None;
    return CPdfIconAnnotation::RegenerateAppearance();
}

void CPdfIconAnnotation::Reset()
{
    CPdfMarkupAnnotation::Reset();
    m_icon.Clear();
}

/// A name that cannot be read counts as absent.
TPdfError CPdfIconAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfMarkupAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    CPdfName name;
    if (const TPdfError error = dictionary.GetValueEx("Name", name, resolver); Failed(error))
        return OnlyFatal(error);
    return m_icon.Set(name);
}

TPdfError CPdfIconAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfMarkupAnnotation::Write(dictionary));
    // Without a stored name no "Name" is written, so the default that GetIcon reports does not
    // reach the file through this member.
    return m_icon.IsNull() ? TPdfError::None : dictionary.SetValueEx("Name", CPdfName(m_icon.View()));
}

// Has to name the same key that Write sets, besides those of the parent; the overrides below
// follow the same pattern.
bool CPdfIconAnnotation::WritesKey(std::string_view key) const
{
    return key == "Name" || CPdfMarkupAnnotation::WritesKey(key);
}

// Both strings are copied under one lock, so they belong together. If the second copy fails,
// `state` has already been replaced.
TPdfError CPdfTextAnnotation::GetState(CPdfStringBuffer& state, CPdfStringBuffer& stateModel) const
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(state.Set(m_state.View()));
    return stateModel.Set(m_stateModel.View());
}

bool CPdfTextAnnotation::IsOpen() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_open;
}

void CPdfTextAnnotation::Reset()
{
    CPdfIconAnnotation::Reset();
    m_state.Clear();
    m_stateModel.Clear();
    m_open = false;
}

TPdfError CPdfTextAnnotation::Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload)
{
    PDF_TRY(CPdfAnnotation::Init(page, p1, p2, reload));
    // Added to the flags that the base Init left, so it has to come after that call. Unlike
    // attachments and sounds, a new note also gets Print.
    SetFlags(Flags() | uint32_t(TFlags::Print | TFlags::NoRotate));
    return TPdfError::None;
}

TPdfError CPdfTextAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfIconAnnotation::Load(page, dictionary, reload));
    // A note is shown upright whatever its flags say.
    AddLoadedFlags(uint32_t(TFlags::NoRotate));
    // An unreadable "Open" is ignored and does not make the load fail.
    PdfIgnore(dictionary.GetValueEx("Open", m_open));
    CPdfResolver resolver(Document());
    // "StateModel" is read only after "State" was read, so a model on its own is passed over.
    if (const TPdfError error = dictionary.GetValueEx("State", m_state, resolver); Failed(error))
        return OnlyFatal(error);
    // A state means nothing without the model that it belongs to.
    return dictionary.GetValueEx("StateModel", m_stateModel, resolver);
}

TPdfError CPdfFileAttachmentAnnotation::GetFile(CPdfFileSpecificationPtr& file) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_file)
        return TPdfError::NotFound;
    file = m_file;
    return TPdfError::None;
}

TPdfError CPdfFileAttachmentAnnotation::SetFile(CPdfFileSpecification* file)
{
    // Checked before anything changes; null skips the check, since it removes the file.
    if (file && !file->MayBeStoredIn(Document()))
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(Lock());
    // Compares the objects, not their content: another specification of the same file counts as a
    // change.
    if (m_file.Ptr() == file)
        return TPdfError::None;
    m_file = PdfRetain(file);
    // False because the icon does not depend on the file.
    SetModifiedUnderLock(false);
    return TPdfError::None;
}

void CPdfFileAttachmentAnnotation::Reset()
{
    CPdfIconAnnotation::Reset();
    m_file = nullptr;
}

TPdfError CPdfFileAttachmentAnnotation::Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2,
                                             bool reload)
{
    PDF_TRY(CPdfAnnotation::Init(page, p1, p2, reload));
    SetFlags(Flags() | uint32_t(TFlags::NoRotate));
    return TPdfError::None;
}

TPdfError CPdfFileAttachmentAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfIconAnnotation::Load(page, dictionary, reload));
    // The kind's default is written, so that other readers show the same icon.
    if (m_icon.IsNull())
        PDF_TRY(m_icon.Set(DefaultIcon(Type())));
    const CPdfObject* file = dictionary.Find("FS");
    if (!file) {
        // Drops a file left from an earlier load when the dictionary no longer names one.
        m_file = nullptr;
        return TPdfError::None;
    }
    return CPdfFileSpecification::Load(Document(), *file, m_file);
}

TPdfError CPdfFileAttachmentAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfIconAnnotation::Write(dictionary));
    if (!m_file)
        return TPdfError::None;
    // Serialised before its identifier is used for "FS"; if this fails, the entry is not set.
    PDF_TRY(m_file->Serialize(Document()));
    return dictionary.SetValueEx("FS", m_file->Id());
}

bool CPdfFileAttachmentAnnotation::WritesKey(std::string_view key) const
{
    return key == "FS" || CPdfIconAnnotation::WritesKey(key);
}

CPdfObjectIdentifier CPdfSoundAnnotation::Sound() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_sound;
}

void CPdfSoundAnnotation::Reset()
{
    CPdfIconAnnotation::Reset();
    m_sound = {};
}

TPdfError CPdfSoundAnnotation::Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload)
{
    PDF_TRY(CPdfAnnotation::Init(page, p1, p2, reload));
    SetFlags(Flags() | uint32_t(TFlags::NoRotate));
    return TPdfError::None;
}

TPdfError CPdfSoundAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfIconAnnotation::Load(page, dictionary, reload));
    // A missing "Sound" is accepted. Only the identifier is kept; the stream itself is not read
    // here.
    return AllowMissing(dictionary.GetValueEx("Sound", m_sound));
}

TPdfError CPdfSoundAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfIconAnnotation::Write(dictionary));
    // The null identifier stands for no sound, and the key is then left out.
    return m_sound.IsNull() ? TPdfError::None : dictionary.SetValueEx("Sound", m_sound);
}

bool CPdfSoundAnnotation::WritesKey(std::string_view key) const
{
    return key == "Sound" || CPdfIconAnnotation::WritesKey(key);
}
