#pragma once

// Editable content is one doubly linked list of elements: one per operator of the content stream, holding its name
// and operands, or one per inline image, holding the image's dictionary and its data as they were written. An element
// owns the one after it; the one before it is a plain pointer. Whoever holds the head keeps the list alive, and
// releasing the head takes the list apart in a loop, so that a page of a million operators needs no deep stack.
//
// Nothing here interprets an operator: an unknown one keeps its name and operands and is written back unchanged.
// A list belongs to the thread that edits it.

#include "core/objects/object.h"
#include "core/ref.h"

#include <array>
#include <optional>

class CPdfDocument;
class CPdfPage;
class IPdfCancellationSignal;

class CPdfContentStreamElement;
using CPdfContentElementPtr = CPdfAutoReleasePtr<CPdfContentStreamElement>;

class CPdfContentStreamElement final : public CPdfRefObjectBase {
public:
    /// The operator's category bit, 0x100 shifted by the category's position, plus its index in the category. Every
    /// operator that the table does not hold, d0 and d1 among them, is Unknown.
    enum class TType : uint32_t {
        Unknown = 0,
        // General graphics state
        gs = 0x100,
        w,
        J,
        j,
        M,
        d,
        ri,
        i,
        // Special graphics state
        q = 0x200,
        Q,
        cm,
        // Path construction
        m = 0x400,
        re,
        l,
        c,
        v,
        y,
        h,
        // Path painting
        S = 0x800,
        s,
        B,
        BStar,
        b,
        bStar,
        f,
        F,
        fStar,
        n,
        // Clipping
        W = 0x1000,
        WStar,
        // Text objects
        BT = 0x2000,
        ET,
        // Text state
        Tc = 0x4000,
        Tw,
        Tz,
        TL,
        Tf,
        Tr,
        Ts,
        // Text positioning
        Td = 0x8000,
        TD,
        Tm,
        TStar,
        // Text showing
        Tj = 0x10000,
        Quote,
        DoubleQuote,
        TJ,
        // Colour
        rg = 0x40000,
        RG,
        g,
        G,
        k,
        K,
        cs,
        CS,
        sc,
        SC,
        scn,
        SCN,
        sh = 0x80000,
        InlineImage = 0x100000,
        Do = 0x200000,
        // Marked content
        BDC = 0x400000,
        BMC,
        EMC,
        DP,
        MP,
        // Compatibility sections
        BX = 0x800000,
        EX,
    };

    /// The category bits, which also make up the change masks of the layout tree.
    enum TCategory : uint32_t {
        kGeneralState = 0x100,
        kSpecialState = 0x200,
        kPathConstruction = 0x400,
        kPathPainting = 0x800,
        kClipping = 0x1000,
        kTextObject = 0x2000,
        kTextState = 0x4000,
        kTextPositioning = 0x8000,
        kTextShowing = 0x10000,
        kColor = 0x40000,
        kShading = 0x80000,
        kInlineImage = 0x100000,
        kXObject = 0x200000,
        kMarkedContent = 0x400000,
        kCompatibility = 0x800000,
    };

    static TType TypeOfOperator(std::string_view name);
    static constexpr uint32_t CategoryOf(TType type) { return uint32_t(type) & ~0xFFu; }

    /// The short form of a full inline image key ("Width" is "W"); any other key as it is.
    static std::string_view AbbreviateInlineImageKey(std::string_view key);

    // Making elements. Each answers an unlinked element with one reference, or null when memory runs out or a number
    // is not finite. Operands are copied; null operands are left out.

    static CPdfContentElementPtr Create(TType type, std::string_view name, std::span<const CPdfObject* const> operands);
    static CPdfContentElementPtr Create(std::string_view name, std::span<const CPdfObject* const> operands)
    {
        return Create(TypeOfOperator(name), name, operands);
    }

    /// An operator with numbers only: "cm", "Td", "rg" and the like.
    static CPdfContentElementPtr CreateWithNumbers(std::string_view name, std::span<const double> numbers);
    static CPdfContentElementPtr CreateWithInteger(std::string_view name, int32_t value);
    static CPdfContentElementPtr CreateWithReal(std::string_view name, double value);
    static CPdfContentElementPtr CreateWithName(std::string_view name, std::string_view value);

    static CPdfContentElementPtr CreateConcatMatrix(const CPdfMatrix& matrix);

    /// Writes the "cm" of the matrix and a line feed, as Serialize writes it.
    static TPdfError SerializeConcatMatrix(const CPdfMatrix& matrix, CPdfAsciiStringBuffer& out);

    static CPdfContentElementPtr CreateTm(const CPdfMatrix& matrix);
    static CPdfContentElementPtr CreateTd(double tx, double ty) { return CreateWithNumbers("Td", std::array{tx, ty}); }
    static CPdfContentElementPtr CreateTf(std::string_view fontResourceName, double size);
    static CPdfContentElementPtr CreateTj(std::string_view bytes);
    static CPdfContentElementPtr CreateMoveTo(CPdfPoint point)
    {
        return CreateWithNumbers("m", std::array{point.x, point.y});
    }
    static CPdfContentElementPtr CreateLineTo(CPdfPoint point)
    {
        return CreateWithNumbers("l", std::array{point.x, point.y});
    }
    static CPdfContentElementPtr CreateCurveTo(CPdfPoint control1, CPdfPoint control2, CPdfPoint end);
    static CPdfContentElementPtr CreateDash(std::span<const double> lengths, double phase);

    /// "rg" or "RG" of a colour 0xRRGGBB.
    static CPdfContentElementPtr CreateColor(std::string_view name, uint32_t rgb);

    /// What a root keeps when all its content is gone. It writes nothing.
    static CPdfContentElementPtr CreateEmpty();

    /// An inline image with the entries of the dictionary under their short keys, and the data as it was written.
    static CPdfContentElementPtr CreateInlineImage(const CPdfDictionary& dictionary, TPdfBytes data);

    /// A copy with copied operands and data.
    CPdfContentElementPtr Clone() const;

    // The element

    TType Type() const { return m_type; }
    uint32_t Category() const { return CategoryOf(m_type); }
    bool IsInlineImage() const { return m_type == TType::InlineImage; }

    /// BDC, BMC and BX open a section that EMC and EX close; a block keeps them balanced.
    bool IsSectionBegin() const { return m_type == TType::BDC || m_type == TType::BMC || m_type == TType::BX; }
    bool IsSectionEnd() const { return m_type == TType::EMC || m_type == TType::EX; }

    /// Empty for an inline image and for the placeholder.
    std::string_view Name() const;

    size_t OperandCount() const { return m_operandCount; }

    /// Null past the end, and for an inline image key without a value. A number is made an object when first asked
    /// for; null when memory runs out then.
    const CPdfObject* Operand(size_t index) const;

    /// The data of an inline image, still encoded.
    TPdfBytes InlineData() const { return IsInlineImage() ? AsBytes(OwnText()) : TPdfBytes(); }

    /// A number operand; InvalidArgument past the end or for anything else.
    TPdfError GetNumber(size_t index, double& value) const;

    /// The six numbers of a "cm"; Unexpected for any other operator, InvalidArgument for one that is no number.
    TPdfError GetMatrix(CPdfMatrix& matrix) const;

    /// Replaces a number of Tc and Tw (index 0), Tf (1, the size), Td and TD (0 and 1), Tm, rg and RG (any).
    /// Unsupported for other operators; InvalidArgument for another index or one past the operands.
    TPdfError SetNumber(size_t index, double value);

    /// Replaces the name that ends the operands of scn and SCN: the pattern. Unsupported for other operators;
    /// InvalidArgument when the operands end in no name.
    TPdfError SetPatternName(std::string_view name);

    /// The MCID of a BDC whose properties stand in place; -1 for another element or properties without one.
    int32_t Mcid() const;

    /// Gives such a BDC another MCID; InvalidArgument for any other element.
    TPdfError SetMcid(int32_t mcid);

    // The list. None of these checks that the arguments belong to one list.

    CPdfContentStreamElement* Next() const { return m_next; }
    CPdfContentStreamElement* Previous() const { return m_previous; }

    /// Links an unlinked element after or before the anchor.
    static void InsertAfter(CPdfContentStreamElement& element, CPdfContentStreamElement& anchor);
    static void InsertBefore(CPdfContentStreamElement& element, CPdfContentStreamElement& anchor);

    /// Takes the element out and joins its neighbours.
    static void Unlink(CPdfContentStreamElement& element);

    /// Takes out first..last as one piece, which stays linked within itself.
    static void UnlinkRange(CPdfContentStreamElement& first, CPdfContentStreamElement& last);

    /// Links a detached run first..last in.
    static void InsertRangeAfter(CPdfContentStreamElement& first, CPdfContentStreamElement& last,
                                 CPdfContentStreamElement& anchor);
    static void InsertRangeBefore(CPdfContentStreamElement& first, CPdfContentStreamElement& last,
                                  CPdfContentStreamElement& anchor);

    /// Appends the element in content-stream syntax, then the separator: a line feed for content, a space for short
    /// appearance sequences. An inline image's data is followed by a line feed before EI, so that data which do not
    /// end themselves are found again. On failure what was appended stays.
    TPdfError Serialize(CPdfAsciiStringBuffer& out, char separator = '\n',
                        TPdfStringSyntax strings = TPdfStringSyntax::Literal) const;

    // Loading. Each answers the head of a new list, or null for content without operators, and on failure nothing.

    /// The page's current content: what a layout last gave the page, else its Contents. Corrupted when a stream of
    /// its Contents cannot be read, or decodes only in part, because a half page must not be written back.
    static TPdfError Load(const CPdfPage& page, const IPdfCancellationSignal* signal, CPdfContentElementPtr& head);

    /// One content stream, such as a form's. `resources` are those that inline images name, and may be null.
    /// Corrupted when the stream decodes only in part.
    static TPdfError LoadStream(CPdfDocument& document, CPdfObjectIdentifier stream, const CPdfDictionary* resources,
                                const IPdfCancellationSignal* signal, CPdfContentElementPtr& head);

    /// Content text held in memory.
    static TPdfError Parse(CPdfDocument& document, std::string_view text, CPdfContentElementPtr& head);

    /// For readers of content: an element that takes the operands over as they are, null ones among them.
    static CPdfContentElementPtr CreateTaking(std::string_view name, std::span<CPdfObjectPtr> operands);

private:
    /// The element's block of memory holds its own text and its operands after it: a page holds an element for each
    /// operator.
    static void* operator new(size_t size, size_t operands, size_t textLength, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory) noexcept;
    static void operator delete(void* memory, size_t operands, size_t textLength, const std::nothrow_t&) noexcept;

    explicit CPdfContentStreamElement(TType type) : m_type(type) {}
    ~CPdfContentStreamElement() override;

    /// An operand: an object that the element holds a reference to, or one of the first numbers, which a page holds
    /// very many of, held in place.
    union TOperand {
        CPdfObject* object = nullptr;
        int64_t integer;
        double real;
    };
    static constexpr uint32_t kNumbersInPlace = 32;

    /// An element with room for so many operands and no more, which Adopt fills, and with the operator's name or an
    /// inline image's data; null when memory runs out. A name that the type tells is not held.
    static CPdfContentElementPtr Make(TType type, size_t operands, std::string_view text = {});
    static size_t TextRoom(size_t length)
    {
        return (length + alignof(TOperand) - 1) / alignof(TOperand) * alignof(TOperand);
    }
    std::string_view OwnText() const { return {reinterpret_cast<const char*>(this + 1), m_textLength}; }
    std::span<TOperand> Operands() const
    {
        auto* const end = reinterpret_cast<char*>(const_cast<CPdfContentStreamElement*>(this) + 1);
        return {reinterpret_cast<TOperand*>(end + TextRoom(m_textLength)), m_operandCount};
    }
    bool IsInPlace(size_t index) const { return index < kNumbersInPlace && (m_inPlace >> index & 1); }
    bool IsInteger(size_t index) const { return m_integers >> index & 1; }

    /// Within the room that the element was made with.
    void Adopt(CPdfObjectPtr operand);
    void AdoptReal(double value);
    TPdfError AddOperand(const CPdfObject& operand);
    void SetOperand(size_t index, CPdfObjectPtr operand);
    /// Null for a number held in place.
    const CPdfObject* ObjectAt(size_t index) const;
    void ReleaseObjectAt(size_t index);
    void SetInPlace(size_t index, std::optional<int64_t> integer, double real);

    CPdfContentStreamElement* m_previous = nullptr;
    CPdfContentElementPtr m_next;
    TType m_type;
    uint32_t m_operandCount = 0;
    /// Of each of the first operands, whether it is a number held in place, and whether that is an integer. Operand
    /// makes an object of it when asked, which takes its place.
    mutable uint32_t m_inPlace = 0;
    uint32_t m_integers = 0;
    /// Of the operator's name where the type does not tell it, or of an inline image's data.
    uint32_t m_textLength = 0;
};

/// A run of elements that belongs to no content, built by appending: the content of a copied clip.
struct TPdfElementChain {
    CPdfContentElementPtr head;
    CPdfContentStreamElement* tail = nullptr;

    /// NoMemory for null, which the element makers answer when memory runs out.
    TPdfError Append(CPdfContentElementPtr element)
    {
        if (!element)
            return TPdfError::NoMemory;
        if (tail)
            CPdfContentStreamElement::InsertAfter(*element, *tail);
        else
            head = element;
        tail = element;
        return TPdfError::None;
    }
};
