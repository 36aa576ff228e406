/*
 * Carries a text field's value, rich value, default and length limit between the document's
 * objects and memory. Values arrive through LoadValue and LoadRichValue, change through SetValue
 * and SetRichValue, and go back as the objects that CreateValueObject and CreateRichValueObject
 * make; Load and Write handle `DV` and `MaxLen`. GetValue, SetValue and GetRichValueObject call
 * EnsureValueLoaded under the field's lock before they touch the value. A `V` or `DV` that is no
 * text is carried as stored, so that a save does not lose it before a new one is set.
 */
#include "forms/text_field.h"

#include "document/document.h"
#include "forms/barcode.h"
#include "richtext/style.h"
#include "richtext/xml_text.h"

CPdfTextFormField::CPdfTextFormField(CPdfDocument* document, IPdfFormModificationsDispatcher* dispatcher,
                                     CPdfFormField* parent, CPdfObjectIdentifier id, IPdfSyncLock* lock)
    : CPdfFormField(document, dispatcher, parent, TType::Text, id, lock)
{}

TPdfError CPdfTextFormField::Load(CPdfDocument& document, const CPdfDictionary& dictionary, TPdfFieldLoadScope& scope)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(CPdfFormField::Load(document, dictionary, scope));
    CPdfResolver resolver(document);
    // The limit and the default are reset before they are read, so that a reload from a dictionary
    // without them does not keep the old ones.
    m_maxLen = 0;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("MaxLen", m_maxLen, resolver)));
    m_defaultValue.Clear();
    const TPdfError text = dictionary.GetValueEx("DV", m_defaultValue, resolver);
    PDF_TRY(OnlyFatal(text));
    // A `DV` that is no text, such as a stream, stays as stored until a new one is set.
    m_keepsStoredDefault = Failed(text) && dictionary.Find("DV");
    if (Failed(text))
        m_defaultValue.Clear();
    return TPdfError::None;
}

TPdfError CPdfTextFormField::LoadValue(CPdfDocument& document, const CPdfObject* value, TPdfNotify notify)
{
    CPdfResolver resolver(document);
    // Resolve moves `value` on to the object that a reference names, so the entry is remembered
    // here as it came, and that is what gets written back.
    const CPdfObject* stored = value;
    PDF_TRY(OnlyFatal(resolver.Resolve(value)));
    CPdfStringBuffer text;
    const bool isText = value && Succeeded(value->GetValueEx(text));
    // With notification the new value takes the path of an edit: SetValue cuts it, checks it and
    // reports it. A value that is no text counts as empty here. The stored object goes first,
    // since SetValue would otherwise report a change even for equal text.
    if (notify == TPdfNotify::Yes) {
        m_storedValue = nullptr;
        return SetValue(isText ? text.View() : std::u16string_view());
    }
    if (isText) {
        m_value = std::move(text);
        m_storedValue = nullptr;
    } else if (stored) {
        m_storedValue = PdfRetain(stored);  // A text stream, kept until the value is set.
    }
    return TPdfError::None;
}

TPdfError CPdfTextFormField::LoadRichValue(CPdfDocument&, const CPdfObject* value, TPdfNotify notify)
{
    if (!value)
        return TPdfError::None;
    if (!value->IsSimple())
        return TPdfError::None;
    CPdfObjectPtr copy;
    // The copy is made aside, so that a failed clone leaves the rich value as it was.
    PDF_TRY(value->Clone(copy));
    m_richValue = std::move(copy);
    return notify == TPdfNotify::Yes ? SetValueModified() : TPdfError::None;
}

// A password is kept for the session alone: it reaches the scripts, the appearance and a submission, but neither the
// working copy nor a saved file.
TPdfError CPdfTextFormField::CreateValueObject(CPdfObjectPtr& object) const
{
    object = nullptr;
    if (GetFlag(kPassword))
        return TPdfError::None;
    // While a stored object is held, `m_value` does not describe the field, so the object takes
    // precedence over the text.
    if (m_storedValue)
        return m_storedValue->Clone(object);
    object = CPdfSimpleObject::Create(m_value.View());
    return object ? TPdfError::None : TPdfError::NoMemory;
}

TPdfError CPdfTextFormField::CreateRichValueObject(CPdfObjectPtr& object) const
{
    object = nullptr;
    return m_richValue ? m_richValue->Clone(object) : TPdfError::None;
}

TPdfError CPdfTextFormField::GetRichValueObject(CPdfObjectPtr& object)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureValueLoaded());  // Else an edit would start from the plain text and write its styles away.
    return CreateRichValueObject(object);
}

void CPdfTextFormField::ClearValue()
{
    if (!GetFlag(kPassword))
        m_value.Clear();  // The file holds no password to reload.
    m_storedValue = nullptr;
}

TPdfError CPdfTextFormField::Write(CPdfDocument& document, CPdfDictionary& dictionary)
{
    PDF_TRY(CPdfFormField::Write(document, dictionary));
    // An unmodified field leaves both entries untouched. Otherwise an empty default removes `DV`,
    // unless the stored one is no text, and a limit of 0 or less removes `MaxLen`, since both mean
    // no limit.
    if (!IsModified())
        return TPdfError::None;
    if (!m_defaultValue.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("DV", m_defaultValue.View()));
    else if (!m_keepsStoredDefault)
        PDF_TRY(OnlyFatal(dictionary.Remove("DV")));
    if (m_maxLen > 0)
        return dictionary.SetValueEx("MaxLen", m_maxLen);
    return OnlyFatal(dictionary.Remove("MaxLen"));
}

TPdfError CPdfTextFormField::GetValue(CPdfStringBuffer& value)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureValueLoaded());
    return value.Set(m_value);
}

TPdfError CPdfTextFormField::SetValue(std::u16string_view value)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureValueLoaded());
    if (m_maxLen > 0 && value.size() > static_cast<size_t>(m_maxLen)) {
        // With a limit of 3, "ab" and an emoji make 4 units: unit 2 is the first half of a pair
        // and unit 3 the second, so the length drops to 2 and "ab" remains. Reading
        // `value[length]` is in range because the value is longer than the limit.
        size_t length = static_cast<size_t>(m_maxLen);
        // A character of two units that does not fit whole is left out whole.
        if ((value[length - 1] & 0xFC00) == 0xD800 && (value[length] & 0xFC00) == 0xDC00)
            --length;
        value = value.substr(0, length);
    }
    // The cut text is compared: with a limit of 3 and "abc" held, "abcd" changes nothing. A stored
    // object always counts as different, so that even an empty text replaces a stream.
    if (m_value == value && !m_storedValue)
        return TPdfError::None;
    // Every refusal comes before the first assignment, so a refused value leaves the field as it
    // was. The rich value is built before the plain one is set because it can refuse the text too.
    PDF_TRY(RefuseValueBesideXfa());
    PDF_TRY(RefuseTextBesideXfa(value));
    PDF_TRY(RefuseValueBeyondBarcodes(value));
    if (GetFlag(kRichText))
        PDF_TRY(SetPlainRichValue(value));
    PDF_TRY(m_value.Set(value));
    m_storedValue = nullptr;
    return SetValueModified();
}

TPdfError CPdfTextFormField::SetPlainRichValue(std::u16string_view value)
{
    PDF_TRY(PdfRefuseTextOutsideXml(value));  // The rich value could not hold what the value would.
    CPdfAsciiStringBuffer xhtml, css;
    // The body tag stays open here, so that the style can still be added as an attribute; the ">"
    // appended below closes it.
    PDF_TRY(xhtml.Set(R"(<?xml version="1.0"?><body xmlns="http://www.w3.org/1999/xhtml" )"
                      R"(xmlns:xfa="http://www.xfa.org/schema/xfa-data/1.0/" xfa:APIVersion="Ostrelva:1.0" )"
                      R"(xfa:spec="2.0.2")"));
    if (CPdfRichTextStyle style; Succeeded(GetDefaultStyle(style))) {
        PDF_TRY(style.Serialize(css));
        PDF_TRY(PdfSerializeXmlAttribute("style", css.View(), xhtml));
    }
    PDF_TRY(xhtml.Append(">"));
    // Each line is a paragraph, whichever break ends it.
    for (std::u16string_view rest = value;;) {
        // "a\r\nb" gives two paragraphs: the break is found at 1, and 1 + 2 units are removed,
        // which leaves "b". Counting "\r\n" as two breaks would add an empty paragraph between
        // them. An empty value still gives one empty paragraph, and so does a break at the end.
        const size_t end = std::min(rest.find_first_of(u"\r\n"), rest.size());
        PDF_TRY(xhtml.Append("<p>"));
        PDF_TRY(PdfSerializeXmlText(rest.substr(0, end), xhtml));
        PDF_TRY(xhtml.Append("</p>"));
        if (end == rest.size())
            break;
        rest.remove_prefix(end + (rest.substr(end).starts_with(u"\r\n") ? 2 : 1));
    }
    PDF_TRY(xhtml.Append("</body>"));
    CPdfSimpleObject::TPtr rich = CPdfSimpleObject::Create(CPdfByteString(xhtml.View()));
    if (!rich)
        return TPdfError::NoMemory;
    m_richValue = std::move(rich);
    return TPdfError::None;
}

/// A barcode widget shows the value only as its symbol, which would otherwise be left blank. A password shows in none.
TPdfError CPdfTextFormField::RefuseValueBeyondBarcodes(std::u16string_view value)
{
    CPdfAutoReleasePtr<CPdfDocument> document;
    TWidgetIds widgets;
    // Without a document there are no widgets to look up, and the value is accepted.
    if (GetFlag(kPassword) || Failed(GetDocument(document)))
        return TPdfError::None;
    PDF_TRY(GetWidgets(widgets));
    CPdfResolver resolver(*document);
    for (const CPdfObjectIdentifier id : widgets) {
        CPdfDictionaryPtr widget;
        // A widget that fails to load is passed over unless the error is fatal, and one without
        // `PMD` has no symbol to check. The first symbol that cannot hold the value refuses it for
        // the whole field.
        PDF_TRY(OnlyFatal(document->LoadDictionary(id, widget)));
        if (const CPdfDictionary* metadata = nullptr;
            widget && Succeeded(widget->GetValueEx("PMD", metadata, resolver)))
            PDF_TRY(PdfCheckBarcodeValue(*document, value, *metadata));
    }
    return TPdfError::None;
}

TPdfError CPdfTextFormField::GetValueIfLoaded(CPdfStringBuffer& value) const
{
    const CPdfAutoSyncLock lock(Lock());
    return IsValueLoaded() ? value.Set(m_value) : TPdfError::Unexpected;
}

int32_t CPdfTextFormField::GetMaxLen() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_maxLen;
}

TPdfError CPdfTextFormField::SetMaxLen(int32_t maxLen)
{
    const CPdfAutoSyncLock lock(Lock());
    // An equal limit returns before the XFA check, so setting the same limit again succeeds even
    // where an edit is refused.
    if (m_maxLen == maxLen)
        return TPdfError::None;
    PDF_TRY(RefuseEditBesideXfa());
    m_maxLen = maxLen;
    return SetModified();
}

TPdfError CPdfTextFormField::GetDefaultValue(CPdfStringBuffer& value) const
{
    const CPdfAutoSyncLock lock(Lock());
    return value.Set(m_defaultValue);
}

TPdfError CPdfTextFormField::SetDefaultValue(std::u16string_view value)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(RefuseEditBesideXfa());
    PDF_TRY(m_defaultValue.Set(value));
    // From here on Write may replace or remove the entry: an empty default now deletes `DV` even
    // if it was no text.
    m_keepsStoredDefault = false;
    return SetModified();
}

TPdfError CPdfTextFormField::SetRichValue(std::string_view bytes)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(RefuseValueBesideXfa());
    // The bytes are not parsed here, and the plain value is left alone, so keeping the two in
    // agreement is up to the caller.
    CPdfSimpleObject::TPtr value = CPdfSimpleObject::Create(CPdfByteString(bytes));
    if (!value)
        return TPdfError::NoMemory;
    m_richValue = std::move(value);
    return SetValueModified();
}
