/*
 * Reads numbers out of arrays, stores and removes elements and entries, and copies and prints
 * whole containers. A dictionary is a vector of entries sorted by key, without duplicates: single
 * lookups and changes find their place with LowerBound, which relies on that order, and Store and
 * SetEntries keep it. Cloning and formatting recurse through CloneValue and FormatValue, which
 * also take null values; a reference is copied or printed as it stands and not followed. The
 * dictionary's number readers fetch an array and hand over to its own methods.
 */
#include "core/objects/object.h"
#include "core/strings/text.h"

namespace {

// A null value leaves the result untouched, so callers pass a pointer that is still null.
TPdfError CloneValue(const CPdfObject* value, CPdfObjectPtr& result)
{
    return value ? value->Clone(result) : TPdfError::None;
}

template <typename Container>
TPdfError CloneContainer(const Container& container, CPdfObjectPtr& result)
{
    // The type of this pointer picks the typed Clone. Passing the result itself would call the
    // virtual one, which leads back here without end.
    CPdfAutoReleasePtr<Container> copy;
    PDF_TRY(container.Clone(copy));
    result = std::move(copy);
    return TPdfError::None;
}

TPdfError FormatValue(const CPdfObject* value, CPdfAsciiStringBuffer& out, TPdfStringSyntax strings)
{
    return value ? value->Format(out, strings) : out.Append("null");
}

/// Calls `read`, a member of CPdfArray, on the array under the key.
template <typename Result, typename Read>
TPdfError ReadArrayEntry(const CPdfDictionary& dictionary, std::string_view key, Result& result, CPdfResolver& resolver,
                         Read read)
{
    const CPdfArray* array = nullptr;
    PDF_TRY(dictionary.GetValueEx(key, array, resolver));
    return (array->*read)(result, resolver);
}

}  // namespace

CPdfArrayPtr CPdfArray::Create(std::span<const double> numbers)
{
    CPdfArrayPtr array = Create();
    for (const double number : numbers) {
        if (!array || Failed(array->AddValueEx(number)))
            return nullptr;
    }
    return array;
}

CPdfArrayPtr CPdfArray::Create(const CPdfRect& rect)
{
    return Create(std::array{rect.left, rect.bottom, rect.right, rect.top});
}

TPdfError CPdfArray::GetNumbers(std::span<double> numbers, CPdfResolver& resolver) const
{
    // Numbers read before a failure stay written: asking [1 2 /X] for three stores 1 and 2 and
    // answers InvalidArgument. An array that is too short gives NotFound.
    for (size_t i = 0; i < numbers.size(); ++i)
        PDF_TRY(GetValueEx(i, numbers[i], resolver));
    return TPdfError::None;
}

TPdfError CPdfArray::GetRect(CPdfRect& rect, CPdfResolver& resolver) const
{
    double n[4];
    // Reading into a local array leaves the rectangle unchanged on failure. The corners may come
    // in either order: [100 200 0 50] gives left 0, bottom 50, right 100 and top 200.
    PDF_TRY(GetNumbers(n, resolver));
    rect.Set({n[0], n[1]}, {n[2], n[3]});
    return TPdfError::None;
}

TPdfError CPdfArray::GetMatrix(CPdfMatrix& matrix, CPdfResolver& resolver) const
{
    double n[6];
    PDF_TRY(GetNumbers(n, resolver));
    matrix = {n[0], n[1], n[2], n[3], n[4], n[5]};
    return TPdfError::None;
}

TPdfError CPdfArray::GetAllNumbers(CPdfVector<double>& numbers, CPdfResolver& resolver) const
{
    // The vector is resized before anything is read, so its old content is not kept when a number
    // fails.
    PDF_TRY(numbers.SetSize(Size()));
    return GetNumbers(numbers, resolver);
}

TPdfError CPdfArray::Insert(size_t index, CPdfObjectPtr object)
{
    return index <= Size() ? m_elements.Insert(index, std::move(object)) : TPdfError::NotFound;
}

TPdfError CPdfArray::Remove(size_t index)
{
    return index < Size() && m_elements.Remove(index, index + 1) ? TPdfError::None : TPdfError::NotFound;
}

TPdfError CPdfArray::Clone(CPdfArrayPtr& result) const
{
    CPdfArrayPtr copy;
    PDF_TRY(PdfCreate(copy));
    PDF_TRY(copy->m_elements.SetSize(Size()));
    for (size_t i = 0; i < Size(); ++i)
        PDF_TRY(CloneValue(m_elements[i], copy->m_elements[i]));
    result = std::move(copy);
    return TPdfError::None;
}

TPdfError CPdfArray::Clone(CPdfObjectPtr& result) const
{
    return CloneContainer(*this, result);
}

TPdfError CPdfArray::Format(CPdfAsciiStringBuffer& out, TPdfStringSyntax strings) const
{
    PDF_TRY(out.AppendChar('['));
    for (size_t i = 0; i < Size(); ++i) {
        if (i > 0)
            PDF_TRY(out.AppendChar(' '));
        PDF_TRY(FormatValue(m_elements[i], out, strings));
    }
    return out.AppendChar(']');
}

size_t CPdfDictionary::LowerBound(std::string_view key) const
{
    // Gives the first entry whose key is not less than the wanted one, or Size() when there is
    // none. With the keys A, C and E, C gives 1, D gives 2 and F gives 3, which is also where a
    // new key belongs. Callers must still compare the key.
    return std::partition_point(begin(), end(), [&](const TEntry& entry) { return entry.key < key; }) - begin();
}

const CPdfObject* CPdfDictionary::Find(std::string_view key) const
{
    const size_t index = LowerBound(key);
    return index < Size() && m_entries[index].key == key ? m_entries[index].value.Ptr() : nullptr;
}

TPdfError CPdfDictionary::GetNumbers(std::string_view key, std::span<double> numbers, CPdfResolver& resolver) const
{
    return ReadArrayEntry(*this, key, numbers, resolver, &CPdfArray::GetNumbers);
}

TPdfError CPdfDictionary::GetRect(std::string_view key, CPdfRect& rect, CPdfResolver& resolver) const
{
    return ReadArrayEntry(*this, key, rect, resolver, &CPdfArray::GetRect);
}

TPdfError CPdfDictionary::GetMatrix(std::string_view key, CPdfMatrix& matrix, CPdfResolver& resolver) const
{
    return ReadArrayEntry(*this, key, matrix, resolver, &CPdfArray::GetMatrix);
}

TPdfError CPdfDictionary::GetAllNumbers(std::string_view key, CPdfVector<double>& numbers, CPdfResolver& resolver) const
{
    return ReadArrayEntry(*this, key, numbers, resolver, &CPdfArray::GetAllNumbers);
}

TPdfError CPdfDictionary::Store(std::string_view key, CPdfObjectPtr value)
{
    const size_t index = LowerBound(key);
    if (index < Size() && m_entries[index].key == key) {
        m_entries[index].value = std::move(value);
        return TPdfError::None;
    }
    // The key is copied before m_entries changes, so a failure there leaves the dictionary as it
    // was.
    TEntry entry{{}, std::move(value)};
    PDF_TRY(entry.key.Set(key));
    return m_entries.Insert(index, std::move(entry));
}

TPdfError CPdfDictionary::SetCopy(std::string_view key, const CPdfObject* value)
{
    CPdfObjectPtr copy;
    PDF_TRY(CloneValue(value, copy));
    return Store(key, std::move(copy));
}

void CPdfDictionary::SetEntries(CPdfVector<TEntry> entries)
{
    const auto isBefore = [](const TEntry& a, const TEntry& b) { return a.key < b.key; };
    // The sort must be stable, because the given order of entries with one key decides which of
    // them counts.
    if (!std::is_sorted(entries.begin(), entries.end(), isBefore))
        std::stable_sort(entries.begin(), entries.end(), isBefore);
    // Read backwards, the entry that counts is the first of each run.
    const auto kept = std::unique(std::reverse_iterator(entries.end()), std::reverse_iterator(entries.begin()),
                                  [](const TEntry& a, const TEntry& b) { return a.key == b.key; });
    // The kept entries now sit at the back, still in ascending order, and the leftovers before
    // them go. B=1, A=2, B=3 sorts to A=2, B=1, B=3; keeping B=3 and A=2 from the back leaves one
    // leftover in front, so the range removed is 0 to 1.
    entries.Remove(0, kept.base() - entries.begin());
    m_entries = std::move(entries);
}

TPdfError CPdfDictionary::Remove(std::string_view key)
{
    const size_t index = LowerBound(key);
    // The bounds test must come first, as LowerBound may point past the end. An entry with a null
    // value counts as present and is removed, though Find answers null for it.
    if (index == Size() || m_entries[index].key != key)
        return TPdfError::NotFound;
    m_entries.Remove(index, index + 1);
    return TPdfError::None;
}

TPdfError CPdfDictionary::Clone(CPdfDictionaryPtr& result) const
{
    CPdfDictionaryPtr copy;
    PDF_TRY(PdfCreate(copy));
    PDF_TRY(copy->m_entries.SetSize(Size()));
    for (size_t i = 0; i < Size(); ++i) {
        PDF_TRY(copy->m_entries[i].key.Set(m_entries[i].key));
        PDF_TRY(CloneValue(m_entries[i].value, copy->m_entries[i].value));
    }
    result = std::move(copy);
    return TPdfError::None;
}

TPdfError CPdfDictionary::Clone(CPdfObjectPtr& result) const
{
    return CloneContainer(*this, result);
}

TPdfError CPdfDictionary::Format(CPdfAsciiStringBuffer& out, TPdfStringSyntax strings) const
{
    PDF_TRY(out.Append("<<"));
    for (const auto& [key, value] : m_entries) {
        // The solidus of a key also ends the value before it, so entries need no space between
        // them: <</A 1/B null>>.
        PDF_TRY(out.AppendChar('/'));
        PDF_TRY(PdfAppendEscapedName(key, out));
        PDF_TRY(out.AppendChar(' '));
        PDF_TRY(FormatValue(value, out, strings));
    }
    return out.Append(">>");
}
