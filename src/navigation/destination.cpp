#include "navigation/destination.h"

#include "document/document.h"
#include "navigation/named_destinations.h"

namespace {

// In the order of the types from XYZ on.
constexpr std::string_view kFitNames[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
constexpr size_t kFirstNumber = 2;

}  // namespace

TPdfError CPdfDestination::Set(const CPdfDestination& other)
{
    PDF_TRY(m_name.Set(other.m_name));
    m_view = other.m_view;
    return TPdfError::None;
}

void CPdfDestination::SetXYZ(CPdfObjectIdentifier page, double left, double top, std::optional<double> zoom)
{
    m_view = {.type = TType::XYZ, .page = page, .left = left, .top = top, .zoom = zoom};
}

void CPdfDestination::FitH(CPdfObjectIdentifier page, std::optional<double> top)
{
    m_view = {.type = TType::FitH, .page = page, .top = top};
}

void CPdfDestination::Fit(CPdfObjectIdentifier page)
{
    m_view = {.type = TType::Fit, .page = page};
}

std::optional<std::string_view> CPdfDestination::GetName() const
{
    return Type() == TType::Named ? std::optional(m_name.View()) : std::nullopt;
}

bool CPdfDestination::GetPage(CPdfObjectIdentifier& page) const
{
    if (!IsExplicit() || m_view.page.IsNull())
        return false;
    page = m_view.page;
    return true;
}

bool CPdfDestination::GetPage(size_t& index) const
{
    if (!IsExplicit() || !m_view.page.IsNull())
        return false;
    index = size_t(m_view.pageIndex);
    return true;
}

TPdfError CPdfDestination::ReadView(const CPdfArray& array, CPdfResolver& resolver, TView& view)
{
    if (Failed(array.GetValueEx(0, view.page)))
        PDF_TRY(array.GetValueEx(0, view.pageIndex));
    if (view.pageIndex < 0)
        return TPdfError::Unexpected;

    CPdfName fit;
    PDF_TRY(array.GetValueEx(1, fit, resolver));
    const auto found = std::ranges::find(kFitNames, std::string_view(fit));
    if (found == std::end(kFitNames))
        return TPdfError::InvalidArgument;
    view.type = TType(int(TType::XYZ) + (found - kFitNames));

    const auto read = [&](std::initializer_list<std::optional<double>*> fields) {
        size_t index = kFirstNumber;
        for (std::optional<double>* field : fields) {
            double number = 0;
            const TPdfError result = array.GetValueEx(index++, number, resolver);
            PDF_TRY(view.type == TType::FitR ? result : OnlyFatal(result));
            if (Succeeded(result) && (field != &view.zoom || number != 0))
                *field = number;
        }
        return TPdfError::None;
    };
    switch (view.type) {
    case TType::XYZ: return read({&view.left, &view.top, &view.zoom});
    case TType::FitH:
    case TType::FitBH: return read({&view.top});
    case TType::FitV:
    case TType::FitBV: return read({&view.left});
    case TType::FitR: return read({&view.left, &view.bottom, &view.right, &view.top});
    default: return TPdfError::None;
    }
}

TPdfError CPdfDestination::LoadArray(CPdfDocumentBase& document, const CPdfObject& value)
{
    CPdfResolver resolver(document);
    const CPdfObject* resolved = &value;
    if (const TPdfError result = resolver.ResolveFully(resolved); Failed(result))
        return result == TPdfError::NotFound ? TPdfError::Unexpected : result;

    TView view{.type = TType::Named};
    if (CPdfName name; Succeeded(resolved->GetValueEx(name)))
        PDF_TRY(m_name.Set(name));
    else if (CPdfByteString bytes; Succeeded(resolved->GetValueEx(bytes)))
        PDF_TRY(m_name.Set(bytes));
    else
        PDF_TRY(resolved->Array() ? ReadView(*resolved->Array(), resolver, view) : TPdfError::InvalidArgument);
    m_view = view;
    return TPdfError::None;
}

TPdfError CPdfDestination::Load(CPdfDocument& document, std::string_view name)
{
    if (name.empty())
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<const CPdfObject> stored;
    PDF_TRY(document.NamedDestinations().Find(name, stored));

    CPdfResolver resolver(document);
    const CPdfObject* value = stored;
    PDF_TRY(resolver.Resolve(value));
    if (const CPdfDictionary* dictionary = value->Dictionary())
        value = dictionary->Find("D");
    return value ? LoadArray(document, *value) : TPdfError::Unexpected;
}

TPdfError CPdfDestination::WriteView(CPdfArray& array) const
{
    const auto addOrNull = [&](std::optional<double> number) {
        return number ? array.AddValueEx(*number) : array.AddValueEx(nullptr);
    };
    PDF_TRY(m_view.page.IsNull() ? array.AddValueEx(m_view.pageIndex) : array.AddValueEx(m_view.page));
    PDF_TRY(array.AddValueEx(CPdfName(kFitNames[int(Type()) - int(TType::XYZ)])));
    if (Type() == TType::XYZ) {
        PDF_TRY(addOrNull(m_view.left));
        PDF_TRY(addOrNull(m_view.top));
    }
    // An absent value is written as null, for readers that expect every element of the type.
    if (Type() == TType::XYZ)
        return addOrNull(m_view.zoom);
    return Type() == TType::FitH ? addOrNull(m_view.top) : TPdfError::None;
}

TPdfError CPdfDestination::ToArray(CPdfObjectPtr& result) const
{
    if (Type() == TType::Named) {
        result = CPdfSimpleObject::Create(CPdfByteString(m_name));
        return result ? TPdfError::None : TPdfError::NoMemory;
    }
    if (Type() != TType::XYZ && Type() != TType::Fit && Type() != TType::FitH)
        return TPdfError::NotImplemented;
    CPdfArrayPtr array;
    PDF_TRY(PdfCreate(array));
    PDF_TRY(WriteView(*array));
    result = std::move(array);
    return TPdfError::None;
}
