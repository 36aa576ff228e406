#pragma once

#include "core/objects/object.h"
#include "core/objects/serializable.h"
#include "navigation/metadata/xmp.h"

class CPdfCatalog;
class CPdfDocument;

/// The title, authors, dates and other descriptive data of a document. Any thread may use it.
///
/// The XMP packet is the one place where the values are read. The first operation after a load merges the entries of
/// the Info dictionary into it; where both have a value, the one with the later modification date wins. The Info
/// dictionary keeps every entry it has, and a change of a property replaces the Info entry when there is one, so that
/// a save changes nothing else of it but the modification date. A document without Info gets none of the engine's.
/// A packet that cannot be read, or that holds more than a million elements and attributes, is set aside with a line
/// of trace: the document reads an empty one in its place, and a save keeps the stored stream as it is, until the user
/// changes a property.
class CPdfDocumentInfo final : public CPdfSerializable {
public:
    using TPhrases = CPdfStringArray<char16_t>;

    CPdfDocumentInfo(CPdfDocument& owner, CPdfCatalog& catalog);

    // The getters answer NotFound for a property that is absent.

    /// The text in exactly that language, which is empty when there is none; without a language, the first text.
    TPdfError GetTitle(std::optional<std::string_view> language, CPdfStringBuffer& title);
    TPdfError GetSubject(std::optional<std::string_view> language, CPdfStringBuffer& subject);

    /// A property that is one text gives one phrase.
    TPdfError GetAuthor(TPhrases& authors);
    TPdfError GetKeywords(TPhrases& keywords);
    TPdfError GetCreator(CPdfStringBuffer& creator);
    TPdfError GetProducer(CPdfStringBuffer& producer);

    /// The packet's text, normally an ISO 8601 date.
    TPdfError GetCreationDate(CPdfStringBuffer& date);
    TPdfError GetModificationDate(CPdfStringBuffer& date);

    /// The packet as it would be written now.
    TPdfError GetMetadataPacket(CPdfAsciiStringBuffer& packet);

    /// These two replace the texts of all languages.
    TPdfError SetTitle(std::u16string_view title);
    TPdfError SetSubject(std::u16string_view subject);

    /// One text is split into phrases.
    TPdfError SetAuthors(const TPhrases& authors);
    TPdfError SetAuthors(std::u16string_view text);
    TPdfError SetKeywords(const TPhrases& keywords);
    TPdfError SetKeywords(std::u16string_view text);
    TPdfError SetCreator(std::u16string_view creator);
    TPdfError SetProducer(std::u16string_view producer);
    TPdfError SetCreationDate(const CPdfDateTime& date);
    TPdfError SetModificationDate(const CPdfDateTime& date);

    /// Removing what is absent succeeds, and is no change.
    TPdfError ResetTitle();
    TPdfError ResetSubject();
    TPdfError ResetAuthors();
    TPdfError ResetKeywords();
    TPdfError ResetProducer();

    /// Appends the phrases of a text. They are separated by ";" or ",", and may stand in double quotes, inside which
    /// a backslash takes the next character literally. From a quote that is never closed on, the text is one phrase.
    static TPdfError ParsePhrases(std::u16string_view text, TPhrases& phrases);

    /// Appends the text that ParsePhrases splits into these phrases, trimmed and without the empty ones.
    static TPdfError SerializePhrases(const TPhrases& phrases, CPdfStringBuffer& text);

    std::string_view PrivateDataName() const override { return "__DocumentInfo"; }
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    /// The objects keep their numbers, and are written whole each time.
    bool CanWriteAgain() const override { return true; }
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;
    TPdfError NotifyStateChanged(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection) override;

private:
    /// How a property holds its value.
    enum class TForm { Text, Date, Alternatives, Sequence, Bag };
    struct TMapping;

    ~CPdfDocumentInfo() override;

    template <typename Operation>
    TPdfError Read(Operation operation);
    /// Runs an edit of the user's, which the document may refuse; Write runs one that the document makes itself.
    template <typename Operation>
    TPdfError Change(Operation operation);
    template <typename Operation>
    TPdfError Write(Operation operation);
    TPdfError GetText(TPdfXmpName name, CPdfStringBuffer& text);
    // The getters' reads, made once the packet is loaded.
    TPdfError ReadLanguageText(TPdfXmpName name, TPdfXmpForms forms, std::optional<std::string_view> language,
                               CPdfStringBuffer& text) const;
    TPdfError ReadAuthors(TPhrases& authors) const;
    TPdfError ReadKeywords(TPhrases& keywords) const;
    TPdfError RemoveProperty(TPdfXmpName name, std::string_view infoKey);
    /// Replaces the Info entry, when there is one, so that readers of the dictionary see what the packet says.
    template <typename Value>
    TPdfError KeepInfoInStep(std::string_view infoKey, const Value& value);

    TPdfError Synchronize();
    TPdfError LoadMetadata(CPdfDocumentBase& document);
    /// Whether each getter can read the packet: one that cannot is set aside as well.
    TPdfError IsReadable(bool& readable) const;
    /// Reads an empty packet in place of the stored one, which a save then keeps as it is stored. `why` completes
    /// "the packet ..." for the trace.
    TPdfError SetPacketAside(std::string_view why);
    TPdfError MergeInfo(CPdfDictionary& info, CPdfResolver& resolver);
    TPdfError MergeEntry(const TMapping& mapping, std::u16string_view text, const CPdfDateTime& date, bool infoWins);
    TPdfError IsInfoNewer(const CPdfDateTime& infoDate, bool& isNewer) const;

    TPdfError StoreDate(TPdfXmpName name, const CPdfDateTime& date);
    TPdfError StoreAlternatives(TPdfXmpName name, std::u16string_view text);
    TPdfError StoreList(TPdfXmpName name, TForm form, const TPhrases& phrases);
    TPdfError CreateRdfElement(std::string_view localName, CPdfXmpElementPtr& element) const;
    TPdfError CreateLangAlt(std::u16string_view text, CPdfXmpElementPtr& container) const;
    TPdfError AppendListItem(CPdfXmpElement& container, std::u16string_view text) const;

    TPdfError WriteInfo(CPdfDocumentBase& document);
    TPdfError WriteSharedInfo(CPdfDocumentBase& document);
    TPdfError WriteMetadata(CPdfDocumentBase& document);

    CPdfDocument& m_owner;
    const CPdfAutoReleasePtr<CPdfCatalog> m_catalog;
    CPdfObjectIdentifier m_infoId;
    CPdfObjectIdentifier m_metadataId;
    bool m_sharesObject = false;  ///< The Info dictionary is also the catalog or the form's dictionary.

    /// The Info dictionary as it will be written. Null until it and the packet have been synchronised.
    CPdfDictionaryPtr m_infoDictionary;
    CPdfXmpElementPtr m_packet;
    CPdfXmpElement* m_rdfRoot = nullptr;
    /// The stored packet could not be read: the document reads an empty one, and a save leaves the stream alone
    /// until the user changes a property.
    bool m_packetSetAside = false;
};
