// The appearance defaults of a field: `DA`, `DS` and `Q`, inherited through the parents and the form, and the default
// font that a field puts into the form's resources.

#include "document/document.h"
#include "forms/button_field.h"
#include "forms/form.h"
#include "richtext/style.h"

#include <cstdio>

namespace {

/// The size of a style given in points; 0, which is automatic size, otherwise.
double FontSizeInPoints(const CPdfRichTextStyle& style)
{
    const auto size = style.GetFontSize();
    return size && size->unit == CPdfRichTextStyle::Unit::Pt ? size->value : 0.0;
}

/// "/NAME SIZE Tf R G B rg", or with `colorFirst` "R G B rg /NAME SIZE Tf".
TPdfError FormatAppearance(const CPdfRichTextStyle& style, std::string_view font, bool colorFirst,
                           CPdfAsciiStringBuffer& appearance)
{
    // The colour is read as 0xRRGGBB, and a style without one is written as black. Each byte is
    // divided by 255 to fit the 0 to 1 range of `rg`, so 0xFF8000 becomes "1.000000 0.501961
    // 0.000000 rg".
    const uint32_t rgb = style.GetColor().value_or(0);
    char color[64];
    char size[48];
    std::snprintf(color, sizeof color, "%f %f %f rg", ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                  (rgb & 0xFF) / 255.0);
    // The leading space parts the size from the font name put before it: "/Helv" and 12 points
    // give "/Helv 12.000000 Tf".
    std::snprintf(size, sizeof size, " %f Tf", FontSizeInPoints(style));
    appearance.Clear();
    if (colorFirst) {
        PDF_TRY(appearance.Append(color));
        PDF_TRY(appearance.Append(" "));
    }
    PDF_TRY(appearance.Append("/"));
    PDF_TRY(appearance.Append(font));
    PDF_TRY(appearance.Append(size));
    if (!colorFirst) {
        PDF_TRY(appearance.Append(" "));
        PDF_TRY(appearance.Append(color));
    }
    return TPdfError::None;
}

// Writes no widths, descriptor or encoding, which a PDF may omit only for the standard 14 fonts,
// so `baseFont` must be the name of one of them.
TPdfError CreateType1Font(std::string_view baseFont, CPdfDictionaryPtr& font)
{
    if (!(font = CPdfDictionary::Create()))
        return TPdfError::NoMemory;
    PDF_TRY(font->SetValueEx("Type", CPdfName("Font")));
    PDF_TRY(font->SetValueEx("Subtype", CPdfName("Type1")));
    return font->SetValueEx("BaseFont", CPdfName(baseFont));
}

}  // namespace

// The field's own value wins, then the nearest parent that has one, then the form. An own value
// that is set but empty still ends the search. Each level keeps its lock while it asks its parent,
// so locks are taken from child to parent. A root field without a document or form gives
// Unexpected.
TPdfError CPdfFormField::GetDefaultAppearance(CPdfVector<char>& appearance) const
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_defaultAppearance)
        return appearance.Set(*m_defaultAppearance);
    if (m_parent)
        return m_parent->GetDefaultAppearance(appearance);
    CPdfDocument* document = DocumentUnderLock();
    CPdfForm* form = document ? document->Form() : nullptr;
    return form ? form->GetDefaultAppearance(appearance) : TPdfError::Unexpected;
}

// -1 stands for "not set here" and sends the question to the parent, while 0, left aligned, is a
// real value that ends it. A field with -1 under a parent with 2 gives 2.
int32_t CPdfFormField::TextAlignment() const
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_alignment != -1)
        return m_alignment;
    if (m_parent)
        return m_parent->TextAlignment();
    CPdfDocument* document = DocumentUnderLock();
    CPdfForm* form = document ? document->Form() : nullptr;
    return form ? form->GetQuadding() : 0;
}

// Accepts 0, 1 and 2 only, so a field cannot be sent back to inheriting by passing -1.
TPdfError CPdfFormField::SetTextAlignment(int32_t alignment)
{
    if (alignment < 0 || alignment > 2)
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(m_lock);
    // Compares with the field's own value, not the inherited one: setting 0 on a field that
    // inherits 0 is still stored and marks it modified. An unchanged value returns before the XFA
    // check and so succeeds without an edit.
    if (m_alignment == alignment)
        return TPdfError::None;
    PDF_TRY(RefuseEditBesideXfa());
    m_alignment = alignment;
    return SetModified();
}

// Looks at this field's `m_defaultStyle` alone and does not ask the parent, unlike
// GetDefaultAppearance.
bool CPdfFormField::HasDefaultStyle() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return !m_defaultStyle.IsEmpty();
}

TPdfError CPdfFormField::GetDefaultStyle(CPdfRichTextStyle& style) const
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_defaultStyle.IsEmpty())
        return TPdfError::NotFound;
    return style.Parse(m_defaultStyle.View());
}

// Keeps the style in two forms that must agree: as CSS text in `m_defaultStyle` and as an
// appearance string in `m_defaultAppearance`. Both are built in local variables first, so a
// failure on the way leaves the two members as they were.
TPdfError CPdfFormField::SetDefaultStyle(const CPdfRichTextStyle& style)
{
    PDF_TRY(RefuseEditBesideXfa());
    PDF_TRY(style.CheckLengths());
    const CPdfAutoSyncLock lock(m_lock);
    CPdfAsciiStringBuffer css;
    PDF_TRY(style.Serialize(css));
    CPdfStringBuffer defaultStyle;
    PDF_TRY(defaultStyle.SetUtf8String(css.View()));
    CPdfAsciiStringBuffer font;
    // The font has to be in the form's resources before the appearance string can name it, and the
    // name that comes back may differ from the usual one, for example "Helv1". Only size and
    // colour are taken from the style for this string.
    PDF_TRY(AddDefaultFont(font));
    CPdfAsciiStringBuffer appearance;
    PDF_TRY(FormatAppearance(style, font.View(), false, appearance));
    const std::string_view bytes = appearance.View();
    // Both forms must match before the call counts as no change; then the field is not marked
    // modified.
    if (m_defaultAppearance && std::string_view(m_defaultAppearance->Data(), m_defaultAppearance->Size()) == bytes &&
        m_defaultStyle == defaultStyle.View())
        return TPdfError::None;
    CPdfVector<char> stored;
    PDF_TRY(stored.Set(std::span(bytes.data(), bytes.size())));
    m_defaultAppearance = std::move(stored);
    m_defaultStyle = std::move(defaultStyle);
    m_isValueModified = true;
    return SetModified();
}

TPdfError CPdfFormField::AddDefaultFont(CPdfAsciiStringBuffer& name)
{
    return AddFontResource("Helv", "Helvetica", name);
}

// Buttons use the symbol font, whose characters serve as check marks, in place of Helvetica.
TPdfError CPdfButtonField::AddDefaultFont(CPdfAsciiStringBuffer& name)
{
    return AddFontResource("ZaDb", "ZapfDingbats", name);
}

// Finds or makes a form font entry whose BaseFont is `baseFont` and returns its key in `name`. If
// "Helv" is already bound to another font, "Helv1" is tried next, then "Helv2", until an entry
// matches or a name is free.
TPdfError CPdfFormField::AddFontResource(std::string_view requestedName, std::string_view baseFont,
                                         CPdfAsciiStringBuffer& name)
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    PDF_TRY(GetDocument(document));
    CPdfForm* form = document->Form();
    if (!form)
        return TPdfError::Unexpected;
    PDF_TRY(name.Set(requestedName));
    for (int64_t counter = 1;; ++counter) {
        CPdfObjectPtr font;
        const TPdfError found = form->GetDefaultFont(name.View(), font);
        PDF_TRY(OnlyFatal(found));
        // A lookup that fails without being fatal means that the name is free, and the new font
        // takes it.
        if (Failed(found)) {
            CPdfDictionaryPtr made;
            PDF_TRY(CreateType1Font(baseFont, made));
            CPdfObjectIdentifier id;
            PDF_TRY(document->AddObject(*made, id));
            const CPdfSimpleObject::TPtr reference = CPdfSimpleObject::CreateReference(id);
            if (!reference)
                return TPdfError::NoMemory;
            return form->SetDefaultFont(name.View(), reference.Ptr());
        }
        CPdfResolver resolver(*document);
        const CPdfObject* value = font.Ptr();
        // The entry may be a reference, so it is followed to the dictionary before BaseFont is
        // compared. An entry that yields no dictionary or no BaseFont counts as a different font
        // and is left alone.
        PDF_TRY(OnlyFatal(resolver.Resolve(value)));
        CPdfName stored;
        if (value && value->Dictionary() && Succeeded(value->Dictionary()->GetValueEx("BaseFont", stored)) &&
            stored == baseFont)
            return TPdfError::None;
        // Starts again from the requested name so that the numbers do not pile up: "Helv2" follows
        // "Helv1", not "Helv12".
        PDF_TRY(name.Set(requestedName));
        PDF_TRY(name.AppendInteger(counter));
    }
}

// Writes into the given dictionary and leaves `m_defaultAppearance` untouched. The field must have
// a default style, or the NotFound of GetDefaultStyle is returned and no `DA` is written.
TPdfError CPdfFormField::WriteDefaultAppearanceFromStyle(CPdfDictionary& dictionary)
{
    CPdfRichTextStyle style;
    PDF_TRY(GetDefaultStyle(style));
    CPdfAsciiStringBuffer appearance;
    PDF_TRY(FormatAppearance(style, "Helv", true, appearance));
    PDF_TRY(dictionary.SetValueEx("DA", CPdfByteString(appearance.View())));

    CPdfDocument* document = DocumentUnderLock();
    CPdfForm* form = document ? document->Form() : nullptr;
    if (!form)
        return TPdfError::None;
    CPdfObjectPtr font;
    const TPdfError found = form->GetDefaultFont("Helv", font);
    // Only a missing entry is filled. An existing "Helv" is kept whatever font it names, and other
    // failures that are not fatal also end here without a new font.
    if (found != TPdfError::NotFound)
        return OnlyFatal(found);
    CPdfDictionaryPtr made;
    PDF_TRY(CreateType1Font("Helvetica", made));
    return form->SetDefaultFont("Helv", made.Ptr());
}
