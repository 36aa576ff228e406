/*
 * Wraps an engine destination and reads its type, coordinates and target page from it on demand. A
 * destination can carry a name in place of a target; GetPage and Load then resolve the name
 * against a document through LookUp, and PageOf turns the target into a page number.
 */
#include "navigation/destination.h"

#include "api/bridge.h"
#include "pdf/actions.h"
#include "pdf/document.h"

namespace PDF {

namespace {

CPdfDestination LookUp(const Document& document, std::string_view name)
{
    CPdfDestination found;
    Check(found.Load(document.PdfDocument(), name));
    return found;
}

// A page index held by the destination wins and needs no document. An object id can be turned into
// a number only with a document, so without one it ends in NotFound.
std::int32_t PageOf(const CPdfDestination& destination, const Document* document)
{
    if (size_t index = 0; destination.GetPage(index))
        return std::int32_t(index);
    if (CPdfObjectIdentifier id; document && destination.GetPage(id))
        return document->GetPageNumber(FromEngine(id));
    throw Error(ErrorCode::NotFound);
}

}  // namespace

std::shared_ptr<Destination> Destination::CreateXYZ(ObjectId pageId, double x, double y, std::optional<double> z)
{
    CPdfDestination destination;
    destination.SetXYZ(ToEngine(pageId), ToFinite(x), ToFinite(y), ToFinite(z));
    return std::make_shared<Destination>(destination);
}

Destination::Destination(const CPdfDestination& destination) : m_pDestination(std::make_shared<CPdfDestination>())
{
    Check(m_pDestination->Set(destination));
}

DestinationType Destination::Type() const
{
    return DestinationType(Alive(m_pDestination).Type());
}

std::optional<double> Destination::Left() const
{
    return Alive(m_pDestination).GetLeft();
}

std::optional<double> Destination::Top() const
{
    return Alive(m_pDestination).GetTop();
}

std::optional<double> Destination::Right() const
{
    return Alive(m_pDestination).GetRight();
}

std::optional<double> Destination::Bottom() const
{
    return Alive(m_pDestination).GetBottom();
}

std::optional<double> Destination::Zoom() const
{
    return Alive(m_pDestination).GetZoom();
}

std::int32_t Destination::GetPage(const std::shared_ptr<Document>& document) const
{
    if (const auto name = Alive(m_pDestination).GetName(); name && document)
        return PageOf(LookUp(*document, *name), document.get());
    return PageOf(*m_pDestination, document.get());
}

// Only a named destination needs the document. Without a name the same object is returned, not a
// copy, so it must be owned by a shared_ptr.
std::shared_ptr<Destination> Destination::Load(const std::shared_ptr<Document>& document)
{
    const auto name = Alive(m_pDestination).GetName();
    return name ? std::make_shared<Destination>(LookUp(Required(document), *name)) : shared_from_this();
}

}  // namespace PDF
