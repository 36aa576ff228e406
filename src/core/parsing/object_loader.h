#pragma once

// Loaders build direct objects from tokens. Make one the parser's handler and feed it from the opening bracket.
// A token that does not fit stops the parser with Unexpected.

#include "core/objects/object.h"
#include "core/parsing/parser.h"

/// Builds one object. When that is complete it tells its delegate, or stops the parser when it has none.
class CPdfObjectLoader : public CPdfParser::IDataHandler {
public:
    class IDelegate {
    public:
        /// Takes the object and makes itself the parser's handler again. It may destroy the loader.
        virtual void OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser) = 0;

    protected:
        ~IDelegate() = default;
    };

    CPdfObjectLoader(const CPdfObjectLoader&) = delete;
    CPdfObjectLoader& operator=(const CPdfObjectLoader&) = delete;
    virtual ~CPdfObjectLoader() = default;

    void SetDelegate(IDelegate* delegate) { m_delegate = delegate; }

    /// Hands over the finished object.
    virtual CPdfObjectPtr DetachObject() = 0;

    /// Makes this loader the parser's handler, working for `delegate`, and gives it the bracket that was just read.
    void TakeOverArray(CPdfParser& parser, IDelegate& delegate);
    void TakeOverDictionary(CPdfParser& parser, IDelegate& delegate);

protected:
    CPdfObjectLoader() = default;

    /// The loader may be gone when this returns.
    void Finish(CPdfParser& parser);

private:
    IDelegate* m_delegate = nullptr;
};

/// Watches the references of a file's objects to numbers past those that the file holds, which name nothing. Such a
/// number is remembered, so that no new object takes it and the reference goes on meaning nothing; one that a new
/// object took before the reference was read reads as null.
class IPdfNumbersPastTheFile {
public:
    /// Whether the reference stands, rather than reading as null.
    virtual bool KeepsReference(uint32_t number) = 0;

protected:
    ~IPdfNumbersPastTheFile() = default;
};

/// Where a value stands, which decides how its strings are decrypted.
struct TPdfLoaderContext {
    CPdfDocumentBase* document = nullptr;  ///< Null keeps strings as they are stored.
    CPdfObjectIdentifier id;               ///< Of the enclosing indirect object.
    int depth = 0;                         ///< How many containers are open around the value.

    /// Of a value that the document's file holds: the file's end of numbers, and what is told of each reference from
    /// there on. Null for other values, whose references all stand.
    IPdfNumbersPastTheFile* numbersPastTheFile = nullptr;
    uint32_t endOfNumbers = UINT32_MAX;

    enum class TDamagedString { Fail, KeepAsStored };

    /// A string object of the bytes, decrypted when the document is encrypted.
    TPdfError CreateString(std::string_view stored, TDamagedString damaged, CPdfObjectPtr& result) const;

    /// Decrypts in place a string that was loaded as stored; bytes that do not decrypt stay as they are. Anything
    /// but a string is left alone.
    TPdfError DecryptStored(CPdfObject& string) const;

private:
    /// Tells in `isDecrypted` whether `decrypted` holds the bytes decrypted: not where strings are stored in clear,
    /// nor for bytes that do not decrypt when `damaged` keeps them.
    TPdfError Decrypt(std::string_view stored, TDamagedString damaged, CPdfByteVector& decrypted,
                      bool& isDecrypted) const;
};

/// What the array and the dictionary loader share: simple values, and a child loader for each nested container.
class CPdfContainerLoader : public CPdfObjectLoader, private CPdfObjectLoader::IDelegate {
public:
    /// Deeper nesting is refused, because objects are copied, written and destroyed by recursion.
    static constexpr int kMaxDepth = 512;

    void OnKeyword(CPdfParser& parser, std::string_view keyword) override;
    void OnInteger(CPdfParser& parser, int32_t value) final { OnAnyInteger(parser, value); }
    void OnLongInteger(CPdfParser& parser, int64_t value) final { OnAnyInteger(parser, value); }
    void OnReal(CPdfParser& parser, double value) override;
    void OnBoolean(CPdfParser& parser, bool value) override;
    void OnNull(CPdfParser& parser) override;

protected:
    using TChild = std::unique_ptr<CPdfObjectLoader>;

    explicit CPdfContainerLoader(const TPdfLoaderContext& context) : m_context(context) {}

    const TPdfLoaderContext& Context() const { return m_context; }

    /// The loaders of nested containers; null when memory runs out.
    virtual TChild CreateArrayLoader(const TPdfLoaderContext& context) const;
    virtual TChild CreateDictionaryLoader(const TPdfLoaderContext& context) const;

    /// Takes the next value, which is null for the PDF null.
    virtual TPdfError Store(CPdfObjectPtr value) = 0;
    void StoreNew(CPdfParser& parser, CPdfObjectPtr created);

    void BeginNested(CPdfParser& parser, CPdfObject::TType type);
    void OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser) override;

    /// An integer of any size, which may begin a reference.
    virtual void OnAnyInteger(CPdfParser& parser, int64_t value) = 0;

    /// Integers are held back until it is known whether they begin a reference.
    int64_t m_integers[2] = {};
    int m_integerCount = 0;

private:
    TPdfLoaderContext m_context;
    TChild m_child;
};

class CPdfArrayLoader : public CPdfContainerLoader {
public:
    explicit CPdfArrayLoader(const TPdfLoaderContext& context = {}) : CPdfContainerLoader(context) {}

    CPdfObjectPtr DetachObject() override { return std::move(m_array); }

    void OnName(CPdfParser& parser, std::string_view name) override;
    void OnString(CPdfParser& parser, std::string_view bytes) override;
    void OnArrayOpen(CPdfParser& parser) override;
    void OnArrayClose(CPdfParser& parser) override;
    void OnDictionaryOpen(CPdfParser& parser) override;

private:
    void OnAnyInteger(CPdfParser& parser, int64_t value) override;
    TPdfError Store(CPdfObjectPtr value) override;
    TPdfError FlushIntegers(int keptCount);

    CPdfArrayPtr m_array;
};

/// A key whose value is null makes no entry; of equal keys the last counts. A signature's Contents stays as stored.
class CPdfDictionaryLoader : public CPdfContainerLoader {
public:
    explicit CPdfDictionaryLoader(const TPdfLoaderContext& context = {}) : CPdfContainerLoader(context) {}

    CPdfObjectPtr DetachObject() override { return DetachDictionary(); }
    CPdfDictionaryPtr DetachDictionary() { return std::move(m_dictionary); }

    void OnName(CPdfParser& parser, std::string_view name) override;
    void OnString(CPdfParser& parser, std::string_view bytes) override;
    void OnArrayOpen(CPdfParser& parser) override;
    void OnDictionaryOpen(CPdfParser& parser) override;
    void OnDictionaryClose(CPdfParser& parser) override;

protected:
    /// Whether a key has been read and nothing of its value.
    bool AwaitsValue() const { return m_hasKey && m_integerCount == 0; }
    std::string_view Key() const { return m_key; }

    virtual TPdfError CreateString(std::string_view stored, CPdfObjectPtr& result) const;

    /// Whether the dictionary's Contents stays as stored: that of a signature, which is never encrypted.
    virtual bool HoldsClearContents(const CPdfDictionary& dictionary) const;

private:
    void OnAnyInteger(CPdfParser& parser, int64_t value) override;
    TPdfError Store(CPdfObjectPtr value) override;
    TPdfError EndEntry();
    TPdfError DecryptContents();

    CPdfVector<CPdfDictionary::TEntry> m_entries;
    CPdfAsciiStringBuffer m_key;
    bool m_isOpen = false;
    bool m_hasKey = false;
    bool m_hasStoredContents = false;  ///< A Contents string was kept as stored, to be decrypted at the end.
    CPdfDictionaryPtr m_dictionary;
};
