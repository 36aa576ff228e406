#pragma once

// The files that a document names or carries. Document::EmbedFile and ExtractEmbeddedFile move their data.

#include "pdf/signal.h"

#include <optional>

class CPdfDocument;
class CPdfFileSpecification;
class CPdfNameDictionary;
class CPdfNameDictionaryObserver;

namespace PDF {

class Document;

/// Names a file, which may be embedded in the document. What the document does not state is absent.
class PDF_API FileSpecification : public Object {
public:
    void Dispose() noexcept { m_pFileSpecification.reset(); }

    /// The Unicode file name, or else the byte name read as text. It comes from the document and may hold any path:
    /// check it before making a file of it.
    std::optional<std::u16string> Name() const;
    std::optional<std::u16string> Description() const;

    /// "URL" when the name is an address.
    std::optional<std::u16string> FileSystem() const;
    bool IsEmbedded() const;

    /// What is said of an embedded file. The times are PDF dates, which Utils::TryParseTime reads.
    std::optional<std::int64_t> Size() const { return mSize; }
    std::optional<std::u16string> ModificationTime() const { return mModificationTime; }
    std::optional<std::u16string> CreationTime() const { return mCreationTime; }
    std::optional<std::u16string> MimeType() const { return mMimeType; }

    /// The library's side. Create answers an empty pointer for null, and throws when the stream cannot be loaded.
    static std::shared_ptr<FileSpecification> Create(CPdfDocument* document, CPdfFileSpecification* specification);
    explicit FileSpecification(CPdfFileSpecification& specification);
    CPdfFileSpecification& PdfFileSpecification() const;

private:
    void ReadStreamProperties(CPdfDocument& document);

    std::shared_ptr<CPdfFileSpecification> m_pFileSpecification;
    std::optional<std::int64_t> mSize;
    std::optional<std::u16string> mModificationTime;
    std::optional<std::u16string> mCreationTime;
    std::optional<std::u16string> mMimeType;
};

struct NameDictionaryEventArgs {
    std::u16string Category;  ///< Such as "EmbeddedFiles".
    std::u16string Name;      ///< The entry's key.
};

/// A document's attachments, by their keys. The getters see a change only after it has been committed or pushed.
class PDF_API NameDictionary : public Object {
public:
    using Files = std::map<std::u16string, std::shared_ptr<FileSpecification>>;

    ~NameDictionary();
    void Dispose() noexcept;

    /// Nothing when the document has no list of attachments.
    std::optional<Files> GetEmbeddedFiles() const;

    /// Empty for an unknown key.
    std::shared_ptr<FileSpecification> GetEmbeddedFile(std::u16string_view key) const;

    /// Adds or replaces the entry. `fs` must be an object of this document, as what EmbedFile answers is.
    /// Throws InvalidArgument for one that is no object of its own.
    void SetEmbeddedFile(std::u16string_view key, const std::shared_ptr<FileSpecification>& fs);

    /// Both throw NotFound for an unknown key. Removing a file lets every other holder of it go in the same step: the
    /// associated files of the document, its pages, annotations, structure elements and XObjects, file attachment
    /// annotations (which stay without a file) and the actions that open it (which keep its name). What another
    /// attachment carries stays.
    void SetEmbeddedFileDescription(std::u16string_view key, std::u16string_view description);
    void RemoveEmbeddedFile(std::u16string_view key);

    /// Pushes a state of the document when there are changes.
    void CommitModifications();

    /// Raised for every category by a push, an undo or a redo, on its thread. A handler's exception is dropped.
    Signal<NameDictionary, NameDictionaryEventArgs> ItemInserted;
    Signal<NameDictionary, NameDictionaryEventArgs> ItemRemoved;
    Signal<NameDictionary, NameDictionaryEventArgs> ItemModified;

    /// The library's side.
    explicit NameDictionary(Document& document);

private:
    Document& mDocument;
    std::unique_ptr<CPdfNameDictionaryObserver> m_pObserver;
    std::shared_ptr<CPdfNameDictionary> m_pNameDictionary;
};

}  // namespace PDF
