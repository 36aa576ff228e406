#pragma once

#include "core/objects/object.h"

#include <optional>

class CPdfDocument;

/// A place to go to: a page and how to show it, or a name that the document maps to one.
/// A plain value that moves but does not copy: use Set.
class CPdfDestination {
public:
    enum class TType : int32_t { Undefined, Named, XYZ, Fit, FitH, FitV, FitR, FitB, FitBH, FitBV };

    TPdfError Set(const CPdfDestination& other);
    void SetXYZ(CPdfObjectIdentifier page, double left, double top, std::optional<double> zoom);
    void FitH(CPdfObjectIdentifier page, std::optional<double> top);
    void Fit(CPdfObjectIdentifier page);

    TType Type() const { return m_view.type; }

    /// Where one is absent, the viewer keeps its own.
    std::optional<double> GetLeft() const { return m_view.left; }
    std::optional<double> GetTop() const { return m_view.top; }
    std::optional<double> GetRight() const { return m_view.right; }
    std::optional<double> GetBottom() const { return m_view.bottom; }
    std::optional<double> GetZoom() const { return m_view.zoom; }

    /// The bytes of a named destination.
    std::optional<std::string_view> GetName() const;

    /// An explicit destination names its page in one of two ways, and answers false for the other.
    bool GetPage(CPdfObjectIdentifier& page) const;
    bool GetPage(size_t& index) const;

    /// Reads an array, a name, a string or a reference to one. InvalidArgument for another kind of value or an unknown
    /// way to fit, NotFound for a missing element, Unexpected for a negative page. A failure changes nothing.
    TPdfError LoadArray(CPdfDocumentBase& document, const CPdfObject& value);

    /// Becomes what the name stands for in the document. NotFound for an unknown name, Unexpected when the catalog
    /// has neither "Names" nor "Dests".
    TPdfError Load(CPdfDocument& document, std::string_view name);

    /// An array, or a string for a name. NotImplemented for types other than Named, XYZ, Fit and FitH.
    TPdfError ToArray(CPdfObjectPtr& result) const;

private:
    struct TView {
        TType type = TType::Undefined;
        CPdfObjectIdentifier page;
        int32_t pageIndex = 0;
        std::optional<double> left, top, right, bottom, zoom;
    };

    static TPdfError ReadView(const CPdfArray& array, CPdfResolver& resolver, TView& view);
    TPdfError WriteView(CPdfArray& array) const;
    bool IsExplicit() const { return Type() >= TType::XYZ; }

    TView m_view;
    CPdfAsciiStringBuffer m_name;
};
