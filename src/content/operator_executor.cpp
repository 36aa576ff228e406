/*
 * Runs a content stream by gathering operands from the parser until a keyword arrives, which takes
 * them all as one operator and leaves the list empty. Values go to whichever list is open, the
 * operator's own or that of an array operand. Dictionaries, inner arrays and inline images are
 * read by loaders that take over as the parser's handler until OnObjectLoaded takes it back.
 * Resources are looked up by name, and colour spaces are kept until the resources change.
 */
#include "content/operator_executor.h"

#include "content/inline_image_loader.h"
#include "content/optional/optional_content.h"
#include "core/environment/cancellation.h"
#include "document/document.h"

namespace {

/// Of one operator, or in one array. An operand takes far more memory than its text.
constexpr size_t kMaxOperands = 1 << 18;

}  // namespace

CPdfOperatorExecutor::CPdfOperatorExecutor(CPdfDocument& document, const CPdfSet<CPdfObjectIdentifier>* hiddenGroups,
                                           const IPdfCancellationSignal* signal)
    : m_document(document), m_hiddenGroups(hiddenGroups), m_signal(signal), m_ownCache(document)
{}

CPdfOperatorExecutor::~CPdfOperatorExecutor() = default;

// Content may come in pieces, because the parser and the operands last from call to call. Only a
// successful final piece starts afresh, dropping operands that no operator followed; after a
// failure the parser keeps its error.
TPdfError CPdfOperatorExecutor::Exec(TPdfBytes content, bool final)
{
    m_parser.Check(PdfCheckCancelled(m_signal));
    m_parser.Parse(content, final);
    PDF_TRY(m_parser.GetError());
    if (final) {
        m_parser = CPdfParser(this);
        ClearOperands();
    }
    return TPdfError::None;
}

TPdfError CPdfOperatorExecutor::EndStream(bool final)
{
    // The line feed separates tokens, so that a 1 ending one stream and a 2 beginning the next do
    // not become 12. The flag is set only while it is parsed, and is cleared on failure too.
    m_isAtStreamEnd = true;
    const TPdfError error = Exec(AsBytes("\n"), final);
    m_isAtStreamEnd = false;
    return error;
}

void CPdfOperatorExecutor::SetResources(const CPdfDictionary* resources)
{
    // The same name may mean something else in the new resources. The device spaces point into
    // m_colorSpaces, so the two must be cleared together.
    m_deviceSpaces = {};
    m_colorSpaces.Clear();
    m_fonts = {};
    m_resources = PdfRetain(resources);
}

// NotFound covers both a missing category and a missing name. The result is the entry as stored,
// which may still be a reference.
TPdfError CPdfOperatorExecutor::LoadResource(std::string_view category, std::string_view name,
                                             CPdfConstObjectPtr& result)
{
    const CPdfObject* stored = m_resources ? m_resources->Find(category) : nullptr;
    if (!stored)
        return TPdfError::NotFound;
    CPdfConstObjectPtr entries = PdfRetain(stored);
    PDF_TRY(m_cache->Resolve(entries));
    if (!entries->Dictionary())
        return stored->IsSimple() && !stored->IsReference() ? TPdfError::InvalidArgument : TPdfError::Unexpected;

    result = PdfRetain(entries->Dictionary()->Find(name));
    return result ? TPdfError::None : TPdfError::NotFound;
}

// The result belongs to m_colorSpaces and is good until SetResources. A name without an entry in
// the resources is taken as that of a colour space itself.
TPdfError CPdfOperatorExecutor::FindColorSpace(std::string_view name, const CPdfColorSpace*& result)
{
    if (const CPdfColorSpacePtr* known = m_colorSpaces.Find(name)) {
        result = known->get();
        return TPdfError::None;
    }

    CPdfConstObjectPtr entry;
    PDF_TRY(AllowMissing(LoadResource("ColorSpace", name, entry)));
    CPdfColorSpacePtr space;
    PDF_TRY(entry ? m_cache->LoadColorSpace(*entry, space) : CPdfColorSpace::Create(&m_document, name, space));
    space->Reset();

    // Taken before the move below, which leaves `space` empty.
    const CPdfColorSpace* const created = space.get();
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(name));
    PDF_TRY(m_colorSpaces.SetEx(std::move(key), std::move(space)));
    result = created;
    return TPdfError::None;
}

TPdfError CPdfOperatorExecutor::FindColorSpace(TDeviceSpace space, const CPdfColorSpace*& result)
{
    static constexpr std::string_view kNames[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
    // A reference, so that the lookup fills the slot itself; a failed one leaves it null, to be
    // tried again. As the lookup goes by name, a resource called DeviceGray takes the place of the
    // device space.
    const CPdfColorSpace*& known = m_deviceSpaces[size_t(space)];
    if (!known)
        PDF_TRY(FindColorSpace(kNames[size_t(space)], known));
    result = known;
    return TPdfError::None;
}

// Gives the caller a copy of its own, apart from the one that FindColorSpace shares.
TPdfError CPdfOperatorExecutor::LoadColorSpace(std::string_view name, CPdfColorSpacePtr& result)
{
    const CPdfColorSpace* space = nullptr;
    PDF_TRY(FindColorSpace(name, space));
    result = space->Clone();
    return result ? TPdfError::None : TPdfError::NoMemory;
}

bool CPdfOperatorExecutor::IsHiddenOptionalContent(const CPdfObject* optionalContent) const
{
    if (!m_hiddenGroups || !optionalContent)
        return false;
    // A reference to a hidden group is settled here without resolving it.
    CPdfObjectIdentifier id;
    if (Succeeded(optionalContent->GetValueEx(id)) && m_hiddenGroups->Contains(id))
        return true;

    // Through the cache, because a map enters the same few layers thousands of times.
    CPdfConstObjectPtr target = PdfRetain(optionalContent);
    return Succeeded(m_cache->Resolve(target)) &&
           CPdfOptionalContent::IsHiddenOptionalContent(m_document, *m_hiddenGroups, target);
}

void CPdfOperatorExecutor::OnKeyword(CPdfParser& parser, std::string_view keyword)
{
    if (!parser.Check(PdfCheckCancelled(m_signal)))
        return;
    // An array is still open, so this keyword cannot be an operator.
    if (m_openList != &m_operands) [[unlikely]] {
        parser.Check(SkipReference(keyword));
        return;
    }
    parser.Check(keyword == "BI" ? BeginInlineImage(keyword) : ExecOperator(keyword, m_operands.View()));
    ClearOperands();
}

/// The only keyword that an array may hold is the R of a reference, which means nothing in content.
TPdfError CPdfOperatorExecutor::SkipReference(std::string_view keyword)
{
    const TPdfOperands elements = m_openList->View();
    const auto isIndex = [](const CPdfOperand& element) { return element.Integer().value_or(-1) >= 0; };
    if (keyword != "R" || elements.size() < 2 || !std::ranges::all_of(elements.last(2), isIndex))
        return TPdfError::Unexpected;
    // The two numbers become one null: 5 12 0 R leaves 5 and null.
    m_openList->Truncate(elements.size() - 1);
    m_openList->Last().SetNull();
    return TPdfError::None;
}

TPdfError CPdfOperatorExecutor::BeginInlineImage(std::string_view keyword)
{
    PDF_TRY(PdfCreate(m_imageLoader, *this));
    PDF_TRY(m_imageLoader->Init());
    if (m_keepsInlineImageData)
        m_imageLoader->KeepEncodedData();
    // Comes before the loader is given any data, while Reuse can still be called on it.
    OnBeginImage(reinterpret_cast<const uint8_t*>(keyword.data()), *m_imageLoader);
    m_imageLoader->SetDelegate(this);
    m_parser.SetDataHandler(m_imageLoader.get());
    return TPdfError::None;
}

// Adds to the open list, whose limit is counted apart from that of other lists. On null the parser
// has already been stopped, so callers have nothing to report.
CPdfOperand* CPdfOperatorExecutor::NewOperand()
{
    if (m_openList->View().size() == kMaxOperands) [[unlikely]] {
        m_parser.Stop(TPdfError::Unexpected);
        return nullptr;
    }
    CPdfOperand* const operand = m_openList->Add();
    if (!operand) [[unlikely]]
        m_parser.Stop(TPdfError::NoMemory);
    return operand;
}

void CPdfOperatorExecutor::OnName(CPdfParser& parser, std::string_view name)
{
    if (CPdfOperand* operand = NewOperand())
        parser.Check(operand->SetName(name));
}

void CPdfOperatorExecutor::OnInteger(CPdfParser&, int32_t value)
{
    if (CPdfOperand* operand = NewOperand())
        operand->SetInteger(value);
}

void CPdfOperatorExecutor::OnReal(CPdfParser&, double value)
{
    if (CPdfOperand* operand = NewOperand())
        operand->SetReal(value);
}

void CPdfOperatorExecutor::OnBoolean(CPdfParser&, bool value)
{
    if (CPdfOperand* operand = NewOperand())
        operand->SetBoolean(value);
}

void CPdfOperatorExecutor::OnNull(CPdfParser& parser)
{
    // Null is accepted only as an element of an array.
    if (m_openList == &m_operands)
        parser.Stop(TPdfError::NotImplemented);
    else if (CPdfOperand* element = NewOperand())
        element->SetNull();
}

void CPdfOperatorExecutor::OnString(CPdfParser& parser, std::string_view bytes)
{
    if (CPdfOperand* operand = NewOperand())
        parser.Check(operand->SetString(bytes));
}

// The outermost array fills its operand's own list; an inner one, as in [[1 2] 3], is loaded as an
// object. While m_openList points into an operand, m_operands must not grow, which could move that
// operand. It does not, since new operands go to the open list.
void CPdfOperatorExecutor::OnArrayOpen(CPdfParser& parser)
{
    if (m_openList != &m_operands) {
        if (parser.Check(PdfCreate<CPdfArrayLoader>(m_childLoader)))
            m_childLoader->TakeOverArray(parser, *this);
    } else if (CPdfOperand* operand = NewOperand()) {
        m_openList = &operand->SetArray();
    }
}

void CPdfOperatorExecutor::OnArrayClose(CPdfParser& parser)
{
    // Closes the array and tests for one in a single step: if the operator's own list was open,
    // the bracket has no partner.
    if (std::exchange(m_openList, &m_operands) == &m_operands)
        parser.Stop(TPdfError::Unexpected);
}

void CPdfOperatorExecutor::OnDictionaryOpen(CPdfParser& parser)
{
    if (parser.Check(PdfCreate<CPdfDictionaryLoader>(m_childLoader)))
        m_childLoader->TakeOverDictionary(parser, *this);
}

void CPdfOperatorExecutor::OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser)
{
    parser.SetDataHandler(this);
    // m_imageLoader is set only while an inline image is read, which tells an image from an array
    // or dictionary. Moving it out leaves it null for the next object, and the local keeps the
    // loader alive during OnEndImage.
    if (const auto imageLoader = std::move(m_imageLoader))
        parser.Check(OnEndImage(*imageLoader));
    else if (CPdfOperand* operand = NewOperand())
        operand->SetObject(loader.DetachObject());
}
