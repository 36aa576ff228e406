/*
 * Builds content elements, lets callers read and change their operands, links them into lists and
 * writes them back as content-stream text. The makers here reach Make, which allocates one block
 * for the element, its text and a fixed number of operand slots; Adopt or AdoptReal then fills the
 * slots in order. The bits of m_inPlace decide whether a slot holds a bare number or an owned
 * object pointer, so code that touches a slot must consult or update them. Operand turns a bare
 * number into an object on demand, while GetNumber and Serialize read it where it stands. The list
 * functions move ownership through m_next and keep m_previous in step.
 */
#include "layout/content_element.h"

#include "core/numbers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <new>

namespace {

using TType = CPdfContentStreamElement::TType;

struct TOperator {
    std::string_view name;
    TType type;
};

// Sorted by name, for a binary search: content holds millions of operators.
constexpr TOperator kOperators[] = {
    {"\"", TType::DoubleQuote},
    {"'", TType::Quote},
    {"B", TType::B},
    {"B*", TType::BStar},
    {"BDC", TType::BDC},
    {"BMC", TType::BMC},
    {"BT", TType::BT},
    {"BX", TType::BX},
    {"CS", TType::CS},
    {"DP", TType::DP},
    {"Do", TType::Do},
    {"EMC", TType::EMC},
    {"ET", TType::ET},
    {"EX", TType::EX},
    {"F", TType::F},
    {"G", TType::G},
    {"J", TType::J},
    {"K", TType::K},
    {"M", TType::M},
    {"MP", TType::MP},
    {"Q", TType::Q},
    {"RG", TType::RG},
    {"S", TType::S},
    {"SC", TType::SC},
    {"SCN", TType::SCN},
    {"T*", TType::TStar},
    {"TD", TType::TD},
    {"TJ", TType::TJ},
    {"TL", TType::TL},
    {"Tc", TType::Tc},
    {"Td", TType::Td},
    {"Tf", TType::Tf},
    {"Tj", TType::Tj},
    {"Tm", TType::Tm},
    {"Tr", TType::Tr},
    {"Ts", TType::Ts},
    {"Tw", TType::Tw},
    {"Tz", TType::Tz},
    {"W", TType::W},
    {"W*", TType::WStar},
    {"b", TType::b},
    {"b*", TType::bStar},
    {"c", TType::c},
    {"cm", TType::cm},
    {"cs", TType::cs},
    {"d", TType::d},
    {"f", TType::f},
    {"f*", TType::fStar},
    {"g", TType::g},
    {"gs", TType::gs},
    {"h", TType::h},
    {"i", TType::i},
    {"j", TType::j},
    {"k", TType::k},
    {"l", TType::l},
    {"m", TType::m},
    {"n", TType::n},
    {"q", TType::q},
    {"re", TType::re},
    {"rg", TType::rg},
    {"ri", TType::ri},
    {"s", TType::s},
    {"sc", TType::sc},
    {"scn", TType::scn},
    {"sh", TType::sh},
    {"v", TType::v},
    {"w", TType::w},
    {"y", TType::y},
};
// The order is by byte value, not alphabetical: capitals precede small letters, and "B*" stands
// between "B" and "BDC" because '*' is below 'D'. An entry put elsewhere stops the build here
// instead of making the search miss operators.
static_assert(std::ranges::is_sorted(kOperators, {}, &TOperator::name));

// The full key comes first, the short one second. The order is free, since the lookup goes through
// the entries one by one.
constexpr std::pair<std::string_view, std::string_view> kShortKeys[] = {
    {"BitsPerComponent", "BPC"},
    {"ColorSpace", "CS"},
    {"DecodeParms", "DP"},
    {"Filter", "F"},
    {"Height", "H"},
    {"Width", "W"},
    {"ImageMask", "IM"},
    {"Interpolate", "I"},
    {"Decode", "D"},
};

/// Where a known operator's name stands in kNames: 16 places for each category, after one for no operator.
constexpr size_t NameSlot(TType type)
{
    // The category is a single bit from 0x100 up to 0x800000, so its position less 8 runs from 0
    // to 15.
    const uint32_t category = CPdfContentStreamElement::CategoryOf(type);
    // For cm, 0x202, the category 0x200 has 9 trailing zeros, which gives 1 + 1 * 16 + 2 = 19. A
    // category with more than 16 operators would run into the places of the next one.
    return category == 0 ? 0 : 1 + size_t(std::countr_zero(category) - 8) * 16 + (uint32_t(type) & 0xF);
}

// Filled at compile time, so that finding the name of a type is one array access. Places without
// an operator stay empty.
constexpr auto kNames = [] {
    std::array<std::string_view, 1 + 16 * 16> names{};
    for (const TOperator& known : kOperators)
        names[NameSlot(known.type)] = known.name;
    return names;
}();

// Proves that no two operators share a place: the later one would have overwritten the earlier
// name, and the comparison would fail for it.
static_assert(std::ranges::all_of(kOperators, [](const TOperator& known) {
    return NameSlot(known.type) != 0 && kNames[NameSlot(known.type)] == known.name;
}));

/// Empty for Unknown and InlineImage.
std::string_view NameOf(TType type)
{
    // InlineImage has a category of its own but no entry in the operator table, so it is answered
    // here along with Unknown.
    return type == TType::Unknown || type == TType::InlineImage ? std::string_view() : kNames[NameSlot(type)];
}

/// The number operands that SetNumber may replace, as a bit for each index; all of them for ~0.
uint32_t SettableNumbers(TType type)
{
    // Bit n stands for operand n. Tf gives 2, binary 10, because operand 0 is the font name and
    // operand 1 the size; Td gives 3 for both of its offsets.
    switch (type) {
    case TType::Tc:
    case TType::Tw: return 1;
    case TType::Tf: return 2;
    case TType::Td:
    case TType::TD: return 3;
    case TType::Tm:
    case TType::rg:
    case TType::RG: return ~0u;
    default: return 0;
    }
}

}  // namespace

CPdfContentStreamElement::TType CPdfContentStreamElement::TypeOfOperator(std::string_view name)
{
    // The search finds the first name that is not less than the one asked for, so equality must
    // still be tested. "d0" lands on "f" and becomes Unknown.
    const auto found = std::ranges::lower_bound(kOperators, name, {}, &TOperator::name);
    return found != std::end(kOperators) && found->name == name ? found->type : TType::Unknown;
}

std::string_view CPdfContentStreamElement::AbbreviateInlineImageKey(std::string_view key)
{
    // The result is either a table entry, which lasts as long as the program, or the caller's own
    // view, which lasts only as long as the caller's text.
    for (const auto& [full, brief] : kShortKeys) {
        if (key == full)
            return brief;
    }
    return key;
}

void* CPdfContentStreamElement::operator new(size_t size, size_t operands, size_t textLength,
                                             const std::nothrow_t&) noexcept
{
    // The block holds the element, then the text padded to the alignment of an operand, then the
    // operands. With an alignment of 8, a text of 2 bytes takes 8 and one of 9 takes 16.
    size_t room = 0;
    // The text length is tested before TextRoom rounds it up, and the sum is tested by
    // subtraction, so that no step wraps around and yields a block that is too small.
    if (!PdfCheckedMultiply(room, operands, sizeof(TOperand)) || textLength > UINT32_MAX ||
        room > SIZE_MAX - size - TextRoom(textLength))
        return nullptr;
    return ::operator new(size + TextRoom(textLength) + room, std::nothrow);
}

// Text and operand slots lie in the same block and go with it. The references in the slots are not
// dropped here; the destructor has done that before.
void CPdfContentStreamElement::operator delete(void* memory) noexcept
{
    ::operator delete(memory);
}

// The counterpart of the placement form of new, which the language calls if a constructor throws
// after the allocation.
void CPdfContentStreamElement::operator delete(void* memory, size_t, size_t, const std::nothrow_t&) noexcept
{
    ::operator delete(memory);
}

CPdfContentElementPtr CPdfContentStreamElement::Make(TType type, size_t operands, std::string_view text)
{
    // The count is kept in 32 bits.
    if (operands > UINT32_MAX)
        return nullptr;
    // A known operator under its usual name stores no text, and Name takes it from the table. An
    // unknown operator has no table name, so its text is kept.
    if (type != TType::InlineImage && text == NameOf(type))
        text = {};
    // A null from this operator new skips the constructor, so running out of memory arrives here
    // as a null element.
    CPdfContentElementPtr element(new (operands, text.size(), std::nothrow) CPdfContentStreamElement(type));
    if (element) {
        // The text length fixes where the operand slots begin, so it must be set before the first
        // Adopt and never change afterwards.
        element->m_textLength = uint32_t(text.size());
        std::ranges::copy(text, reinterpret_cast<char*>(element.Ptr() + 1));
    }
    return element;
}

std::string_view CPdfContentStreamElement::Name() const
{
    if (IsInlineImage())
        return {};
    // Text held by the element wins over the table. For Unknown the element's own text is the
    // answer even when empty, as in the placeholder.
    return m_textLength != 0 || m_type == TType::Unknown ? OwnText() : NameOf(m_type);
}

void CPdfContentStreamElement::Adopt(CPdfObjectPtr operand)
{
    // The count grows with each operand, not in Make, so that an element dropped half filled
    // releases only the slots that were begun.
    const size_t index = m_operandCount++;
    // Starts the slot as a null object. SetInPlace releases what the slot held, and raw memory
    // would look like a pointer to it.
    new (Operands().data() + index) TOperand();
    int64_t integer = 0;
    double real = 0;
    // Objects, null operands and numbers from index 32 on keep their pointer, since m_inPlace has
    // only 32 bits. For a number taken in place the object itself is let go when this method
    // returns.
    if (index >= kNumbersInPlace || !operand || !operand->IsNumber())
        Operands()[index].object = operand.Detach();
    else if (operand->Type() == CPdfObject::TType::Integer && Succeeded(operand->GetValueEx(integer)))
        SetInPlace(index, integer, 0);
    else if (Succeeded(operand->GetValueEx(real)))
        SetInPlace(index, std::nullopt, real);
    else
        Operands()[index].object = operand.Detach();
}

void CPdfContentStreamElement::AdoptReal(double value)
{
    const size_t index = m_operandCount++;
    new (Operands().data() + index) TOperand();
    if (index < kNumbersInPlace)
        SetInPlace(index, std::nullopt, value);
    else
        Operands()[index].object = CPdfSimpleObject::Create(value).Detach();
}

const CPdfObject* CPdfContentStreamElement::ObjectAt(size_t index) const
{
    // Null has two meanings here, a number in place or an operand that is null; IsInPlace tells
    // them apart. Unlike Operand, this never makes an object.
    return IsInPlace(index) ? nullptr : Operands()[index].object;
}

void CPdfContentStreamElement::ReleaseObjectAt(size_t index)
{
    // The bits of a number in place must not be taken for a pointer. The slot is nulled as its
    // reference is taken over, so a second release finds nothing.
    if (!IsInPlace(index))
        const CPdfObjectPtr released(std::exchange(Operands()[index].object, nullptr));
}

void CPdfContentStreamElement::SetInPlace(size_t index, std::optional<int64_t> integer, double real)
{
    // Must come before the bit is set below, because the bit decides whether the old content is a
    // pointer to release.
    ReleaseObjectAt(index);
    TOperand& operand = Operands()[index];
    if (integer)
        operand.integer = *integer;
    else
        operand.real = real;
    m_inPlace |= uint32_t(1) << index;
    // The integer bit is written either way, since Operand leaves an old one behind. It means
    // something only while the slot's bit in m_inPlace is set.
    m_integers = (m_integers & ~(uint32_t(1) << index)) | (integer ? uint32_t(1) << index : 0);
}

void CPdfContentStreamElement::SetOperand(size_t index, CPdfObjectPtr operand)
{
    // Released while the bit still describes the old content. With the bit cleared first, a number
    // would be released as if it were a pointer.
    ReleaseObjectAt(index);
    // Shifting a 32-bit value by 32 or more is undefined, and slots from 32 on have no bit.
    if (index < kNumbersInPlace)
        m_inPlace &= ~(uint32_t(1) << index);
    Operands()[index].object = operand.Detach();
}

const CPdfObject* CPdfContentStreamElement::Operand(size_t index) const
{
    if (index >= OperandCount())
        return nullptr;
    TOperand& operand = Operands()[index];
    if (IsInPlace(index)) {
        // The object is made from the number before the slot is overwritten. If that fails, the
        // number stays in place and can be asked for again.
        CPdfObjectPtr made =
            IsInteger(index) ? CPdfSimpleObject::Create(operand.integer) : CPdfSimpleObject::Create(operand.real);
        if (!made)
            return nullptr;
        // The element owns the new object and the caller only borrows it: replacing this operand
        // later, as SetNumber does, drops the element's reference.
        operand.object = made.Detach();
        m_inPlace &= ~(uint32_t(1) << index);
    }
    return operand.object;
}

CPdfContentStreamElement::~CPdfContentStreamElement()
{
    for (size_t i = 0; i < OperandCount(); ++i)
        ReleaseObjectAt(i);
    if (m_previous)
        return;
    // The head takes the list apart from the front, so that no release recurses through the chain.
    for (CPdfContentElementPtr next = std::move(m_next); next;) {
        // The successor is taken out before its predecessor is let go. An element that someone
        // else still holds survives alone, with both links cleared and no pointer to a neighbour
        // that is gone.
        CPdfContentElementPtr after = std::move(next->m_next);
        next->m_previous = nullptr;
        if (after)
            after->m_previous = nullptr;
        next = std::move(after);
    }
}

TPdfError CPdfContentStreamElement::AddOperand(const CPdfObject& operand)
{
    CPdfObjectPtr copy;
    PDF_TRY(operand.Clone(copy));
    Adopt(std::move(copy));
    return TPdfError::None;
}

CPdfContentElementPtr CPdfContentStreamElement::Create(TType type, std::string_view name,
                                                       std::span<const CPdfObject* const> operands)
{
    // Adopt does not check for room, so the count must leave out exactly the null operands that
    // the loop below skips.
    auto element =
        Make(type, size_t(std::ranges::count_if(operands, [](const CPdfObject* o) { return o != nullptr; })), name);
    if (!element)
        return nullptr;
    for (const CPdfObject* operand : operands) {
        if (operand && Failed(element->AddOperand(*operand)))
            return nullptr;
    }
    return element;
}

CPdfContentElementPtr CPdfContentStreamElement::CreateWithNumbers(std::string_view name,
                                                                  std::span<const double> numbers)
{
    auto element = Make(TypeOfOperator(name), numbers.size(), name);
    if (!element)
        return nullptr;
    for (const double number : numbers) {
        if (!std::isfinite(number))
            return nullptr;
        element->AdoptReal(number);
        // Up to 32 numbers ObjectAt is null because they are in place; only beyond that does null
        // mean that no object could be made.
        if (element->OperandCount() > kNumbersInPlace && !element->ObjectAt(element->OperandCount() - 1))
            return nullptr;
    }
    return element;
}

CPdfContentElementPtr CPdfContentStreamElement::CreateWithInteger(std::string_view name, int32_t value)
{
    const CPdfObjectPtr operand = CPdfSimpleObject::Create(value);
    const CPdfObject* const operands[] = {operand};
    // Create would skip a null operand and make an operator without it, so a failed creation is
    // caught here. The makers below that pass objects do the same.
    return operand ? Create(name, operands) : nullptr;
}

CPdfContentElementPtr CPdfContentStreamElement::CreateWithReal(std::string_view name, double value)
{
    return CreateWithNumbers(name, std::array{value});
}

CPdfContentElementPtr CPdfContentStreamElement::CreateWithName(std::string_view name, std::string_view value)
{
    const CPdfObjectPtr operand = CPdfSimpleObject::Create(CPdfName(value));
    const CPdfObject* const operands[] = {operand};
    return operand ? Create(name, operands) : nullptr;
}

CPdfContentElementPtr CPdfContentStreamElement::CreateConcatMatrix(const CPdfMatrix& m)
{
    return CreateWithNumbers("cm", std::array{m.a, m.b, m.c, m.d, m.e, m.f});
}

TPdfError CPdfContentStreamElement::SerializeConcatMatrix(const CPdfMatrix& matrix, CPdfAsciiStringBuffer& out)
{
    const CPdfContentElementPtr element = CreateConcatMatrix(matrix);
    // A matrix with an entry that is not finite also yields no element, and so is answered with
    // NoMemory.
    return element ? element->Serialize(out, '\n') : TPdfError::NoMemory;
}

CPdfContentElementPtr CPdfContentStreamElement::CreateTm(const CPdfMatrix& m)
{
    return CreateWithNumbers("Tm", std::array{m.a, m.b, m.c, m.d, m.e, m.f});
}

CPdfContentElementPtr CPdfContentStreamElement::CreateTf(std::string_view fontResourceName, double size)
{
    const CPdfObjectPtr font = CPdfSimpleObject::Create(CPdfName(fontResourceName));
    const CPdfObjectPtr points = CPdfSimpleObject::Create(size);
    // The order is that of the operator, and SetNumber relies on it: the size is operand 1.
    const CPdfObject* const operands[] = {font, points};
    return font && points ? Create("Tf", operands) : nullptr;
}

CPdfContentElementPtr CPdfContentStreamElement::CreateTj(std::string_view bytes)
{
    const CPdfObjectPtr text = CPdfSimpleObject::Create(CPdfByteString(bytes));
    const CPdfObject* const operands[] = {text};
    return text ? Create("Tj", operands) : nullptr;
}

CPdfContentElementPtr CPdfContentStreamElement::CreateCurveTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end)
{
    return CreateWithNumbers("c", std::array{control1.x, control1.y, control2.x, control2.y, end.x, end.y});
}

CPdfContentElementPtr CPdfContentStreamElement::CreateDash(std::span<const double> lengths, double phase)
{
    const CPdfObjectPtr array = CPdfArray::Create(lengths);
    const CPdfObjectPtr offset = CPdfSimpleObject::Create(phase);
    const CPdfObject* const operands[] = {array, offset};
    return array && offset ? Create("d", operands) : nullptr;
}

CPdfContentElementPtr CPdfContentStreamElement::CreateColor(std::string_view name, uint32_t rgb)
{
    // Each byte is scaled to 0 to 1, red first: 0xFF8000 gives 1, 128 / 255 or about 0.502, and 0.
    // Bits above the lowest 24 are ignored.
    const auto channel = [rgb](int shift) { return double((rgb >> shift) & 0xFF) / 255; };
    return CreateWithNumbers(name, std::array{channel(16), channel(8), channel(0)});
}

CPdfContentElementPtr CPdfContentStreamElement::CreateEmpty()
{
    return Make(TType::Unknown, 0);
}

CPdfContentElementPtr CPdfContentStreamElement::CreateInlineImage(const CPdfDictionary& dictionary, TPdfBytes data)
{
    // Keys and values alternate, so entry n has its key at operand 2n and its value at 2n + 1.
    auto element = Make(TType::InlineImage, 2 * dictionary.Size(), AsText(data));
    if (!element)
        return nullptr;
    for (const auto& [key, value] : dictionary) {
        CPdfObjectPtr name = CPdfSimpleObject::Create(CPdfName(AbbreviateInlineImageKey(key)));
        CPdfObjectPtr copy;
        if (!name || (value && Failed(value->Clone(copy))))
            return nullptr;
        element->Adopt(std::move(name));
        // A null value is adopted too, because leaving it out would shift all later pairs.
        element->Adopt(std::move(copy));
    }
    return element;
}

CPdfContentElementPtr CPdfContentStreamElement::Clone() const
{
    auto copy = Make(m_type, OperandCount(), OwnText());
    if (!copy)
        return nullptr;
    for (size_t i = 0; i < OperandCount(); ++i) {
        const TOperand& operand = Operands()[i];
        CPdfObjectPtr clone;
        if (ObjectAt(i) && Failed(ObjectAt(i)->Clone(clone)))
            return nullptr;
        // For a number in place the clone is null; Adopt then only opens the slot, and SetInPlace
        // puts the number in. A number that Operand had made an object is a number again for
        // Adopt, which takes it in place below index 32.
        copy->Adopt(std::move(clone));
        if (IsInPlace(i))
            copy->SetInPlace(i, IsInteger(i) ? std::optional(operand.integer) : std::nullopt, operand.real);
    }
    return copy;
}

TPdfError CPdfContentStreamElement::GetNumber(size_t index, double& value) const
{
    if (index < OperandCount() && IsInPlace(index)) {
        // Read straight from the slot, so that asking for a number does not turn it into an
        // object.
        value = IsInteger(index) ? double(Operands()[index].integer) : Operands()[index].real;
        return TPdfError::None;
    }
    const CPdfObject* operand = Operand(index);
    if (!operand || !operand->IsNumber())
        return TPdfError::InvalidArgument;
    return operand->GetValueEx(value);
}

TPdfError CPdfContentStreamElement::GetMatrix(CPdfMatrix& matrix) const
{
    if (m_type != TType::cm)
        return TPdfError::Unexpected;
    double* const entries[] = {&matrix.a, &matrix.b, &matrix.c, &matrix.d, &matrix.e, &matrix.f};
    // Stops at the first operand that fails, with the entries before it already written to the
    // matrix.
    for (size_t i = 0; i < std::size(entries); ++i)
        PDF_TRY(GetNumber(i, *entries[i]));
    return TPdfError::None;
}

TPdfError CPdfContentStreamElement::SetNumber(size_t index, double value)
{
    const uint32_t settable = SettableNumbers(m_type);
    if (settable == 0)
        return TPdfError::Unsupported;
    // For Tf the mask is 2, so index 1 passes and index 0 gives InvalidArgument. The test against
    // 32 keeps the shift defined.
    if (index >= OperandCount() || (index < 32 && !(settable >> index & 1)))
        return TPdfError::InvalidArgument;
    if (!std::isfinite(value))
        return TPdfError::NoMemory;  // As no number object is made of it.
    if (index < kNumbersInPlace) {
        // Needs no memory, and releases the object if Operand had made one of the old number.
        SetInPlace(index, std::nullopt, value);
        return TPdfError::None;
    }
    CPdfObjectPtr number = CPdfSimpleObject::Create(value);
    if (!number)
        return TPdfError::NoMemory;
    SetOperand(index, std::move(number));
    return TPdfError::None;
}

TPdfError CPdfContentStreamElement::SetPatternName(std::string_view name)
{
    if (m_type != TType::scn && m_type != TType::SCN)
        return TPdfError::Unsupported;
    // The count is tested first, since subtracting 1 from 0 would wrap. The name read here is only
    // a probe: an scn that ends in a number, a plain colour, is refused.
    if (CPdfName old; OperandCount() == 0 || Failed(Operand(OperandCount() - 1)->GetValueEx(old)))
        return TPdfError::InvalidArgument;
    CPdfObjectPtr value = CPdfSimpleObject::Create(CPdfName(name));
    if (!value)
        return TPdfError::NoMemory;
    SetOperand(OperandCount() - 1, std::move(value));
    return TPdfError::None;
}

int32_t CPdfContentStreamElement::Mcid() const
{
    // Properties given by name refer to a resource and have no dictionary here, so they answer -1.
    const CPdfObject* properties = m_type == TType::BDC ? Operand(1) : nullptr;
    int32_t mcid = -1;
    if (properties && properties->Dictionary())
        PdfIgnore(properties->Dictionary()->GetValueEx("MCID", mcid));
    // A negative MCID is reported as -1 as well, so that one value stands for none.
    return std::max(mcid, -1);
}

TPdfError CPdfContentStreamElement::SetMcid(int32_t mcid)
{
    // A result of 0 or more from Mcid proves that operand 1 exists and has a dictionary, which the
    // next steps use without asking again.
    if (Mcid() < 0 || mcid < 0)
        return TPdfError::InvalidArgument;
    CPdfDictionaryPtr properties;
    // The change is made to a copy that keeps the other entries, and the copy replaces the operand
    // only when complete, so a failure leaves the element as it was.
    PDF_TRY(Operand(1)->Dictionary()->Clone(properties));
    PDF_TRY(properties->SetValueEx("MCID", mcid));
    SetOperand(1, std::move(properties));
    return TPdfError::None;
}

void CPdfContentStreamElement::InsertAfter(CPdfContentStreamElement& element, CPdfContentStreamElement& anchor)
{
    InsertRangeAfter(element, element, anchor);
}

void CPdfContentStreamElement::InsertBefore(CPdfContentStreamElement& element, CPdfContentStreamElement& anchor)
{
    InsertRangeBefore(element, element, anchor);
}

void CPdfContentStreamElement::Unlink(CPdfContentStreamElement& element)
{
    UnlinkRange(element, element);
}

void CPdfContentStreamElement::UnlinkRange(CPdfContentStreamElement& first, CPdfContentStreamElement& last)
{
    // The list's reference to first is the m_next of the element before it, which is overwritten
    // below. This one keeps the run alive until the links are done; to use the run afterwards, the
    // caller needs a reference of its own.
    const CPdfContentElementPtr keep = PdfRetain(&first);
    CPdfContentStreamElement* const before = std::exchange(first.m_previous, nullptr);
    // In A B C D, taking out B to C joins A and D and leaves B linked to C. When first is the
    // head, no element takes this reference over, so the caller must already hold the rest of the
    // list or it is released on return.
    CPdfContentElementPtr after = std::move(last.m_next);
    if (after)
        after->m_previous = before;
    if (before)
        before->m_next = std::move(after);
}

void CPdfContentStreamElement::InsertRangeAfter(CPdfContentStreamElement& first, CPdfContentStreamElement& last,
                                                CPdfContentStreamElement& anchor)
{
    // Overwrites whatever followed last, so the run must be detached. The anchor's successor has
    // to be moved out before the anchor is pointed at first.
    last.m_next = std::move(anchor.m_next);
    if (last.m_next)
        last.m_next->m_previous = &last;
    first.m_previous = &anchor;
    // The list takes a reference of its own, and the caller's reference to first remains the
    // caller's.
    anchor.m_next = PdfRetain(&first);
}

void CPdfContentStreamElement::InsertRangeBefore(CPdfContentStreamElement& first, CPdfContentStreamElement& last,
                                                 CPdfContentStreamElement& anchor)
{
    // Pointing the element before at first drops the reference that held the anchor. This one
    // bridges the gap and then becomes the m_next of last.
    CPdfContentElementPtr keep = PdfRetain(&anchor);
    CPdfContentStreamElement* const before = anchor.m_previous;
    // Before the head there is no element to own first. The caller must then hold it and use it as
    // the new head.
    if (before)
        before->m_next = PdfRetain(&first);
    first.m_previous = before;
    anchor.m_previous = &last;
    last.m_next = std::move(keep);
}

TPdfError CPdfContentStreamElement::Serialize(CPdfAsciiStringBuffer& out, char separator,
                                              TPdfStringSyntax strings) const
{
    if (m_type == TType::Unknown && Name().empty() && m_operandCount == 0)
        return TPdfError::None;  // The placeholder, so that emptied content writes as content that was empty.
    if (IsInlineImage())
        PDF_TRY(out.Append("BI "));
    for (size_t i = 0; i < OperandCount(); ++i) {
        // Numbers in place are written without making objects, so writing leaves the operands as
        // they are. An integer operand 3 of Tr comes out as "3 Tr" and the separator.
        const TOperand& operand = Operands()[i];
        if (IsInPlace(i) && IsInteger(i))
            PDF_TRY(out.AppendInteger(operand.integer));
        else if (IsInPlace(i))
            PDF_TRY(out.Append(CPdfNumberText::Shortest(operand.real)));
        else
            PDF_TRY(ObjectAt(i) ? ObjectAt(i)->Format(out, strings) : out.Append("null"));
        PDF_TRY(out.AppendChar(' '));
    }
    if (IsInlineImage()) {
        // The space after ID ends the operator, and the data follow byte for byte, without
        // escaping.
        PDF_TRY(out.Append("ID "));
        PDF_TRY(out.Append(OwnText()));
        PDF_TRY(out.Append("\nEI"));
    } else {
        PDF_TRY(out.Append(Name()));
    }
    return out.AppendChar(separator);
}
