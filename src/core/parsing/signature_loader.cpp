/*
 * Keeps the strings of signatures that an encrypted document stores in the clear and has the
 * others decrypted. Which strings are clear follows from the key under which a container stands: a
 * loader looks at its current key when it creates a child loader, and passes the flags to that
 * child's constructor. A separate walk does the same for values already loaded as stored. The last
 * loader asks the file for its position during the callbacks, to learn where two values begin and
 * end.
 */
#include "core/parsing/signature_loader.h"

#include "core/files/file.h"

bool PdfIsSignature(const CPdfDictionary& dictionary)
{
    // Type is optional in a signature, but nothing else has a ByteRange.
    const CPdfName type = dictionary.GetValueOr("Type", CPdfName());
    return type == "Sig" || type == "DocTimeStamp" || (type.empty() && dictionary.Find("ByteRange"));
}

bool PdfIsSignatureContents(const CPdfDictionary& dictionary, std::string_view key)
{
    return key == "Contents" && PdfIsSignature(dictionary);
}

TPdfError PdfDecryptStringsBesideSignatureValues(CPdfObject* value, const TPdfLoaderContext& context)
{
    if (!value)
        return TPdfError::None;
    if (const CPdfArray* array = value->Array()) {
        for (CPdfObject* element : *array)
            PDF_TRY(PdfDecryptStringsBesideSignatureValues(element, context));
    } else if (const CPdfDictionary* dictionary = value->Dictionary()) {
        for (const auto& [key, entry] : *dictionary) {
            if (!PdfIsSignatureContents(*dictionary, key))
                PDF_TRY(PdfDecryptStringsBesideSignatureValues(entry, context));
        }
    } else {
        // Every value that is no container comes here, not strings alone. The first failure ends
        // the whole walk and leaves the rest unvisited.
        return context.DecryptStored(*value);
    }
    return TPdfError::None;
}

TPdfError CPdfSignatureDictionaryLoader::CreateString(std::string_view stored, CPdfObjectPtr& result) const
{
    // The flag covers one key only; the dictionary's other strings still go through the document's
    // context.
    const bool isClear = m_clear.digestValue && Key() == "DigestValue";
    return (isClear ? TPdfLoaderContext() : Context())
        .CreateString(stored, TPdfLoaderContext::TDamagedString::Fail, result);
}

bool CPdfSignatureDictionaryLoader::HoldsClearContents(const CPdfDictionary& dictionary) const
{
    // The place is enough here, even if the dictionary has neither Type nor ByteRange.
    return m_clear.contents || CPdfDictionaryLoader::HoldsClearContents(dictionary);
}

CPdfContainerLoader::TChild CPdfSignatureDictionaryLoader::CreateArrayLoader(const TPdfLoaderContext& context) const
{
    return PdfMakeUnique<CPdfSignatureArrayLoader>(context, TPdfClearStrings{.digestValue = Key() == "Reference"});
}

CPdfContainerLoader::TChild
CPdfSignatureDictionaryLoader::CreateDictionaryLoader(const TPdfLoaderContext& context) const
{
    // Built afresh, so this dictionary's own flags go no deeper: under V the child gets contents
    // but not digestValue, under other keys neither.
    const TPdfClearStrings clear{.contents = Key() == "V" || Key() == "UR3"};
    return PdfMakeUnique<CPdfSignatureDictionaryLoader>(context, clear);
}

CPdfContainerLoader::TChild CPdfSignatureArrayLoader::CreateDictionaryLoader(const TPdfLoaderContext& context) const
{
    return PdfMakeUnique<CPdfSignatureDictionaryLoader>(context, m_clear);
}

std::unique_ptr<CPdfObjectLoader> CPdfSignatureIndirectObject::CreateArrayLoader(const TPdfLoaderContext& context) const
{
    return PdfMakeUnique<CPdfSignatureArrayLoader>(context, m_clear);
}

std::unique_ptr<CPdfObjectLoader>
CPdfSignatureIndirectObject::CreateDictionaryLoader(const TPdfLoaderContext& context) const
{
    return PdfMakeUnique<CPdfSignatureDictionaryLoader>(context, m_clear);
}

void CPdfSignatureDictionaryLoaderOffsets::OnName(CPdfParser& parser, std::string_view name)
{
    // The one space that the writer puts after a key has been read, so the string begins here.
    if (!AwaitsValue() && name == "Contents")
        parser.Check(m_file.Tell(m_contents.start));
    CPdfSignatureDictionaryLoader::OnName(parser, name);
}

void CPdfSignatureDictionaryLoaderOffsets::OnString(CPdfParser& parser, std::string_view bytes)
{
    // Called for each string, but it takes effect only for the first one after the Contents key.
    RecordEnd(parser, m_contents);
    CPdfSignatureDictionaryLoader::OnString(parser, bytes);
}

void CPdfSignatureDictionaryLoaderOffsets::OnArrayOpen(CPdfParser& parser)
{
    // The bracket has been read by now: if it lies at offset 100, Tell gives 101, and the
    // decrement restores 100.
    if (AwaitsValue() && Key() == "ByteRange" && parser.Check(m_file.Tell(m_byteRange.start)))
        --m_byteRange.start;
    CPdfSignatureDictionaryLoader::OnArrayOpen(parser);
}

void CPdfSignatureDictionaryLoaderOffsets::OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser)
{
    RecordEnd(parser, m_byteRange);
    CPdfSignatureDictionaryLoader::OnObjectLoaded(loader, parser);
}

void CPdfSignatureDictionaryLoaderOffsets::RecordEnd(CPdfParser& parser, TOffsets& offsets)
{
    // A zero start means that the value has not begun, and a nonzero end that it is already
    // recorded, so later strings or containers cannot move it.
    if (offsets.start != 0 && offsets.end == 0)
        parser.Check(m_file.Tell(offsets.end));
}
