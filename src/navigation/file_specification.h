#pragma once

#include "core/objects/object.h"

#include <optional>

class CPdfFileSpecification;
class IPdfCancellationSignal;
class IPdfInputStream;
class IPdfProgressListener;

using CPdfFileSpecificationPtr = CPdfAutoReleasePtr<CPdfFileSpecification>;

/// Names a file or a URL, and may carry the file as a stream of the document. One thread changes it at a time.
class CPdfFileSpecification final : public CPdfRefObjectBase {
public:
    static constexpr std::string_view kUrlFileSystem = "URL";

    /// What is known of data to embed. What is empty or absent is not written.
    struct TFileProperties {
        std::u16string_view name;
        std::string_view mimeType;
        std::u16string_view description;
        std::optional<int32_t> size;
        const CPdfDateTime* creationDate = nullptr;
        const CPdfDateTime* modificationDate = nullptr;
    };

    /// Reads a string, a dictionary or a reference to one; InvalidArgument for anything else. An "EF" that has no
    /// stream for the name is NotFound.
    static TPdfError Load(CPdfDocumentBase& document, const CPdfObject& value, CPdfFileSpecificationPtr& result);

    /// One that is not written yet.
    static TPdfError CreateUrl(std::u16string_view url, CPdfFileSpecificationPtr& result);

    /// Copies the file into the document, and writes a specification named after the path's last part. Without a MIME
    /// type, only a PDF file is given one. Unsupported for 256 MiB or more, which is read no further than its
    /// first byte past the limit; the document stays as it was.
    static TPdfError EmbedFile(CPdfDocumentBase& document, std::u16string_view path, std::string_view mimeType,
                               std::u16string_view description, const IPdfCancellationSignal* signal,
                               IPdfProgressListener* progress, CPdfFileSpecificationPtr& result);
    static TPdfError EmbedFileFromStream(CPdfDocumentBase& document, const TFileProperties& properties,
                                         IPdfInputStream& data, CPdfFileSpecificationPtr& result,
                                         IPdfProgressListener* progress = nullptr);

    /// Null for one that was not loaded through a reference, until it is written.
    CPdfObjectIdentifier Id() const { return m_id; }

    /// Whether the identifiers it holds name objects of the document, or it holds none yet: only such a
    /// specification may be stored there.
    bool MayBeStoredIn(const CPdfDocumentBase& document) const { return !m_document || m_document == &document; }

    /// Null when the file is not embedded.
    CPdfObjectIdentifier EmbeddedFileStream() const { return m_stream; }

    /// Each is empty when absent. The byte name is not read from a dictionary that has a Unicode name.
    std::string_view FileSystem() const { return m_fileSystem; }
    std::string_view File() const { return m_file; }
    std::u16string_view UnicodeFile() const { return m_unicodeFile; }
    std::u16string_view Description() const { return m_description; }

    /// The name to show: the Unicode name, or else the byte name read as text.
    std::u16string_view Name() const { return m_unicodeFile.IsEmpty() ? m_fileAsText.View() : UnicodeFile(); }

    TPdfError SetDescription(std::u16string_view description);

    /// Writes a new object, or the changes into the one it has, whose other entries stay. Unexpected when that object
    /// is no dictionary.
    TPdfError Serialize(CPdfDocumentBase& document);

private:
    TPdfError ReadObject(CPdfDocumentBase& document, const CPdfObject& value);
    TPdfError ReadNames(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError SetFile(std::string_view file);
    TPdfError ReadEmbeddedFile(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError WriteDictionary(CPdfDictionary& dictionary) const;

    const CPdfDocumentBase* m_document = nullptr;  ///< Where it was read or written; only compared.
    CPdfObjectIdentifier m_id;
    CPdfAsciiStringBuffer m_fileSystem;
    CPdfAsciiStringBuffer m_file;
    CPdfStringBuffer m_unicodeFile;
    CPdfStringBuffer m_fileAsText;
    CPdfStringBuffer m_description;
    CPdfObjectIdentifier m_stream;
    bool m_isModified = false;
};
