/*
 * Gives access to the embedded files in a document's name dictionary and passes on the engine's
 * change notifications as events. Reads load the stored object and wrap it as a FileSpecification;
 * writes store a reference to the specification's own object under the key. The observer is
 * registered on construction and must be taken off before the engine dictionary is released, which
 * Dispose does. Edits go to the engine's dictionary, and CommitModifications is a separate step.
 */
#include "pdf/name_dictionary.h"

#include "annotations/attachment_removal.h"
#include "api/bridge.h"
#include "document/document.h"
#include "navigation/file_specification.h"
#include "navigation/name_dictionary.h"
#include "pdf/document.h"

/// Turns the engine's notifications into the events of a name dictionary, which it does not keep alive.
class CPdfNameDictionaryObserver final : public CPdfNameDictionary::IObserver {
public:
    explicit CPdfNameDictionaryObserver(std::weak_ptr<PDF::NameDictionary> names) : m_names(std::move(names)) {}

    void OnItemInserted(std::string_view category, std::u16string_view name) override
    {
        Raise(&PDF::NameDictionary::ItemInserted, category, name);
    }

    void OnItemRemoved(std::string_view category, std::u16string_view name) override
    {
        Raise(&PDF::NameDictionary::ItemRemoved, category, name);
    }

    void OnItemModified(std::string_view category, std::u16string_view name) override
    {
        Raise(&PDF::NameDictionary::ItemModified, category, name);
    }

private:
    using TEvent = PDF::Signal<PDF::NameDictionary, PDF::NameDictionaryEventArgs> PDF::NameDictionary::*;

    void Raise(TEvent event, std::string_view category, std::u16string_view name) const
    {
        // The engine is the caller here, so an exception from a handler is stopped instead of
        // unwinding through it. The category and name are views, so the event gets its own copies.
        PdfIgnore(PDF::Guarded([&] { Notify(m_names, event, {PDF::FromUtf8(category), std::u16string(name)}); }));
    }

    std::weak_ptr<PDF::NameDictionary> m_names;
};

namespace PDF {

namespace {

constexpr std::string_view kEmbeddedFiles = "EmbeddedFiles";

CPdfFileSpecificationPtr LoadSpecification(CPdfDocument& document, const CPdfObject& value)
{
    CPdfFileSpecificationPtr specification;
    Check(CPdfFileSpecification::Load(document, value, specification));
    return specification;
}

std::shared_ptr<FileSpecification> WrapEntry(CPdfDocument& document, const CPdfObject& value)
{
    return FileSpecification::Create(&document, LoadSpecification(document, value));
}

// The entry holds only a reference, so the specification must already have an object id; a null id
// is refused. A reference that could not be created counts as lack of memory.
void StoreReference(CPdfNameDictionary& names, std::u16string_view key, const CPdfFileSpecification& specification)
{
    if (specification.Id().IsNull())
        throw Error(ErrorCode::InvalidArgument);
    const auto reference = CPdfSimpleObject::Create(specification.Id());
    Check(reference ? names.SetItem(kEmbeddedFiles, key, *reference) : TPdfError::NoMemory);
}

}  // namespace

// The shared_ptr given to the observer shares the document's ownership but points at this object,
// so the observer's weak pointer expires together with the document. The document must already be
// owned by a shared_ptr, or shared_from_this throws.
NameDictionary::NameDictionary(Document& document)
    : mDocument(document),
      m_pObserver(std::make_unique<CPdfNameDictionaryObserver>(
          std::shared_ptr<NameDictionary>(document.shared_from_this(), this)))
{
    CPdfAutoReleasePtr<CPdfNameDictionary> names;
    Check(document.PdfDocument().GetNameDictionary(names));
    m_pNameDictionary = Hold(*names);
    Check(names->AddObserver(*m_pObserver));
}

NameDictionary::~NameDictionary()
{
    Dispose();
}

// The observer is removed while the dictionary is still held. The null test makes a repeated call
// do nothing, so the destructor can follow an explicit Dispose.
void NameDictionary::Dispose() noexcept
{
    if (m_pNameDictionary)
        m_pNameDictionary->RemoveObserver(*m_pObserver);
    m_pNameDictionary.reset();
}

// A missing category gives nullopt, whereas one that exists without entries gives an empty
// collection. One entry that fails to load makes the whole call throw.
std::optional<NameDictionary::Files> NameDictionary::GetEmbeddedFiles() const
{
    CPdfNameDictionary::TItems items;
    const TPdfError result = Alive(m_pNameDictionary).LoadItems(kEmbeddedFiles, items);
    if (result == TPdfError::NotFound)
        return std::nullopt;
    Check(result);
    Files files;
    for (const auto& [key, value] : items)
        files.emplace(key.View(), WrapEntry(mDocument.PdfDocument(), *value));
    return files;
}

std::shared_ptr<FileSpecification> NameDictionary::GetEmbeddedFile(std::u16string_view key) const
{
    CPdfObjectPtr value;
    Check(AllowMissing(Alive(m_pNameDictionary).LoadItem(kEmbeddedFiles, key, value)));
    return value ? WrapEntry(mDocument.PdfDocument(), *value) : nullptr;
}

void NameDictionary::SetEmbeddedFile(std::u16string_view key, const std::shared_ptr<FileSpecification>& fs)
{
    StoreReference(Alive(m_pNameDictionary), key, Required(fs).PdfFileSpecification());
}

// Unlike GetEmbeddedFile, this throws when the key is missing. The changed specification is
// written to the document first and its reference stored last, so that the entry gets the id which
// the specification has after writing.
void NameDictionary::SetEmbeddedFileDescription(std::u16string_view key, std::u16string_view description)
{
    CPdfObjectPtr value;
    Check(Alive(m_pNameDictionary).LoadItem(kEmbeddedFiles, key, value));
    const CPdfFileSpecificationPtr specification = LoadSpecification(mDocument.PdfDocument(), *value);
    Check(specification->SetDescription(description));
    Check(specification->Serialize(mDocument.PdfDocument()));
    StoreReference(*m_pNameDictionary, key, *specification);
}

void NameDictionary::RemoveEmbeddedFile(std::u16string_view key)
{
    // The removal works on the document, so this call is only there to throw if the dictionary has
    // already been disposed.
    Alive(m_pNameDictionary);
    Check(PdfRemoveAttachment(mDocument.PdfDocument(), key));
}

void NameDictionary::CommitModifications()
{
    Check(Alive(m_pNameDictionary).CommitModifications());
}

}  // namespace PDF
