#pragma once

#include "core/parsing/object_loader.h"

#include <optional>

/// Reads "n g obj", a value and "endobj" from the tokenizer, and holds the value: what the document's LoadObject
/// fills. Of a stream it reads only the dictionary; core/streams/stream.h reads the data. One thread uses it at a time.
class CPdfIndirectObject : public CPdfParser::IDataHandler, private CPdfObjectLoader::IDelegate {
public:
    /// AsStored leaves strings and stream data undecrypted.
    enum class TEncryption { Decrypted, AsStored };

    /// Without a document nothing is decrypted and no reference is followed.
    explicit CPdfIndirectObject(CPdfDocumentBase* document, TEncryption encryption = TEncryption::Decrypted);
    CPdfIndirectObject(const CPdfIndirectObject&) = delete;
    CPdfIndirectObject& operator=(const CPdfIndirectObject&) = delete;
    virtual ~CPdfIndirectObject();

    CPdfDocumentBase* Document() const { return m_document; }
    TEncryption Encryption() const { return m_encryption; }

    /// As written in the file.
    CPdfObjectIdentifier Id() const { return m_id; }

    /// Lent until the next Reset; null for the PDF null. Dictionary is also null for a value of another kind.
    CPdfObject* Object() const { return m_object; }
    CPdfDictionary* Dictionary() const { return m_object ? m_object->Dictionary() : nullptr; }
    CPdfObjectPtr DetachObject() { return std::move(m_object); }

    /// Whether the keyword "obj", and the keyword "stream", have been read.
    bool HasStarted() const { return m_state >= TState::Value; }
    bool IsStream() const { return m_isStream; }

    /// Drops the value and expects another object. The settings below stay, so whoever loads sets them each time.
    virtual void Reset();

    /// The strings of an object stream's member are not decrypted: the stream as a whole was.
    void SetInObjectStream(bool isInObjectStream) { m_isInObjectStream = isInObjectStream; }
    bool IsInObjectStream() const { return m_isInObjectStream; }

    /// A length of the stream data that replaces the dictionary's Length.
    void SetPresetLength(std::optional<uint64_t> length) { m_presetLength = length; }
    std::optional<uint64_t> PresetLength() const { return m_presetLength; }

    /// What is told of each reference to a number from `endOfNumbers` on; see IPdfNumbersPastTheFile. The document
    /// sets both for each object that it reads from its file, and clears them for others, unless the handler reads
    /// every reference as it stands, to survey what the file refers to.
    void SetNumbersPastTheFile(IPdfNumbersPastTheFile* watch, uint32_t endOfNumbers)
    {
        m_numbersPastTheFile = m_readsEveryReference ? nullptr : watch;
        m_endOfNumbers = endOfNumbers;
    }
    void ReadEveryReference() { m_readsEveryReference = true; }

    /// Whether a stream's data went unread because its length is not known; a preset length lets it be read.
    bool LacksLength() const { return m_lacksLength; }

    void OnKeyword(CPdfParser& parser, std::string_view keyword) override;
    void OnName(CPdfParser& parser, std::string_view name) override;
    void OnInteger(CPdfParser& parser, int32_t value) override;
    void OnLongInteger(CPdfParser& parser, int64_t value) override;
    void OnReal(CPdfParser& parser, double value) override;
    void OnBoolean(CPdfParser& parser, bool value) override;
    void OnNull(CPdfParser& parser) override;
    void OnString(CPdfParser& parser, std::string_view bytes) override;
    void OnArrayOpen(CPdfParser& parser) override;
    void OnDictionaryOpen(CPdfParser& parser) override;
    void OnEnd(CPdfParser& parser) override;

protected:
    /// What is expected next.
    enum class TState { Number, Generation, Obj, Value, StreamOrEnd, StreamData, EndStream, EndObj, Complete };

    TState State() const { return m_state; }
    void SetState(TState state) { m_state = state; }
    void SetLacksLength() { m_lacksLength = true; }

    /// Called at the keyword "stream", with the dictionary loaded. Stops the parser without an error.
    virtual void OnStreamBegin(CPdfParser& parser);

    /// Marks the object complete, and stops the parser without an error.
    void EndObject(CPdfParser& parser);

    /// Whether the object may have a value of this type; none stands for the PDF null.
    virtual bool Accepts(std::optional<CPdfObject::TType>) const { return true; }

    /// The loader of an array or dictionary value; null when memory runs out.
    virtual std::unique_ptr<CPdfObjectLoader> CreateArrayLoader(const TPdfLoaderContext& context) const;
    virtual std::unique_ptr<CPdfObjectLoader> CreateDictionaryLoader(const TPdfLoaderContext& context) const;

private:
    bool BeginValue(CPdfParser& parser, std::optional<CPdfObject::TType> type);
    void SetSimpleValue(CPdfParser& parser, CPdfObjectPtr created);
    TPdfLoaderContext LoaderContext() const;
    void OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser) override;

    CPdfDocumentBase* m_document;
    TEncryption m_encryption;
    TState m_state = TState::Number;
    CPdfObjectIdentifier m_id;
    bool m_isStream = false;
    bool m_isInObjectStream = false;
    bool m_lacksLength = false;
    bool m_readsEveryReference = false;
    IPdfNumbersPastTheFile* m_numbersPastTheFile = nullptr;
    uint32_t m_endOfNumbers = UINT32_MAX;
    std::optional<uint64_t> m_presetLength;
    CPdfObjectPtr m_object;
    std::unique_ptr<CPdfObjectLoader> m_loader;
};
