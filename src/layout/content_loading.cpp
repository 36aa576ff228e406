// Reading content into a list of elements.

#include "content/content_stream.h"
#include "content/inline_image_loader.h"
#include "content/operand.h"
#include "content/operator_executor.h"
#include "core/failure_note.h"
#include "document/page.h"
#include "layout/content_element.h"

#include <array>

namespace {

/// The editable model holds about 330 B for each element of a page of text and paths, so that one of this many takes
/// about 1 GB; a page with more is refused before its model takes all the memory there is.
constexpr size_t kMaxElements = 3'000'000;

constexpr std::string_view kTooManyElements = "the page's content has more operators than its editable model can hold";

/// An executor that draws nothing and appends one element for each operator or inline image.
class CElementFactory final : public CPdfOperatorExecutor {
public:
    CElementFactory(CPdfDocument& document, const IPdfCancellationSignal* signal)
        : CPdfOperatorExecutor(document, nullptr, signal)
    {
        KeepInlineImageData();
    }

    CPdfContentElementPtr Head() const { return m_head; }

private:
    TPdfError ExecOperator(std::string_view name, TPdfOperands operands) override
    {
        PDF_TRY(CountElement());
        m_operands.Clear();
        PDF_TRY(m_operands.Reserve(operands.size()));
        for (const CPdfOperand& operand : operands) {
            CPdfObjectPtr object;
            PDF_TRY(ToObject(operand, object));
            PDF_TRY(m_operands.Add(std::move(object)));
        }
        CPdfContentElementPtr element = CPdfContentStreamElement::CreateTaking(name, m_operands);
        if (!element)
            return TPdfError::NoMemory;
        Append(*element);
        return TPdfError::None;
    }

    TPdfError OnEndImage(const CPdfInlineImageLoader& loader) override
    {
        // Written out, an image that the content cut off would not read back: its data would take in what follows.
        // Left out, what it holds would be lost, so the content is not taken in.
        if (loader.IsCutOff())
            return PdfNoteFailure(TPdfError::Unsupported, "an inline image runs to the end of the content");
        // One that cannot be read stays as it stands, for readers that read it.
        PDF_TRY(CountElement());
        CPdfContentElementPtr element =
            CPdfContentStreamElement::CreateInlineImage(loader.Dictionary(), loader.EncodedData());
        if (!element)
            return TPdfError::NoMemory;
        Append(*element);
        return TPdfError::None;
    }

    TPdfError CountElement()
    {
        return ++m_count > kMaxElements ? PdfNoteFailure(TPdfError::Unsupported, kTooManyElements) : TPdfError::None;
    }

    void Append(CPdfContentStreamElement& element)
    {
        if (m_tail)
            CPdfContentStreamElement::InsertAfter(element, *m_tail);
        else
            m_head = PdfRetain(&element);
        m_tail = PdfRetain(&element);
    }

    /// Operands are lent and reused for the next operator. Objects among them are parsed afresh for each use, and
    /// nobody changes them, so the element may share them.
    TPdfError ToObject(const CPdfOperand& operand, CPdfObjectPtr& object)
    {
        if (const auto elements = operand.Array()) {
            CPdfArrayPtr array = CPdfArray::Create();
            if (!array)
                return TPdfError::NoMemory;
            for (const CPdfOperand& element : *elements) {
                CPdfObjectPtr item;
                PDF_TRY(ToObject(element, item));
                PDF_TRY(array->AddValueEx(item.Ptr()));
            }
            object = std::move(array);
            return TPdfError::None;
        }
        if (const CPdfObject* stored = operand.Object())
            object = PdfRetain(const_cast<CPdfObject*>(stored));
        else if (const auto integer = operand.Integer())
            object = Integer(*integer);
        else if (const auto number = operand.Number())
            object = CPdfSimpleObject::Create(*number);
        else if (const auto name = operand.Name())
            object = CPdfSimpleObject::Create(CPdfName(*name));
        else if (const auto bytes = operand.String())
            object = CPdfSimpleObject::Create(CPdfByteString(*bytes));
        else if (const auto boolean = operand.Boolean())
            object = CPdfSimpleObject::Create(*boolean);
        else
            return TPdfError::None;  // The null element of an array.
        return object ? TPdfError::None : TPdfError::NoMemory;
    }

    /// Objects are never changed once made, so a small whole number, which content repeats in its matrices,
    /// colours and coordinates, is one object however often it stands.
    CPdfObjectPtr Integer(int32_t value)
    {
        if (value < 0 || value >= int32_t(m_integers.size()))
            return CPdfSimpleObject::Create(value);
        CPdfObjectPtr& shared = m_integers[size_t(value)];
        if (!shared)
            shared = CPdfSimpleObject::Create(value);
        return shared;
    }

    CPdfContentElementPtr m_head;
    CPdfContentElementPtr m_tail;
    size_t m_count = 0;
    std::array<CPdfObjectPtr, 1024> m_integers;
    CPdfVector<CPdfObjectPtr> m_operands;  ///< Those of the operator being read.
};

}  // namespace

CPdfContentElementPtr CPdfContentStreamElement::CreateTaking(std::string_view name, std::span<CPdfObjectPtr> operands)
{
    CPdfContentElementPtr element = Make(TypeOfOperator(name), operands.size(), name);
    if (!element)
        return nullptr;
    for (CPdfObjectPtr& operand : operands)
        element->Adopt(std::move(operand));
    return element;
}

TPdfError CPdfContentStreamElement::Load(const CPdfPage& page, const IPdfCancellationSignal* signal,
                                         CPdfContentElementPtr& head)
{
    CElementFactory factory(page.Document(), signal);
    size_t skippedStreams = 0;
    PDF_TRY(page.ProcessContents(factory, CPdfPage::TLoadContentFlags::DrawContent, &skippedStreams));
    if (skippedStreams != 0)
        return TPdfError::Corrupted;
    head = factory.Head();
    return TPdfError::None;
}

TPdfError CPdfContentStreamElement::LoadStream(CPdfDocument& document, CPdfObjectIdentifier stream,
                                               const CPdfDictionary* resources, const IPdfCancellationSignal* signal,
                                               CPdfContentElementPtr& head)
{
    CElementFactory factory(document, signal);
    factory.SetResources(resources);
    CPdfContentStream reader(factory, true);
    PDF_TRY(document.LoadObject(stream, reader, signal));
    if (reader.IsDataDamaged())
        return TPdfError::Corrupted;
    head = factory.Head();
    return TPdfError::None;
}

TPdfError CPdfContentStreamElement::Parse(CPdfDocument& document, std::string_view text, CPdfContentElementPtr& head)
{
    CElementFactory factory(document, nullptr);
    PDF_TRY(factory.Exec(AsBytes(text), true));
    head = factory.Head();
    return TPdfError::None;
}
