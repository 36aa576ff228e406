/*
 * Wraps the engine's arrays and dictionaries for applications and writes them into a document as
 * objects with an id. A caller fills a Dictionary or an Array, then hands the dictionary to
 * Update::Add or Update::Set, alone or with stream data. Failures while writing go through Check,
 * whereas the getters turn a failed lookup into an empty optional, null or false. Keys and names
 * arrive as UTF-16 and reach the engine as UTF-8.
 */
#include "pdf/objects.h"

#include "api/bridge.h"
#include "api/streams.h"
#include "document/document.h"
#include "pdf/document.h"

namespace PDF {

namespace {

/// A wrapper around a copy of the entry, or none.
template <typename Wrapper, typename Engine>
std::shared_ptr<Wrapper> CopyOfEntry(const CPdfDictionary& dictionary, std::u16string_view key)
{
    // Borrowed from the dictionary. The wrapper is made over a clone, so editing it leaves the
    // dictionary as it was until the result is stored again with SetValue.
    const Engine* value = nullptr;
    // A lookup that fails gives null, while a clone that fails is reported through Check.
    if (Failed(dictionary.GetValueEx(ToUtf8(key), value)))
        return nullptr;
    CPdfAutoReleasePtr<Engine> copy;
    Check(value->Clone(copy));
    // The wrapper takes its own hold on the clone before the local pointer lets go of it.
    return std::make_shared<Wrapper>(*copy);
}

/// An application cannot put a dictionary into an array, so only dictionaries need searching.
bool Contains(const CPdfDictionary* outer, const CPdfDictionary& inner)
{
    const auto leadsThere = [&](const auto& entry) {
        return entry.value && Contains(entry.value->Dictionary(), inner);
    };
    // A null outer gives false, which ends the search at entries whose Dictionary() is null.
    // Dictionaries are compared by address, not by content, so an equal copy does not count as the
    // same one.
    return outer && (outer == &inner || std::ranges::any_of(*outer, leadsThere));
}

// Runs while the arguments of the engine call are evaluated, so empty data throws before any
// object is added or replaced.
TPdfBytes NotEmpty(TPdfBytes data)
{
    if (data.empty())
        throw std::out_of_range("no stream data");
    return data;
}

}  // namespace

// Makes a fresh engine array and delegates, so that both constructors take hold of their array in
// the same way.
Array::Array() : Array(*MakeOrThrow<CPdfArray>()) {}

Array::Array(CPdfArray& array) : m_pArray(Hold(array)) {}

CPdfArray& Array::PdfArray() const
{
    return Alive(m_pArray);
}

std::int32_t Array::Size() const
{
    return std::int32_t(PdfArray().Size());
}

std::optional<double> Array::GetNumber(std::int32_t pos) const
{
    double number = 0;
    // A position that cannot be read as a number gives an empty optional, so a returned 0 is a 0
    // that stands in the array.
    return Succeeded(PdfArray().GetValueEx(pos, number)) ? std::optional(number) : std::nullopt;
}

std::optional<ObjectId> Array::GetObjectId(std::int32_t pos) const
{
    CPdfObjectIdentifier id;
    return Succeeded(PdfArray().GetValueEx(pos, id)) ? std::optional(FromEngine(id)) : std::nullopt;
}

void Array::Append(std::span<const std::uint8_t> data)
{
    // The argument's type decides what kind of value is stored: a byte string here, a name in
    // AppendName.
    Check(PdfArray().AddValueEx(CPdfByteString(AsText(data))));
}

void Array::Append(ObjectId id)
{
    Check(PdfArray().AddValueEx(ToEngine(id)));
}

void Array::Append(std::int32_t value)
{
    Check(PdfArray().AddValueEx(value));
}

void Array::Append(double value)
{
    Check(PdfArray().AddValueEx(value));
}

void Array::AppendName(std::u16string_view value)
{
    Check(PdfArray().AddValueEx(CPdfName(ToUtf8(value))));
}

Dictionary::Dictionary() : Dictionary(*MakeOrThrow<CPdfDictionary>()) {}

Dictionary::Dictionary(CPdfDictionary& dictionary) : m_pDictionary(Hold(dictionary)) {}

CPdfDictionary& Dictionary::PdfDictionary() const
{
    return Alive(m_pDictionary);
}

std::int32_t Dictionary::Size() const
{
    return std::int32_t(PdfDictionary().Size());
}

bool Dictionary::GetValue(std::u16string_view key, std::int32_t& res) const
{
    // Cleared first, so that res has a defined value even when the lookup fails and the result is
    // false.
    res = 0;
    return Succeeded(PdfDictionary().GetValueEx(ToUtf8(key), res));
}

std::optional<std::u16string> Dictionary::GetNameValue(std::u16string_view key) const
{
    CPdfName name;
    return Succeeded(PdfDictionary().GetValueEx(ToUtf8(key), name)) ? std::optional(FromUtf8(name)) : std::nullopt;
}

std::shared_ptr<Dictionary> Dictionary::GetDictionaryValue(std::u16string_view key) const
{
    return CopyOfEntry<Dictionary, CPdfDictionary>(PdfDictionary(), key);
}

std::shared_ptr<Array> Dictionary::GetArrayValue(std::u16string_view key) const
{
    return CopyOfEntry<Array, CPdfArray>(PdfDictionary(), key);
}

void Dictionary::SetNameValue(std::u16string_view key, std::u16string_view value)
{
    Check(PdfDictionary().SetValueEx(ToUtf8(key), CPdfName(ToUtf8(value))));
}

void Dictionary::SetStringValue(std::u16string_view key, std::u16string_view value)
{
    // Only the key is converted to UTF-8. The value is passed on in UTF-16, unlike in
    // SetNameValue.
    Check(PdfDictionary().SetValueEx(ToUtf8(key), value));
}

void Dictionary::SetValue(std::u16string_view key, ObjectId id)
{
    Check(PdfDictionary().SetValueEx(ToUtf8(key), ToEngine(id)));
}

void Dictionary::SetValue(std::u16string_view key, std::int32_t value)
{
    Check(PdfDictionary().SetValueEx(ToUtf8(key), value));
}

void Dictionary::SetValue(std::u16string_view key, double value)
{
    Check(PdfDictionary().SetValueEx(ToUtf8(key), value));
}

void Dictionary::SetValue(std::u16string_view key, const std::shared_ptr<Dictionary>& value)
{
    // Refuses a cycle before anything is stored. If A already holds B, then B.SetValue(key, A)
    // searches A, finds B and throws InvalidArgument. Storing a dictionary in itself fails at the
    // first comparison. Required also runs here, ahead of the plain use of value below.
    if (Contains(&Required(value).PdfDictionary(), PdfDictionary()))
        throw Error(ErrorCode::InvalidArgument);
    Check(PdfDictionary().SetValueEx(ToUtf8(key), &value->PdfDictionary()));
}

void Dictionary::SetValue(std::u16string_view key, const std::shared_ptr<Array>& value)
{
    Check(PdfDictionary().SetValueEx(ToUtf8(key), &Required(value).PdfArray()));
}

// Shares ownership of the document, which therefore lives at least as long as this object.
Update::Update(const std::shared_ptr<Document>& document) : mDocument(Required(document).shared_from_this()) {}

ObjectId Update::Add(const std::shared_ptr<Dictionary>& dictionary)
{
    CPdfObjectIdentifier id;
    Check(mDocument->PdfDocument().AddObject(Required(dictionary).PdfDictionary(), id));
    return FromEngine(id);
}

ObjectId Update::Add(const std::shared_ptr<Dictionary>& dictionary, std::span<const std::uint8_t> data, bool deflate)
{
    CPdfObjectIdentifier id;
    Check(mDocument->PdfDocument().AddObject(Required(dictionary).PdfDictionary(), NotEmpty(data), id,
                                             {.compress = deflate}));
    return FromEngine(id);
}

ObjectId Update::Add(const std::shared_ptr<Dictionary>& dictionary, std::istream& data, bool deflate)
{
    // Adapts the standard stream to the engine's interface. It exists only until this method
    // returns.
    CPdfInputStream input(data);
    CPdfObjectIdentifier id;
    Check(mDocument->PdfDocument().AddObject(Required(dictionary).PdfDictionary(), input, id, {.compress = deflate}));
    return FromEngine(id);
}

ObjectId Update::Set(ObjectId id, const std::shared_ptr<Dictionary>& dictionary)
{
    Check(mDocument->PdfDocument().SetObject(ToEngine(id), Required(dictionary).PdfDictionary()));
    // The object keeps its id, so the result is the id that was passed in.
    return id;
}

ObjectId Update::Set(ObjectId id, const std::shared_ptr<Dictionary>& dictionary, std::span<const std::uint8_t> data,
                     bool deflate)
{
    Check(mDocument->PdfDocument().SetObject(ToEngine(id), Required(dictionary).PdfDictionary(), NotEmpty(data),
                                             {.compress = deflate}));
    return id;
}

ObjectId Update::Set(ObjectId id, const std::shared_ptr<Dictionary>& dictionary, std::istream& data, bool deflate)
{
    CPdfInputStream input(data);
    Check(mDocument->PdfDocument().SetObject(ToEngine(id), Required(dictionary).PdfDictionary(), input,
                                             {.compress = deflate}));
    return id;
}

void Update::Remove(ObjectId id)
{
    Check(mDocument->PdfDocument().RemoveObject(ToEngine(id)));
}

}  // namespace PDF
