#include "core/parsing/xml_parser.h"

#include "core/failure_note.h"
#include "core/late_library.h"
#include "core/streams/buffered_stream.h"
#include "document/document_base.h"

#include <libxml/entities.h>
#include <libxml/parser.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace {

/// Entities may stand for this much text, plus a multiple of the document's own length.
constexpr uint64_t kExpansionAllowance = 1 << 20;
constexpr uint64_t kExpansionFactor = 16;

/// What one use of an entity counts as beside its text, so that empty ones are not free.
constexpr uint64_t kEntityUseCost = 4;

/// Far more attributes than a form or its metadata uses. The library checks each attribute against those before it, so
/// that one element takes time by the square of their count; an element with more is refused before the library reads
/// it.
constexpr size_t kMaxAttributes = CPdfXmlParser::kMaxAttributes;

/// Elements nest this deep at most, as the library holds them.
constexpr uint32_t kMaxDepth = 256;

/// The library finds the namespace of each name by going through the declarations in scope. The declarations that
/// its lookups may go through, over the whole text, are bounded: a tenth of a second's work, where a large form or
/// its metadata takes a few million.
constexpr uint64_t kMaxNamespaceLookups = 250'000'000;

constexpr int kPointersPerNamespace = 2;
constexpr int kPointersPerAttribute = 5;

struct CLibXml : CPdfLateLibrary {
    CLibXml() : CPdfLateLibrary("libxml2.so.2")
    {
        if (IsLoaded())
            xmlInitParser();
    }

    PDF_IMPORT(xmlAddDocEntity);
    PDF_IMPORT(xmlCreateIOParserCtxt);
    PDF_IMPORT(xmlCreateIntSubset);
    PDF_IMPORT(xmlCtxtUseOptions);
    PDF_IMPORT(xmlFreeDoc);
    PDF_IMPORT(xmlFreeParserCtxt);
    PDF_IMPORT(xmlGetDocEntity);
    PDF_IMPORT(xmlGetPredefinedEntity);
    PDF_IMPORT(xmlInitParser);
    PDF_IMPORT(xmlNewDoc);
    PDF_IMPORT(xmlParseDocument);
    PDF_IMPORT(xmlStopParser);
};

constexpr auto LibXml = PdfLateInstance<CLibXml>;

std::string_view Text(const xmlChar* text)
{
    return text ? reinterpret_cast<const char*>(text) : "";
}

struct TDocumentDeleter {
    void operator()(xmlDoc* document) const { LibXml().xmlFreeDoc(document); }
};

struct TContextDeleter {
    void operator()(xmlParserCtxt* context) const
    {
        LibXml().xmlFreeDoc(context->myDoc);  // The library makes one of its own as soon as it meets an entity.
        LibXml().xmlFreeParserCtxt(context);
    }
};

/// Whether some element may carry more than kMaxAttributes: the "=" of each tag outside its quotes, and of each
/// declaration (an entity's text may hold tags), with the defaults that attribute lists give. It counts too many at
/// worst, never too few, in one pass over the text.
bool HasTooManyAttributes(std::string_view text)
{
    size_t defaults = 0;
    for (size_t at = text.find('<'); at != text.npos; at = text.find('<', at)) {
        const std::string_view rest = text.substr(at);
        const auto skipPast = [&](std::string_view end) {
            const size_t found = rest.find(end);
            return found == rest.npos ? text.size() : at + found + end.size();
        };
        if (rest.starts_with("<!--")) {
            at = skipPast("-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            at = skipPast("]]>");
            continue;
        }
        if (rest.starts_with("<?")) {
            at = skipPast("?>");
            continue;
        }
        // A tag ends at ">" outside quotes; a document type's internal subset ends its own part at "[".
        const bool isDeclaration = rest.starts_with("<!");
        const bool isAttributeList = rest.starts_with("<!ATTLIST");
        size_t equals = 0;
        char quote = 0;
        for (++at; at < text.size(); ++at) {
            const char c = text[at];
            if (quote) {
                quote = c == quote ? 0 : quote;
                equals += isDeclaration && c == '=';
            } else if (c == '"' || c == '\'') {
                quote = c;
                defaults += isAttributeList;
            } else if (c == '=') {
                ++equals;
            } else if (c == '>' || (isDeclaration && c == '[')) {
                break;
            }
        }
        if (equals + defaults > kMaxAttributes)
            return true;
    }
    return false;
}

/// The length of the reference that starts the text with its "&": a name, or a decimal or hexadecimal number, ended by
/// ";". 0 where none does.
size_t ReferenceLength(std::string_view text)
{
    const auto isLetter = [](unsigned char c) { return c >= 0x80 || std::isalpha(c) || c == '_' || c == ':'; };
    size_t at = 1;
    if (at < text.size() && text[at] == '#') {
        const bool hex = ++at < text.size() && text[at] == 'x';
        at += hex;
        const size_t digits = at;
        while (at < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[at]))
                                        : std::isdigit(static_cast<unsigned char>(text[at]))))
            ++at;
        return at > digits && at < text.size() && text[at] == ';' ? at + 1 : 0;
    }
    if (at >= text.size() || !isLetter(static_cast<unsigned char>(text[at])))
        return 0;
    while (at < text.size() &&
           (isLetter(static_cast<unsigned char>(text[at])) || std::isdigit(static_cast<unsigned char>(text[at])) ||
            text[at] == '-' || text[at] == '.'))
        ++at;
    return at < text.size() && text[at] == ';' ? at + 1 : 0;
}

/// Forms in the wild hold an "&" that no reference follows, as in "Smith & Sons", which other readers take for the
/// character, as HTML does. Such an "&" becomes "&amp;" in `repaired`, which stays empty when the text has none;
/// comments, processing instructions and CDATA sections, where "&" is plain text, are left as they are.
TPdfError RepairAmpersands(std::string_view text, CPdfVector<uint8_t>& repaired)
{
    constexpr std::pair<std::string_view, std::string_view> kVerbatim[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
    size_t copied = 0;
    for (size_t at = text.find_first_of("<&"); at != text.npos; at = text.find_first_of("<&", at)) {
        const std::string_view rest = text.substr(at);
        if (rest[0] == '<') {
            const auto verbatim =
                std::ranges::find_if(kVerbatim, [&](const auto& section) { return rest.starts_with(section.first); });
            const size_t end = verbatim == std::end(kVerbatim) ? rest.npos : rest.find(verbatim->second);
            at = verbatim == std::end(kVerbatim) ? at + 1 : end == rest.npos ? text.size() : at + end;
            continue;
        }
        if (const size_t length = ReferenceLength(rest)) {
            at += length;
            continue;
        }
        PDF_TRY(repaired.Append(AsBytes(text.substr(copied, at + 1 - copied))));
        PDF_TRY(repaired.Append(AsBytes("amp;")));
        copied = ++at;
    }
    return repaired.IsEmpty() ? TPdfError::None : repaired.Append(AsBytes(text.substr(copied)));
}

/// One run of libxml2. The library's own entity handlers read files, so the entities are kept here.
class CXmlReader {
public:
    CXmlReader(TPdfBytes xml, CPdfXmlParser::ICallback& callback)
        : m_input(xml), m_callback(callback), m_expansionBudget(kExpansionAllowance + kExpansionFactor * xml.size())
    {}

    TPdfError Run(CPdfXmlParser::TEntities entities)
    {
        xmlSAXHandler handler{};
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = Forward<&CXmlReader::StartElement>;
        handler.endElementNs = Forward<&CXmlReader::EndElement>;
        handler.characters = handler.ignorableWhitespace = Forward<&CXmlReader::Characters>;
        if (entities == CPdfXmlParser::TEntities::Expanded)
            handler.entityDecl = Forward<&CXmlReader::DeclareEntity>;
        handler.getEntity = GetEntity;

        if (HasTooManyAttributes(AsText(m_input)))
            return PdfNoteFailure(TPdfError::Unsupported, "has an element with more than 1000 attributes");
        PDF_TRY(RepairAmpersands(AsText(m_input), m_repaired));
        if (!m_repaired.IsEmpty())
            m_input = m_repaired;
        m_context.reset(LibXml().xmlCreateIOParserCtxt(&handler, this, Read, nullptr, this, XML_CHAR_ENCODING_NONE));
        if (!m_context)
            return TPdfError::NoMemory;
        if (LibXml().xmlCtxtUseOptions(m_context.get(), XML_PARSE_NOENT | XML_PARSE_NONET) != 0)
            return TPdfError::Unsupported;
        const bool isWellFormed = LibXml().xmlParseDocument(m_context.get()) >= 0;
        PDF_TRY(m_error);
        // The library's own bound on entities within entities, which well-formed text may pass as well.
        if (!isWellFormed && m_context->errNo == XML_ERR_ENTITY_LOOP)
            return PdfNoteFailure(TPdfError::Unexpected, "nests its entities past the reader's limit");
        return isWellFormed ? TPdfError::None : TPdfError::Unexpected;
    }

private:
    /// The text of an entity has a parser of its own, which goes on after the main one is stopped.
    template <auto Member, typename... Arguments>
    static void Forward(void* self, Arguments... arguments)
    {
        CXmlReader& reader = *static_cast<CXmlReader*>(self);
        if (Failed(reader.m_error))
            return;
        reader.m_error = (reader.*Member)(arguments...);
        if (Failed(reader.m_error))
            LibXml().xmlStopParser(reader.m_context.get());
    }

    static int Read(void* self, char* buffer, int capacity)
    {
        TPdfBytes& input = static_cast<CXmlReader*>(self)->m_input;
        const size_t count = std::min<size_t>(capacity, input.size());
        std::copy_n(input.begin(), count, buffer);
        input = input.subspan(count);
        return int(count);
    }

    // A refused entity is a fatal error to the library, which then ends the parse by itself.
    static xmlEntity* GetEntity(void* self, const xmlChar* name)
    {
        CXmlReader& reader = *static_cast<CXmlReader*>(self);
        xmlEntity* const entity = reader.m_entities ? LibXml().xmlGetDocEntity(reader.m_entities.get(), name) : nullptr;
        if (!entity || Failed(reader.m_error))
            return nullptr;
        const uint64_t cost = entity->length + kEntityUseCost;
        if (cost > reader.m_expansionBudget) {
            reader.m_error =
                PdfNoteFailure(TPdfError::Unexpected, "expands its entities past 1 MB and 16 times its own length");
            return nullptr;
        }
        reader.m_expansionBudget -= cost;
        return entity;
    }

    TPdfError DeclareEntity(const xmlChar* name, int type, const xmlChar*, const xmlChar*, xmlChar* content)
    {
        const bool isInternal = type == XML_INTERNAL_GENERAL_ENTITY;
        if ((!isInternal && type != XML_EXTERNAL_GENERAL_PARSED_ENTITY) || LibXml().xmlGetPredefinedEntity(name))
            return TPdfError::None;
        if (!m_entities) {
            m_entities.reset(LibXml().xmlNewDoc(nullptr));
            if (!m_entities || !LibXml().xmlCreateIntSubset(m_entities.get(), nullptr, nullptr, nullptr))
                return TPdfError::NoMemory;
        }
        // A second declaration of a name is refused, as XML wants it.
        LibXml().xmlAddDocEntity(m_entities.get(), name, XML_INTERNAL_GENERAL_ENTITY, nullptr, nullptr,
                                 isInternal ? content : reinterpret_cast<const xmlChar*>(""));
        return TPdfError::None;
    }

    TPdfError StartElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                           const xmlChar** namespaces, int attributeCount, int defaultedCount,
                           const xmlChar** attributes)
    {
        if (++m_depth > kMaxDepth)
            return PdfNoteFailure(TPdfError::Unexpected, "nests its elements more than 256 deep");
        m_inScope[m_depth] = m_inScope[m_depth - 1] + uint64_t(namespaceCount);
        uint64_t lookups = 1;
        for (int i = 0; i < attributeCount; ++i)
            lookups += attributes[i * kPointersPerAttribute + 1] != nullptr;
        m_namespaceLookups += lookups * m_inScope[m_depth];
        if (m_namespaceLookups > kMaxNamespaceLookups)
            return PdfNoteFailure(TPdfError::Unsupported, "declares too many namespaces in the scopes of its elements");
        m_namespaces.Clear();
        for (int i = 0; i < namespaceCount; ++i, namespaces += kPointersPerNamespace)
            PDF_TRY(m_namespaces.Add({Text(namespaces[0]), Text(namespaces[1])}));

        m_attributes.Clear();
        for (int i = 0; i < attributeCount; ++i, attributes += kPointersPerAttribute) {
            PDF_TRY(m_attributes.Add({{Text(attributes[0]), Text(attributes[1]), Text(attributes[2])},
                                      AsText({attributes[3], attributes[4]}),
                                      i >= attributeCount - defaultedCount}));
        }
        return m_callback.StartElement({Text(localName), Text(prefix), Text(uri)}, m_namespaces, m_attributes);
    }

    TPdfError EndElement(const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
    {
        --m_depth;
        return m_callback.EndElement({Text(localName), Text(prefix), Text(uri)});
    }

    TPdfError Characters(const xmlChar* text, int length)
    {
        return m_callback.Characters(AsText({text, size_t(length)}));
    }

    TPdfBytes m_input;
    CPdfVector<uint8_t> m_repaired;
    CPdfXmlParser::ICallback& m_callback;
    uint64_t m_expansionBudget;
    TPdfError m_error = TPdfError::None;
    uint32_t m_depth = 0;
    /// The namespaces declared at each depth and above it.
    std::array<uint64_t, kMaxDepth + 1> m_inScope = {};
    uint64_t m_namespaceLookups = 0;
    CPdfVector<CPdfXmlParser::TNamespace> m_namespaces;
    CPdfVector<CPdfXmlParser::TAttribute> m_attributes;
    std::unique_ptr<xmlDoc, TDocumentDeleter> m_entities;
    std::unique_ptr<xmlParserCtxt, TContextDeleter> m_context;
};

/// Tells its size limit apart from the stream's other failures.
class CXmlStream final : public CPdfBufferedStream {
public:
    using CPdfBufferedStream::CPdfBufferedStream;

    bool PassedLimit() const { return m_passedLimit; }

private:
    TPdfError OnStreamData(TPdfBytes data, bool last) override
    {
        m_passedLimit |= Data().size() + data.size() > MaxSize();
        return CPdfBufferedStream::OnStreamData(data, last);
    }

    bool m_passedLimit = false;
};

}  // namespace

TPdfError CPdfXmlParser::Parse(CPdfDocumentBase& document, CPdfObjectIdentifier id,
                               CPdfIndirectObject::TEncryption encryption, ICallback& callback)
{
    CXmlStream stream(&document, encryption);
    if (const TPdfError error = document.LoadObject(id, stream); Failed(error))
        return stream.PassedLimit() ? PdfNoteFailure(error, "is larger than 256 MB") : error;
    return ParseBuffer(stream.Data(), callback);
}

TPdfError CPdfXmlParser::ParseBuffer(TPdfBytes xml, ICallback& callback, TEntities entities)
{
    if (!LibXml().IsLoaded())
        return TPdfError::Unexpected;
    return CXmlReader(xml, callback).Run(entities);
}
