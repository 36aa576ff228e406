#pragma once

#include "core/objects/indirect_object.h"

/// Reads XML and reports it as it goes. Entities that the text defines itself are expanded; external ones are empty,
/// and no file or address that it names is ever read. An "&" that begins no reference is the character itself, as other
/// readers take it; otherwise malformed XML is Unexpected. Beyond the bounds of the text that forms and metadata hold,
/// the parse fails with a failure note that names the bound and completes the phrase "the packet ...": elements nested
/// more than 256 deep, entities that expand past 1 MB plus 16 times the text's length and entities nested past the
/// library's own bound are Unexpected; an element with more than 1000 attributes is Unsupported before any is reported,
/// and so are namespaces declared in such numbers that looking up the names of the elements under them would take more
/// than a tenth of a second. Stream data past 256 MB is Unsupported.
class CPdfXmlParser {
public:
    /// The attributes that one element may carry, its namespace declarations among them.
    static constexpr size_t kMaxAttributes = 1000;

    /// All text is UTF-8 and valid during the call only. An absent prefix or URI is empty.
    struct TName {
        std::string_view localName;
        std::string_view prefix;
        std::string_view uri;
    };

    struct TNamespace {
        std::string_view prefix;
        std::string_view uri;
    };

    struct TAttribute {
        TName name;
        std::string_view value;
        bool isDefaulted = false;  ///< Supplied by the document type, not by the element.
    };

    /// A failure ends the parse at once and becomes its result.
    class ICallback {
    public:
        /// `namespaces` are the ones that this element declares.
        virtual TPdfError StartElement(const TName& name, std::span<const TNamespace> namespaces,
                                       std::span<const TAttribute> attributes) = 0;
        virtual TPdfError EndElement(const TName& name) = 0;

        /// Also CDATA and white space. One text may arrive in several runs.
        virtual TPdfError Characters(std::string_view text) = 0;

    protected:
        ~ICallback() = default;
    };

    /// With Refused, a reference to any entity but the five predefined ones is Unexpected.
    enum class TEntities { Expanded, Refused };

    /// Parses the decoded data of a stream object.
    static TPdfError Parse(CPdfDocumentBase& document, CPdfObjectIdentifier id,
                           CPdfIndirectObject::TEncryption encryption, ICallback& callback);
    static TPdfError ParseBuffer(TPdfBytes xml, ICallback& callback, TEntities entities = TEntities::Expanded);
};
