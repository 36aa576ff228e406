#pragma once

// The window in which a viewer shows the remark of another annotation. The engine keeps its entries but never draws
// it. Threads as for every annotation.

#include "annotations/annotation.h"

class CPdfPopupAnnotation final : public CPdfAnnotation {
public:
    using CPdfAnnotation::CPdfAnnotation;

    /// The annotation whose remark it shows; null without one.
    CPdfObjectIdentifier Parent() const;
    TPdfError SetParent(CPdfObjectIdentifier parent);

    bool IsOpen() const;
    TPdfError SetOpen(bool open);

    /// Never an appearance, whatever "AP" holds.
    TPdfError GetAppearance(TAppearanceMode mode,
                            CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const override;

protected:
    void Reset() override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;

private:
    CPdfObjectIdentifier m_parent;
    bool m_open = false;
};
