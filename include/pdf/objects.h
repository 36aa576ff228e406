#pragma once

// Low-level access: PDF dictionaries and arrays, and the indirect objects of a document. Keys and names are UTF-8 in
// the file. The getters follow no references, and answer nothing for a value that is absent or of another kind.

#include "pdf/values.h"

#include <iosfwd>
#include <span>

class CPdfArray;
class CPdfDictionary;

namespace PDF {

class Document;

class PDF_API Array : public Object {
public:
    Array();
    void Dispose() noexcept { m_pArray.reset(); }

    std::int32_t Size() const;
    std::optional<double> GetNumber(std::int32_t pos) const;
    std::optional<ObjectId> GetObjectId(std::int32_t pos) const;

    /// Each appends one element: a string of these bytes, a reference, a number, a name.
    void Append(std::span<const std::uint8_t> data);
    void Append(ObjectId id);
    void Append(std::int32_t value);
    void Append(double value);
    void AppendName(std::u16string_view value);

    /// The library's side.
    explicit Array(CPdfArray& array);
    CPdfArray& PdfArray() const;

private:
    std::shared_ptr<CPdfArray> m_pArray;
};

class PDF_API Dictionary : public Object {
public:
    Dictionary();
    void Dispose() noexcept { m_pDictionary.reset(); }

    std::int32_t Size() const;

    /// Whether the key has an integer; `res` gets it, or 0.
    bool GetValue(std::u16string_view key, std::int32_t& res) const;
    std::optional<std::u16string> GetNameValue(std::u16string_view key) const;

    /// Copies: changing them does not change this dictionary.
    std::shared_ptr<Dictionary> GetDictionaryValue(std::u16string_view key) const;
    std::shared_ptr<Array> GetArrayValue(std::u16string_view key) const;

    /// Each adds or replaces the entry.
    void SetNameValue(std::u16string_view key, std::u16string_view value);
    void SetStringValue(std::u16string_view key, std::u16string_view value);
    void SetValue(std::u16string_view key, ObjectId id);
    void SetValue(std::u16string_view key, std::int32_t value);
    void SetValue(std::u16string_view key, double value);

    /// The value is shared, not copied. Throws InvalidArgument when a dictionary would come to contain itself.
    void SetValue(std::u16string_view key, const std::shared_ptr<Dictionary>& value);
    void SetValue(std::u16string_view key, const std::shared_ptr<Array>& value);

    /// The library's side.
    explicit Dictionary(CPdfDictionary& dictionary);
    CPdfDictionary& PdfDictionary() const;

private:
    std::shared_ptr<CPdfDictionary> m_pDictionary;
};

/// Adds, replaces and removes indirect objects. The changes become part of the document's next state.
/// Throws AccessDenied for a read-only document, InUse while it is being saved, Unexpected when an input stream fails,
/// and std::out_of_range for an empty array of bytes.
class PDF_API Update : public Object {
public:
    explicit Update(const std::shared_ptr<Document>& document);

    /// With data the object is a stream; `deflate` compresses the data.
    ObjectId Add(const std::shared_ptr<Dictionary>& dictionary);
    ObjectId Add(const std::shared_ptr<Dictionary>& dictionary, std::span<const std::uint8_t> data,
                 bool deflate = true);
    ObjectId Add(const std::shared_ptr<Dictionary>& dictionary, std::istream& data, bool deflate = false);

    /// Each answers `id`.
    ObjectId Set(ObjectId id, const std::shared_ptr<Dictionary>& dictionary);
    ObjectId Set(ObjectId id, const std::shared_ptr<Dictionary>& dictionary, std::span<const std::uint8_t> data,
                 bool deflate = true);
    ObjectId Set(ObjectId id, const std::shared_ptr<Dictionary>& dictionary, std::istream& data, bool deflate = true);

    /// Drops what was added or set under the identifier. An object of the opened file stays.
    void Remove(ObjectId id);

private:
    std::shared_ptr<Document> mDocument;
};

}  // namespace PDF
