/*
 * Keeps a document's title, subject, authors, keywords, creator, producer and dates in two stores:
 * the XMP packet of the catalog's metadata stream and the trailer's Info dictionary. Reload only
 * notes the two object identifiers; the first read, change or save then parses the packet and
 * merges Info into it, so getters read the packet alone. Setters write the packet and refresh an
 * Info entry that is already there. Getters, setters and saves run under the lock through Read,
 * which loads before it acts. A packet that cannot be read is replaced in memory, while the stored
 * one stays untouched by saves as long as m_packetSetAside holds.
 */
#include "navigation/metadata/document_info.h"

#include "core/failure_note.h"
#include "core/strings/date_time.h"
#include "core/strings/text.h"
#include "core/trace.h"
#include "document/document.h"
#include "filters/security/security_handler.h"
#include "navigation/catalog.h"
#include "richtext/dom_factory.h"

namespace {

// The names cross over: the subject is stored as "description", while the property called
// "subject" holds the keywords, and the authors are "creator", while the creator is "CreatorTool".
// Pairing them by name would mix up the values.
constexpr TPdfXmpName kTitle{kPdfDublinCoreNamespace, "title"};
constexpr TPdfXmpName kAuthors{kPdfDublinCoreNamespace, "creator"};
constexpr TPdfXmpName kSubject{kPdfDublinCoreNamespace, "description"};
constexpr TPdfXmpName kKeywordList{kPdfDublinCoreNamespace, "subject"};
constexpr TPdfXmpName kKeywordText{kPdfXmpPdfNamespace, "Keywords"};
constexpr TPdfXmpName kProducer{kPdfXmpPdfNamespace, "Producer"};
constexpr TPdfXmpName kCreator{kPdfXmpBasicNamespace, "CreatorTool"};
constexpr TPdfXmpName kCreateDate{kPdfXmpBasicNamespace, "CreateDate"};
constexpr TPdfXmpName kModifyDate{kPdfXmpBasicNamespace, "ModifyDate"};

constexpr std::string_view kEdit = "a change of the document's information";

/// The container that a property holds; null for a simple value.
TPdfError GetContainer(const TPdfXmpProperty& property, const CPdfXmpElement*& container)
{
    const CPdfXmpNode* value = nullptr;
    // A property without an element has no node to look into, so it counts as a simple value.
    if (property.element)
        PDF_TRY(PdfXmpGetPropertyValue(*property.element, value));
    container = value ? value->AsElement() : nullptr;
    return TPdfError::None;
}

TPdfError GetLanguageText(const TPdfXmpProperty& property, std::optional<std::string_view> language,
                          CPdfStringBuffer& text)
{
    PDF_TRY(text.Set(u""));
    const CPdfXmpElement* container = nullptr;
    // A value whose structure is unusable reads as empty text, not as an error; only a fatal
    // failure reaches the caller.
    if (const TPdfError result = GetContainer(property, container); Failed(result))
        return OnlyFatal(result);
    return container ? PdfXmpPickLanguageItem(*container, language, text) : PdfXmpGetText(property, text);
}

// Appends without clearing, so callers clear the phrases first. A list gives one phrase for each
// item, in item order; a simple value gives a single phrase.
TPdfError GetPhrases(const TPdfXmpProperty& property, const CPdfXmpElement* container,
                     CPdfDocumentInfo::TPhrases& phrases)
{
    CPdfStringBuffer text;
    if (!container) {
        PDF_TRY(PdfXmpGetText(property, text));
        // An empty element means no phrases, not a list with one empty phrase. An empty value that
        // has no element is still added.
        return property.element && text.IsEmpty() ? TPdfError::None : phrases.Add(text);
    }
    CPdfVector<const CPdfXmpElement*> items;
    PDF_TRY(PdfXmpGetListItems(*container, items));
    for (const CPdfXmpElement* item : items) {
        PDF_TRY(PdfXmpGetItemText(*item, text));
        PDF_TRY(phrases.Add(text));
    }
    return TPdfError::None;
}

TPdfError GetIsoDate(const CPdfXmpElement& rdf, TPdfXmpName name, CPdfDateTime& date)
{
    CPdfStringBuffer text;
    PDF_TRY(PdfXmpGetTextProperty(rdf, name, text));
    CPdfAsciiStringBuffer ascii;
    PDF_TRY(ConvertToAscii(text, ascii));
    return date.Init(CPdfDateTime::TStrType::Iso8601, ascii);
}

/// Drops an identifier that must not be written to. Its number may be free, and soon be another object's: the trailer
/// goes on naming an Info object whose creation was undone.
template <typename Predicate>
TPdfError KeepIfUsable(CPdfDocumentBase& document, CPdfObjectIdentifier& id, Predicate isUsable)
{
    CPdfIndirectObject object(&document);
    if (!id.IsNull())
        PDF_TRY(OnlyFatal(document.LoadObject(id, object)));
    if (!isUsable(object))
        id = {};
    return TPdfError::None;
}

/// Asked each time: a save with a new password changes the handler without reloading the parts.
bool EncryptsMetadata(const CPdfDocumentBase& document)
{
    CPdfAutoReleasePtr<CPdfSecurityHandler> handler;
    // When no handler can be had, the answer is yes: the packet is then read as Decrypted and
    // written without the unencrypted option.
    return Failed(document.GetSecurityHandler(handler)) || handler->EncryptMetaData();
}

/// An XMP packet holds this many elements and attributes together at most, as a form's packets do. Each limit of the
/// reader may hold while their product does not: a packet of a few thousand elements of a thousand attributes each
/// would take gigabytes as a tree.
constexpr uint64_t kMaxPacketNodes = 1'000'000;

/// Counts the elements and attributes of a packet on their way to the tree.
class CBoundedPacket final : public CPdfXmlParser::ICallback {
public:
    // The tree is borrowed and must outlive this object.
    explicit CBoundedPacket(CPdfXmlParser::ICallback& tree) : m_tree(tree) {}

    TPdfError StartElement(const CPdfXmlParser::TName& name, std::span<const CPdfXmlParser::TNamespace> namespaces,
                           std::span<const CPdfXmlParser::TAttribute> attributes) override
    {
        // Namespaces and text are not counted. An element with 9 attributes counts 10, so 100000
        // of them reach exactly 1000000 and pass; the next element fails before the tree sees it.
        m_nodes += 1 + attributes.size();
        if (m_nodes > kMaxPacketNodes)
            return PdfNoteFailure(TPdfError::Unsupported, "holds more than 1000000 elements and attributes");
        return m_tree.StartElement(name, namespaces, attributes);
    }
    TPdfError EndElement(const CPdfXmlParser::TName& name) override { return m_tree.EndElement(name); }
    TPdfError Characters(std::string_view text) override { return m_tree.Characters(text); }

private:
    CPdfXmlParser::ICallback& m_tree;
    uint64_t m_nodes = 0;
};

/// Some writers store a date as any other text, with a byte order mark: it is read as text first.
TPdfError GetInfoDate(const CPdfObject& value, CPdfDateTime& date)
{
    CPdfStringBuffer text;
    CPdfAsciiStringBuffer bytes;
    PDF_TRY(value.GetValueEx(text));
    PDF_TRY(ConvertToUTF8(text.View(), bytes));
    return date.Init(CPdfDateTime::TStrType::Pdf, bytes);
}

}  // namespace

// One row of the merge table: which Info key feeds which packet property, and in what form the
// value is stored there.
struct CPdfDocumentInfo::TMapping {
    std::string_view infoKey;
    TPdfXmpName property;
    TForm form;
};

// Shares the document's lock instead of having its own, and retains the catalog, which
// WriteMetadata needs to attach a new stream.
CPdfDocumentInfo::CPdfDocumentInfo(CPdfDocument& owner, CPdfCatalog& catalog)
    : CPdfSerializable(owner.ObjectLock()), m_owner(owner), m_catalog(PdfRetain(&catalog))
{}

CPdfDocumentInfo::~CPdfDocumentInfo() = default;

// Takes the lock, loads both stores if needed and only then runs the operation. That is why
// operations use m_rdfRoot, m_packet and m_infoDictionary without a null check; code that bypasses
// this must bring its own lock and load.
template <typename Operation>
TPdfError CPdfDocumentInfo::Read(Operation operation)
{
    const CPdfAutoSyncLock lock(SyncLock());
    PDF_TRY(Synchronize());
    return operation();
}

template <typename Operation>
TPdfError CPdfDocumentInfo::Change(Operation operation)
{
    // Asked before the lock is taken: a failure ends the call with nothing loaded and nothing
    // marked as modified.
    PDF_TRY(CheckSaveKeeps(kEdit));
    return Write([&] {
        // The user's change replaces a packet that was set aside, by the one that the document now reads.
        m_packetSetAside = false;
        return operation();
    });
}

template <typename Operation>
TPdfError CPdfDocumentInfo::Write(Operation operation)
{
    return Read([&] {
        PDF_TRY(CheckWritable());
        // Marked before the operation runs, because an operation can fail after it has changed one
        // of the two stores, and that partial change must still count.
        SetModified(true);
        return operation();
    });
}

// Reading

TPdfError CPdfDocumentInfo::ReadLanguageText(TPdfXmpName name, TPdfXmpForms forms,
                                             std::optional<std::string_view> language, CPdfStringBuffer& text) const
{
    TPdfXmpProperty property;
    PDF_TRY(PdfXmpFindProperty(*m_rdfRoot, name, property, forms));
    return GetLanguageText(property, language, text);
}

TPdfError CPdfDocumentInfo::ReadAuthors(TPhrases& authors) const
{
    TPdfXmpProperty property;
    PDF_TRY(PdfXmpFindProperty(*m_rdfRoot, kAuthors, property));
    authors.Clear();
    const CPdfXmpElement* container = nullptr;
    const TPdfError result = GetContainer(property, container);
    // An unusable container gives an empty list of authors, since the list was cleared above. A
    // property that is not found has already returned its failure.
    return Failed(result) ? OnlyFatal(result) : GetPhrases(property, container, authors);
}

TPdfError CPdfDocumentInfo::ReadKeywords(TPhrases& keywords) const
{
    TPdfXmpProperty property;
    // The list is preferred, and the joined text is only a fallback. A failure to find the list is
    // ignored unless fatal, but one for the text is returned, so the caller learns when neither is
    // there.
    PDF_TRY(OnlyFatal(PdfXmpFindProperty(*m_rdfRoot, kKeywordList, property, TPdfXmpForms::ElementOnly)));
    if (!property.element)
        PDF_TRY(PdfXmpFindProperty(*m_rdfRoot, kKeywordText, property, TPdfXmpForms::ElementOnly));
    const CPdfXmpElement* container = nullptr;
    PDF_TRY(GetContainer(property, container));
    // Cleared only after both lookups, so a failed lookup leaves the caller's list as it was.
    keywords.Clear();
    return GetPhrases(property, container, keywords);
}

TPdfError CPdfDocumentInfo::GetTitle(std::optional<std::string_view> language, CPdfStringBuffer& title)
{
    return Read([&] { return ReadLanguageText(kTitle, TPdfXmpForms::ElementOrAttribute, language, title); });
}

TPdfError CPdfDocumentInfo::GetSubject(std::optional<std::string_view> language, CPdfStringBuffer& subject)
{
    return Read([&] { return ReadLanguageText(kSubject, TPdfXmpForms::ElementOnly, language, subject); });
}

TPdfError CPdfDocumentInfo::GetAuthor(TPhrases& authors)
{
    return Read([&] { return ReadAuthors(authors); });
}

TPdfError CPdfDocumentInfo::GetKeywords(TPhrases& keywords)
{
    return Read([&] { return ReadKeywords(keywords); });
}

TPdfError CPdfDocumentInfo::GetText(TPdfXmpName name, CPdfStringBuffer& text)
{
    return Read([&] { return PdfXmpGetTextProperty(*m_rdfRoot, name, text); });
}

TPdfError CPdfDocumentInfo::GetCreator(CPdfStringBuffer& creator)
{
    return GetText(kCreator, creator);
}

TPdfError CPdfDocumentInfo::GetProducer(CPdfStringBuffer& producer)
{
    return GetText(kProducer, producer);
}

TPdfError CPdfDocumentInfo::GetCreationDate(CPdfStringBuffer& date)
{
    return GetText(kCreateDate, date);
}

TPdfError CPdfDocumentInfo::GetModificationDate(CPdfStringBuffer& date)
{
    return GetText(kModifyDate, date);
}

// Gives the packet as it stands in memory, with Info merged in, not the stored bytes. For a packet
// that was set aside this is its replacement.
TPdfError CPdfDocumentInfo::GetMetadataPacket(CPdfAsciiStringBuffer& packet)
{
    packet.Clear();
    return Read([&] { return PdfXmpSerializeElement(*m_packet, 0, packet); });
}

// Changing

TPdfError CPdfDocumentInfo::SetTitle(std::u16string_view title)
{
    return Change([&] {
        PDF_TRY(StoreAlternatives(kTitle, title));
        return KeepInfoInStep("Title", title);
    });
}

TPdfError CPdfDocumentInfo::SetSubject(std::u16string_view subject)
{
    return Change([&] {
        PDF_TRY(StoreAlternatives(kSubject, subject));
        return KeepInfoInStep("Subject", subject);
    });
}

TPdfError CPdfDocumentInfo::SetAuthors(const TPhrases& authors)
{
    CPdfStringBuffer text;
    // Done before Change, so that authors that cannot be joined into text leave both stores
    // untouched.
    PDF_TRY(SerializePhrases(authors, text));
    return Change([&] {
        PDF_TRY(StoreList(kAuthors, TForm::Sequence, authors));
        return KeepInfoInStep("Author", text.View());
    });
}

TPdfError CPdfDocumentInfo::SetAuthors(std::u16string_view text)
{
    TPhrases authors;
    PDF_TRY(ParsePhrases(text, authors));
    return SetAuthors(authors);
}

TPdfError CPdfDocumentInfo::SetKeywords(const TPhrases& keywords)
{
    CPdfStringBuffer text;
    PDF_TRY(SerializePhrases(keywords, text));
    return Change([&] {
        PDF_TRY(StoreList(kKeywordList, TForm::Bag, keywords));
        // The packet holds keywords twice, as a list and as joined text. Both are set from the
        // same phrases, so that a reader of either finds the same words.
        PDF_TRY(PdfXmpSetStringProperty(*m_rdfRoot, kKeywordText, text));
        return KeepInfoInStep("Keywords", text.View());
    });
}

TPdfError CPdfDocumentInfo::SetKeywords(std::u16string_view text)
{
    TPhrases keywords;
    PDF_TRY(ParsePhrases(text, keywords));
    return SetKeywords(keywords);
}

TPdfError CPdfDocumentInfo::SetCreator(std::u16string_view creator)
{
    return Change([&] {
        PDF_TRY(PdfXmpSetStringProperty(*m_rdfRoot, kCreator, creator));
        return KeepInfoInStep("Creator", creator);
    });
}

TPdfError CPdfDocumentInfo::SetProducer(std::u16string_view producer)
{
    return Change([&] {
        PDF_TRY(PdfXmpSetStringProperty(*m_rdfRoot, kProducer, producer));
        return KeepInfoInStep("Producer", producer);
    });
}

TPdfError CPdfDocumentInfo::SetCreationDate(const CPdfDateTime& date)
{
    return Change([&] {
        PDF_TRY(StoreDate(kCreateDate, date));
        return KeepInfoInStep("CreationDate", date);
    });
}

// Goes through Write and not Change, so CheckSaveKeeps is not asked and a packet that was set
// aside stays so. The date then reaches Info, while WriteMetadata leaves the stored packet alone.
TPdfError CPdfDocumentInfo::SetModificationDate(const CPdfDateTime& date)
{
    // Stamped at each push, which a save keeps with the rest of what it writes, or leaves out with it.
    return Write([&] {
        // Unlike the other setters, this one creates the Info entry when it is missing.
        // IsInfoNewer compares the two dates at a later load, so both stores are given the same
        // one.
        PDF_TRY(m_infoDictionary->SetValueEx("ModDate", date));
        return StoreDate(kModifyDate, date);
    });
}

TPdfError CPdfDocumentInfo::RemoveProperty(TPdfXmpName name, std::string_view infoKey)
{
    // Starts with Read and not Write: a property that is not there leaves through AllowMissing
    // before writability is checked or the object is marked as modified.
    return Read([&] {
        TPdfXmpProperty property;
        if (const TPdfError result = PdfXmpFindProperty(*m_rdfRoot, name, property); Failed(result))
            return AllowMissing(result);
        PDF_TRY(CheckWritable());
        PDF_TRY(CheckSaveKeeps(kEdit));
        SetModified(true);
        PDF_TRY(PdfXmpRemoveProperty(*m_rdfRoot, name));
        // The key may be absent, as in the second step of ResetKeywords or when the value was only
        // in the packet, so the result does not matter.
        PdfIgnore(m_infoDictionary->Remove(infoKey));
        return TPdfError::None;
    });
}

// Refreshes an Info entry only if the dictionary already has it. A title set on a document without
// an Info title therefore lives in the packet alone, and Info does not grow.
template <typename Value>
TPdfError CPdfDocumentInfo::KeepInfoInStep(std::string_view infoKey, const Value& value)
{
    return m_infoDictionary->Find(infoKey) ? m_infoDictionary->SetValueEx(infoKey, value) : TPdfError::None;
}

TPdfError CPdfDocumentInfo::ResetTitle()
{
    return RemoveProperty(kTitle, "Title");
}

TPdfError CPdfDocumentInfo::ResetSubject()
{
    return RemoveProperty(kSubject, "Subject");
}

TPdfError CPdfDocumentInfo::ResetAuthors()
{
    return RemoveProperty(kAuthors, "Author");
}

TPdfError CPdfDocumentInfo::ResetKeywords()
{
    // Held across both removals, so no other thread sees the list gone and the text still there.
    // RemoveProperty takes the same lock again, so it has to be one that its owner may re-enter.
    const CPdfAutoSyncLock lock(SyncLock());
    PDF_TRY(RemoveProperty(kKeywordList, "Keywords"));
    return RemoveProperty(kKeywordText, "Keywords");
}

TPdfError CPdfDocumentInfo::ResetProducer()
{
    return RemoveProperty(kProducer, "Producer");
}

TPdfError CPdfDocumentInfo::StoreDate(TPdfXmpName name, const CPdfDateTime& date)
{
    CPdfAsciiStringBuffer text;
    PDF_TRY(date.Format(CPdfDateTime::TStrType::Iso8601, text));
    return PdfXmpSetTextProperty(*m_rdfRoot, name, text);
}

// Builds a new container with a single default-language item instead of editing the one in place,
// so texts in other languages are not carried into it.
TPdfError CPdfDocumentInfo::StoreAlternatives(TPdfXmpName name, std::u16string_view text)
{
    CPdfXmpElementPtr container;
    PDF_TRY(CreateLangAlt(text, container));
    return PdfXmpSetProperty(*m_rdfRoot, name, *container);
}

TPdfError CPdfDocumentInfo::StoreList(TPdfXmpName name, TForm form, const TPhrases& phrases)
{
    CPdfXmpElementPtr container;
    PDF_TRY(CreateRdfElement(form == TForm::Bag ? "Bag" : "Seq", container));
    // Items are appended in the order of the phrases, which carries meaning in a "Seq", the form
    // used for authors.
    for (const auto& phrase : phrases)
        PDF_TRY(AppendListItem(*container, phrase));
    return PdfXmpSetProperty(*m_rdfRoot, name, *container);
}

TPdfError CPdfDocumentInfo::CreateRdfElement(std::string_view localName, CPdfXmpElementPtr& element) const
{
    CPdfAsciiStringBuffer name;
    // The prefix is looked up from m_rdfRoot, so the tag fits the packet at hand. The root must be
    // set before any element is built.
    PDF_TRY(PdfXmpQualifiedName(*m_rdfRoot, {kPdfRdfNamespace, localName}, name));
    return CPdfXmpElement::Create(name, element);
}

TPdfError CPdfDocumentInfo::CreateLangAlt(std::u16string_view text, CPdfXmpElementPtr& container) const
{
    PDF_TRY(CreateRdfElement("Alt", container));
    PDF_TRY(AppendListItem(*container, text));
    // The container is new, so child 0 is the item appended just above.
    return container->Child(0)->AsElement()->SetAttribute("xml:lang", "x-default");
}

TPdfError CPdfDocumentInfo::AppendListItem(CPdfXmpElement& container, std::u16string_view text) const
{
    CPdfXmpElementPtr item;
    PDF_TRY(CreateRdfElement("li", item));
    PDF_TRY(item->InsertText(0, text));
    return container.InsertChild(container.ChildCount(), *item);
}

// Loading

TPdfError CPdfDocumentInfo::Reload(CPdfDocumentBase& document, const CPdfDictionary*, TDirection)
{
    // Only forgets the old state and notes identifiers; parsing waits for Synchronize. The null
    // m_infoDictionary is what makes the next Read load again.
    const CPdfAutoSyncLock lock(SyncLock());
    m_infoDictionary = nullptr;
    m_rdfRoot = nullptr;
    m_packet = nullptr;
    m_infoId = m_metadataId = {};

    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(m_catalog->GetDictionary(catalog));
    m_metadataId = catalog->GetValueOr("Metadata", CPdfObjectIdentifier());
    m_sharesObject = false;
    if (const auto trailer = document.Trailer()) {
        m_infoId = trailer->GetValueOr("Info", CPdfObjectIdentifier());
        // Some documents name one object both as Info and as catalog or form dictionary. Writing
        // the whole Info dictionary there would overwrite entries that belong to the other role,
        // so WriteInfo takes another path when this is set.
        m_sharesObject = !m_infoId.IsNull() && (trailer->GetValueOr("Root", CPdfObjectIdentifier()) == m_infoId ||
                                                catalog->GetValueOr("AcroForm", CPdfObjectIdentifier()) == m_infoId);
    }
    PDF_TRY(KeepIfUsable(document, m_metadataId, [](const CPdfIndirectObject& object) { return object.IsStream(); }));
    return KeepIfUsable(document, m_infoId, [](const CPdfIndirectObject& object) { return object.Dictionary(); });
}

TPdfError CPdfDocumentInfo::Synchronize()
{
    // Set last, after a successful merge, so it serves as the mark that both stores are loaded. If
    // the merge fails, the next call comes back here.
    if (m_infoDictionary)
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfDocumentBase> document;
    PDF_TRY(GetDocument(document));
    // The root may be left from an earlier call whose merge failed; the packet is then not parsed
    // a second time.
    if (!m_rdfRoot)
        PDF_TRY(LoadMetadata(*document));

    CPdfDictionaryPtr info;
    if (!m_infoId.IsNull())
        PDF_TRY(OnlyFatal(document->LoadDictionary(m_infoId, info)));
    // Without an Info object an empty dictionary stands in, so setters have one to work on.
    // WriteInfo decides later whether it is worth an object.
    if (!info)
        return PdfCreate(m_infoDictionary);
    CPdfResolver resolver(*document);
    PDF_TRY(MergeInfo(*info, resolver));
    m_infoDictionary = std::move(info);
    return TPdfError::None;
}

TPdfError CPdfDocumentInfo::LoadMetadata(CPdfDocumentBase& document)
{
    using TEncryption = CPdfIndirectObject::TEncryption;
    m_packetSetAside = false;
    if (!m_metadataId.IsNull()) {
        CPdfDOMFactory<CPdfDummyDOMElementExtension> factory;
        CBoundedPacket bounded(factory);
        const TEncryption encryption = EncryptsMetadata(document) ? TEncryption::Decrypted : TEncryption::AsStored;
        PdfClearFailureNote();  // Only the reader's note explains why the packet is set aside.
        // The parser feeds the counter, which passes events on to the factory that builds the
        // tree. A failure that is not fatal, such as too many nodes, does not stop the load: the
        // packet is set aside and Info still fills the replacement.
        const TPdfError parsed = CPdfXmlParser::Parse(document, m_metadataId, encryption, bounded);
        PDF_TRY(OnlyFatal(parsed));
        m_packet = Succeeded(parsed) ? factory.GetRoot() : nullptr;
        m_rdfRoot = m_packet ? PdfXmpFindRdf(*m_packet) : nullptr;
        if (Failed(parsed))
            return SetPacketAside(PdfTakeFailureNote(parsed));
        if (!m_rdfRoot)
            return SetPacketAside("is no XMP packet");
        bool readable = false;
        // A packet can be well-formed XML and still hold a property that the getters cannot read,
        // so they are tried once here, before the packet is accepted.
        PDF_TRY(IsReadable(readable));
        return readable ? TPdfError::None : SetPacketAside("has a property that cannot be read as XMP");
    }
    // With no metadata stream to preserve, the new packet is not marked as set aside, and
    // WriteMetadata stores it as a new object.
    PDF_TRY(PdfXmpCreatePacket(m_packet));
    m_rdfRoot = PdfXmpFindRdf(*m_packet);
    return TPdfError::None;
}

// Tries the reads that the getters make, with the same forms, and discards the values. A getter
// that changes its forms needs the same change here, or the check no longer matches it.
TPdfError CPdfDocumentInfo::IsReadable(bool& readable) const
{
    readable = false;
    CPdfStringBuffer text;
    TPhrases phrases;
    const TPdfError reads[] = {
        ReadLanguageText(kTitle, TPdfXmpForms::ElementOrAttribute, std::nullopt, text),
        ReadLanguageText(kSubject, TPdfXmpForms::ElementOnly, std::nullopt, text),
        ReadAuthors(phrases),
        ReadKeywords(phrases),
        PdfXmpGetTextProperty(*m_rdfRoot, kCreator, text),
        PdfXmpGetTextProperty(*m_rdfRoot, kProducer, text),
        PdfXmpGetTextProperty(*m_rdfRoot, kCreateDate, text),
        PdfXmpGetTextProperty(*m_rdfRoot, kModifyDate, text),
    };
    for (const TPdfError result : reads) {
        PDF_TRY(OnlyFatal(result));
        // A missing property is normal and does not count against the packet. Any other failure
        // leaves the result false.
        if (Failed(result) && result != TPdfError::NotFound)
            return TPdfError::None;
    }
    readable = true;
    return TPdfError::None;
}

// Logs the reason and puts an empty packet in place of the unreadable one. MergeInfo then fills it
// from Info, so getters still have values, while the flag keeps WriteMetadata from overwriting the
// stored stream.
TPdfError CPdfDocumentInfo::SetPacketAside(std::string_view why)
{
    CPdfAsciiStringBuffer line;
    PDF_TRY(line.Set("[XMP] The metadata packet "));
    PDF_TRY(line.Append(why.empty() ? std::string_view("cannot be read") : why));
    PDF_TRY(line.Append(": it is set aside, and kept as it is stored\n"));
    PdfTrace(line);
    m_packetSetAside = true;
    PDF_TRY(PdfXmpCreatePacket(m_packet));
    m_rdfRoot = PdfXmpFindRdf(*m_packet);
    return TPdfError::None;
}

TPdfError CPdfDocumentInfo::MergeInfo(CPdfDictionary& info, CPdfResolver& resolver)
{
    static constexpr TMapping kMappings[] = {
        {"Creator", kCreator, TForm::Text},     {"Producer", kProducer, TForm::Text},
        {"Title", kTitle, TForm::Alternatives}, {"Subject", kSubject, TForm::Alternatives},
        {"Author", kAuthors, TForm::Sequence},  {"Keywords", kKeywordText, TForm::Text},
        {"Keywords", kKeywordList, TForm::Bag}, {"CreationDate", kCreateDate, TForm::Date},
    };

    // Without a readable "ModDate" this stays false, and Info only fills gaps in the packet.
    bool infoWins = false;
    CPdfDateTime modified;
    const CPdfObject* modifiedValue = nullptr;
    TPdfError dateResult = info.GetValueEx("ModDate", modifiedValue, resolver);
    if (Succeeded(dateResult))
        dateResult = GetInfoDate(*modifiedValue, modified);
    PDF_TRY(Succeeded(dateResult) ? IsInfoNewer(modified, infoWins) : OnlyFatal(dateResult));
    // The date goes along with the values that win; otherwise the packet would carry Info's newer
    // values under its own older date.
    if (infoWins)
        PDF_TRY(StoreDate(kModifyDate, modified));

    for (const TMapping& mapping : kMappings) {
        const CPdfObject* value = nullptr;
        CPdfStringBuffer text;
        CPdfDateTime date;
        TPdfError result = info.GetValueEx(mapping.infoKey, value, resolver);
        if (Succeeded(result))
            result = mapping.form == TForm::Date ? GetInfoDate(*value, date) : value->GetValueEx(text);
        PDF_TRY(OnlyFatal(result));
        // A missing or unreadable entry never clears the packet's property, not even when Info
        // wins.
        if (Failed(result))
            continue;
        PDF_TRY(MergeEntry(mapping, text, date, infoWins));
    }
    return TPdfError::None;
}

TPdfError CPdfDocumentInfo::MergeEntry(const TMapping& mapping, std::u16string_view text, const CPdfDateTime& date,
                                       bool infoWins)
{
    // When Info is not newer, a property that the packet already has stays. The check is made per
    // property, so Info's "Keywords" can fill a missing list while the packet's own keyword text
    // remains.
    if (!infoWins) {
        TPdfXmpProperty property;
        const TPdfError result = PdfXmpFindProperty(*m_rdfRoot, mapping.property, property);
        if (Succeeded(result) || IsFatal(result))
            return result;
    }
    switch (mapping.form) {
    case TForm::Text: return PdfXmpSetStringProperty(*m_rdfRoot, mapping.property, text);
    case TForm::Date: return StoreDate(mapping.property, date);
    case TForm::Alternatives: return StoreAlternatives(mapping.property, text);
    case TForm::Sequence:
    case TForm::Bag: break;
    }
    // Info holds authors and keywords as one joined text, which is split here to become the items
    // of a list.
    TPhrases phrases;
    PDF_TRY(ParsePhrases(text, phrases));
    return StoreList(mapping.property, mapping.form, phrases);
}

// With a packet date of 10:00 and an Info date of 10:05, Compare is negative and Info wins. With
// equal dates the packet wins. A packet date that is missing or unreadable also lets Info win.
TPdfError CPdfDocumentInfo::IsInfoNewer(const CPdfDateTime& infoDate, bool& isNewer) const
{
    CPdfDateTime packetDate;
    const TPdfError result = GetIsoDate(*m_rdfRoot, kModifyDate, packetDate);
    isNewer = Failed(result) || packetDate.Compare(infoDate) < 0;
    return OnlyFatal(result);
}

// Writing

TPdfError CPdfDocumentInfo::Serialize(CPdfDocumentBase& document, CPdfDictionary*)
{
    // Through Read, so that a save without an earlier getter or setter still loads and merges
    // first, and the writers below find their members set.
    return Read([&] {
        PDF_TRY(WriteMetadata(document));
        return WriteInfo(document);
    });
}

TPdfError CPdfDocumentInfo::WriteInfo(CPdfDocumentBase& document)
{
    // An existing object is rewritten under its identifier, so the trailer needs no change.
    if (!m_infoId.IsNull())
        return m_sharesObject ? WriteSharedInfo(document) : document.SetObject(m_infoId, *m_infoDictionary);
    // A dictionary that would hold only the date that the packet carries as well is not worth a change of the
    // trailer, which validators of earlier signatures look at.
    if (m_infoDictionary->Size() == 0 || (m_infoDictionary->Size() == 1 && m_infoDictionary->Find("ModDate")))
        return TPdfError::None;

    CPdfObjectIdentifier id;
    PDF_TRY(document.AddObject(*m_infoDictionary, id));
    const auto reference = CPdfSimpleObject::CreateReference(id);
    PDF_TRY(reference ? document.SetTrailerValue("Info", reference) : TPdfError::NoMemory);
    // Remembered only once the trailer names the object; the next save then rewrites it instead of
    // adding another.
    m_infoId = id;
    return TPdfError::None;
}

/// The catalog or the form dictionary may be the information too. Their entries are theirs, as they last wrote them;
/// only the information's own entries are written here.
TPdfError CPdfDocumentInfo::WriteSharedInfo(CPdfDocumentBase& document)
{
    static constexpr std::string_view kOwnKeys[] = {"Title",    "Author",       "Subject", "Keywords", "Creator",
                                                    "Producer", "CreationDate", "ModDate", "Trapped"};
    CPdfDictionaryPtr current;
    // Loaded again at each save, because m_infoDictionary was read earlier and its copy of the
    // other role's entries may be out of date.
    PDF_TRY(OnlyFatal(document.LoadDictionary(m_infoId, current)));
    if (!current)
        return document.SetObject(m_infoId, *m_infoDictionary);
    for (const std::string_view key : kOwnKeys) {
        // Each own key ends up as in m_infoDictionary, present or absent. After ResetTitle,
        // "Title" is removed from the stored object, while a catalog's "Pages" is not in the list
        // and stays.
        if (const CPdfObject* value = m_infoDictionary->Find(key))
            PDF_TRY(current->SetCopy(key, value));
        else if (current->Find(key))
            PDF_TRY(current->Remove(key));
    }
    return document.SetObject(m_infoId, *current);
}

TPdfError CPdfDocumentInfo::WriteMetadata(CPdfDocumentBase& document)
{
    // The packet in memory is only a replacement here; writing it would destroy the stored one.
    if (m_packetSetAside)
        return TPdfError::None;
    CPdfAsciiStringBuffer packet;
    PDF_TRY(PdfXmpSerializeElement(*m_packet, 0, packet));
    CPdfDictionaryPtr dictionary;
    // Built anew, not taken from the stored stream, so any further entries of that stream's
    // dictionary are not carried over.
    PDF_TRY(PdfCreate(dictionary));
    PDF_TRY(dictionary->SetValueEx("Type", CPdfName("Metadata")));
    PDF_TRY(dictionary->SetValueEx("Subtype", CPdfName("XML")));
    // Has to match what LoadMetadata assumes when it reads the stream back, so both ask
    // EncryptsMetadata.
    const TPdfStreamOptions options{.unencrypted = !EncryptsMetadata(document)};
    if (!m_metadataId.IsNull())
        return document.SetObject(m_metadataId, *dictionary, AsBytes(packet), options);

    CPdfObjectIdentifier id;
    PDF_TRY(document.AddObject(*dictionary, AsBytes(packet), id, options));
    // The catalog must name the new stream, or nothing leads to it. The identifier is kept only
    // after that succeeds, and later saves reuse it.
    PDF_TRY(m_catalog->SetMetadata(id));
    m_metadataId = id;
    return TPdfError::None;
}

TPdfError CPdfDocumentInfo::NotifyStateChanged(CPdfDocumentBase&, const CPdfDictionary* entry, TDirection)
{
    // Nothing is reported when there is no observer or the entry is null.
    if (IPdfDocumentObserver* observer = m_owner.Observer(); observer && entry)
        observer->OnDocumentInfoChanged();
    return TPdfError::None;
}
