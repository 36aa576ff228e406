#pragma once

// Annotations shown as an icon that their "Name" chooses: text notes, file attachments, sounds and rubber stamps.
// Threads as for every annotation.

#include "annotations/annotation.h"
#include "content/color/color_space.h"
#include "navigation/file_specification.h"

class CPdfIconAnnotation : public CPdfMarkupAnnotation {
public:
    using CPdfMarkupAnnotation::CPdfMarkupAnnotation;

    /// The stored name, or the default icon of the kind when none is stored.
    TPdfError GetIcon(CPdfAsciiStringBuffer& icon) const;

    /// A view of null data returns to the default. A new icon changes the look of all but stamps, which keep their
    /// appearance.
    TPdfError SetIcon(std::string_view icon);

    /// The stored stream while it is current; otherwise the standard icon of the kind and name, its coloured parts
    /// in the annotation colour or black. Unsupported without an environment to ask for the icon.
    TPdfError GetAppearance(TAppearanceMode mode,
                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const override;

protected:
    /// Stores the recoloured icon as the appearance stream: a note only once it changed, the others always.
    TPdfError RegenerateAppearance() override;
    void Reset() override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;

    /// Null when no name is stored.
    CPdfAsciiStringBuffer m_icon;

private:
    TPdfError GetIconColor(CPdfColorSpacePtr& color) const;
};

/// A note. It is always shown upright; its review state is kept from the file but not written by the engine.
class CPdfTextAnnotation final : public CPdfIconAnnotation {
public:
    using CPdfIconAnnotation::CPdfIconAnnotation;

    /// Empty without a state.
    TPdfError GetState(CPdfStringBuffer& state, CPdfStringBuffer& stateModel) const;
    bool IsOpen() const;

protected:
    void Reset() override;
    TPdfError Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload) override;

    /// NotFound for a "State" without "StateModel".
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;

private:
    CPdfStringBuffer m_stateModel;
    CPdfStringBuffer m_state;
    bool m_open = false;
};

/// A file carried in the document, shown as a push-pin unless named otherwise.
class CPdfFileAttachmentAnnotation final : public CPdfIconAnnotation {
public:
    using CPdfIconAnnotation::CPdfIconAnnotation;

    /// NotFound without a file.
    TPdfError GetFile(CPdfFileSpecificationPtr& file) const;

    /// Null removes the file. The look stays. InvalidArgument, with nothing changed, for a specification whose
    /// objects are another document's.
    TPdfError SetFile(CPdfFileSpecification* file);

protected:
    void Reset() override;
    TPdfError Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload) override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;

private:
    CPdfFileSpecificationPtr m_file;
};

/// A recorded sound, kept as the stream that "Sound" refers to.
class CPdfSoundAnnotation final : public CPdfIconAnnotation {
public:
    using CPdfIconAnnotation::CPdfIconAnnotation;

    /// The null identifier without one.
    CPdfObjectIdentifier Sound() const;

protected:
    void Reset() override;
    TPdfError Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload) override;

    /// InvalidArgument for a "Sound" that is no reference.
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;

private:
    CPdfObjectIdentifier m_sound;
};

/// A rubber stamp. Its appearance is its own, and stays as loaded or set, also when its name changes. One without
/// an appearance is drawn from the standard icon of its name, and is given that drawing as its appearance when it is
/// written, so that every reader shows what this one does.
class CPdfStampAnnotation final : public CPdfIconAnnotation {
public:
    using CPdfIconAnnotation::CPdfIconAnnotation;

protected:
    bool HasAppearanceStream() const override { return HasAppearanceDictionary(); }
    TPdfError RegenerateAppearance() override;
};
