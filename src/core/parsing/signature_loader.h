#pragma once

// In an encrypted document a signature's Contents, and the DigestValue of its references, are stored in the clear.
// Every dictionary loader keeps the Contents of a signature as it is; these also keep the strings that stand where a
// signature is expected, and decrypt all others.

#include "core/objects/indirect_object.h"

class CPdfFile;

/// Which strings of a dictionary, or of the dictionaries in an array, are in the clear. Further in, that holds for
/// the Contents of a dictionary under V or UR3, and for each DigestValue in an array under Reference.
struct TPdfClearStrings {
    bool contents = false;
    bool digestValue = false;
};

/// Whether the dictionary is that of a signature or a document time stamp.
bool PdfIsSignature(const CPdfDictionary& dictionary);

/// Whether `key` names a signature's value, the one string that an encrypted file keeps in clear.
bool PdfIsSignatureContents(const CPdfDictionary& dictionary, std::string_view key);

/// Decrypts the strings of a value that was loaded as stored, all but the Contents of the signatures in it, which
/// only show as such at the end of their dictionaries. A string that does not decrypt stays as stored.
TPdfError PdfDecryptStringsBesideSignatureValues(CPdfObject* value, const TPdfLoaderContext& context);

class CPdfSignatureDictionaryLoader : public CPdfDictionaryLoader {
public:
    CPdfSignatureDictionaryLoader(const TPdfLoaderContext& context, TPdfClearStrings clear)
        : CPdfDictionaryLoader(context), m_clear(clear)
    {}

private:
    TPdfError CreateString(std::string_view stored, CPdfObjectPtr& result) const override;
    bool HoldsClearContents(const CPdfDictionary& dictionary) const override;
    TChild CreateArrayLoader(const TPdfLoaderContext& context) const override;
    TChild CreateDictionaryLoader(const TPdfLoaderContext& context) const override;

    TPdfClearStrings m_clear;
};

class CPdfSignatureArrayLoader final : public CPdfArrayLoader {
public:
    CPdfSignatureArrayLoader(const TPdfLoaderContext& context, TPdfClearStrings clear)
        : CPdfArrayLoader(context), m_clear(clear)
    {}

private:
    TChild CreateDictionaryLoader(const TPdfLoaderContext& context) const override;

    TPdfClearStrings m_clear;
};

/// An indirect object that is, or may hold, a signature dictionary.
class CPdfSignatureIndirectObject final : public CPdfIndirectObject {
public:
    explicit CPdfSignatureIndirectObject(CPdfDocumentBase* document, TPdfClearStrings clear = {})
        : CPdfIndirectObject(document), m_clear(clear)
    {}

private:
    std::unique_ptr<CPdfObjectLoader> CreateArrayLoader(const TPdfLoaderContext& context) const override;
    std::unique_ptr<CPdfObjectLoader> CreateDictionaryLoader(const TPdfLoaderContext& context) const override;

    TPdfClearStrings m_clear;
};

/// Finds where the values of ByteRange and Contents lie in a signature dictionary that this library wrote, so that
/// they can be filled in. Run it with the file's ParseBytewise.
class CPdfSignatureDictionaryLoaderOffsets final : public CPdfSignatureDictionaryLoader {
public:
    /// From the opening bracket to just after the closing one; 0 until found.
    struct TOffsets {
        uint64_t start = 0;
        uint64_t end = 0;
    };

    explicit CPdfSignatureDictionaryLoaderOffsets(CPdfFile& file) : CPdfSignatureDictionaryLoader({}, {}), m_file(file)
    {}

    TOffsets ByteRangeOffsets() const { return m_byteRange; }
    TOffsets ContentsOffsets() const { return m_contents; }

    void OnName(CPdfParser& parser, std::string_view name) override;
    void OnString(CPdfParser& parser, std::string_view bytes) override;
    void OnArrayOpen(CPdfParser& parser) override;

private:
    void OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser) override;
    void RecordEnd(CPdfParser& parser, TOffsets& offsets);

    CPdfFile& m_file;
    TOffsets m_byteRange;
    TOffsets m_contents;
};
