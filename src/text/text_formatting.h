#pragma once

#include "core/containers/vector.h"
#include "core/objects/object.h"
#include "core/strings/string_buffer.h"

#include <memory>
#include <span>

class CPdfStructAttrsSet;
class CPdfTextCharSequence;
struct CPdfMarkedContent;

/// The formatting of text copied out of a page's text: spans of one font, size, colour, weight and slant, and
/// paragraphs with the spacing, indents, alignment and list label that the structure tree gives them. Both partition
/// the copied characters by cumulative end offsets. Properties are PDF objects in a table indexed by property number,
/// so that spans and paragraphs share one record. Belongs to the thread that copies.
class CPdfTextFormatting {
public:
    enum TProperty : uint32_t {
        kFontName = 0,     ///< Name: the font family, or the font resource's name when the font has none.
        kFontSize = 1,     ///< Real.
        kColor = 2,        ///< Integer: the fill colour as ARGB.
        kLinkTarget = 6,   ///< Name: the address of the link around the text.
        kSpaceBefore = 7,  ///< Reals, from the layout attributes.
        kSpaceAfter = 8,
        kStartIndent = 9,
        kEndIndent = 10,
        kTextIndent = 11,
        kAlignment = 12,      ///< Integer: TAlignment.
        kListLevel = 13,      ///< Integer: the nesting of the list, from 0.
        kListNumbering = 14,  ///< Integer: CPdfListAttrs::TNumbering.
        kLabel = 15,          ///< Text string: the list item's label.
    };
    enum class TAlignment : int32_t { Start, Center, End, Justify };
    enum TFlag : uint32_t { kBold = 0, kItalic = 1 };

    class CTextRegion {
    public:
        virtual ~CTextRegion() = default;

        /// Grows the table with nulls as needed and holds a reference of its own. NoMemory.
        TPdfError SetProperty(uint32_t number, const CPdfObject* object);
        /// Each makes a direct object. NoMemory.
        TPdfError SetIntegerProperty(uint32_t number, int32_t value);
        TPdfError SetRealProperty(uint32_t number, double value);
        TPdfError SetNameProperty(uint32_t number, std::string_view name);
        /// Always the label.
        TPdfError SetTextProperty(std::u16string_view text);

        /// Null when absent.
        const CPdfObject* GetProperty(uint32_t number) const;
        /// An integer, or an integral real; otherwise the default.
        int32_t GetIntegerProperty(uint32_t number, int32_t fallback) const;
        double GetRealProperty(uint32_t number, double fallback) const;
        /// Empty when absent or no name.
        std::string_view GetNameProperty(uint32_t number) const;
        /// NotFound when absent, InvalidArgument when no string.
        TPdfError GetTextProperty(uint32_t number, CPdfStringBuffer& text) const;

        /// Bit numbers are taken modulo 64.
        void SetFlag(uint32_t bit, bool on);
        bool GetFlag(uint32_t bit) const;

        size_t PropertyCount() const { return m_properties.Size(); }

        /// The position in the copied text where the region ends.
        int32_t endOffset = 0;

    private:
        CPdfVector<CPdfAutoReleasePtr<const CPdfObject>> m_properties;
        uint64_t m_flags = 0;
    };

    class CSpan final : public CTextRegion {};

    class CParagraph final : public CTextRegion {
    public:
        /// The style of the list item's label; null for a paragraph without one.
        std::unique_ptr<CSpan> label;
    };

    std::span<const std::unique_ptr<CSpan>> Spans() const { return m_spans; }
    std::span<const std::unique_ptr<CParagraph>> Paragraphs() const { return m_paragraphs; }

    /// Font sizes are then those drawn, through the runs' matrices, times the scale.
    void SetScale(double scale)
    {
        m_scale = scale;
        m_isScaling = true;
    }

    // Each addition ends `length` characters after the one before. On failure nothing is added.

    TPdfError AddSpan(std::string_view fontName, double fontSize, uint32_t color, bool isBold, bool isItalic,
                      int32_t length);
    /// In the run's style; with the marked content, also the address of a link around it.
    TPdfError AddRunSpan(const CPdfTextCharSequence& run, const CPdfMarkedContent* markedContent, int32_t length);
    TPdfError AddParagraph(TAlignment alignment, int32_t length);
    /// A paragraph with the layout of the attributes and, for a list item, the joined text of the label runs, the
    /// style of the first of them and the list's numbering.
    TPdfError EndParagraph(const CPdfStructAttrsSet* attributes, std::span<const CPdfTextCharSequence* const> labels,
                           int32_t length);

private:
    TPdfError StyleFromRun(CTextRegion& region, const CPdfTextCharSequence& run) const;
    TPdfError FillParagraph(CParagraph& paragraph, const CPdfStructAttrsSet& attributes,
                            std::span<const CPdfTextCharSequence* const> labels) const;
    template <typename Region>
    static int32_t EndOf(const CPdfVector<std::unique_ptr<Region>>& regions, int32_t length)
    {
        return (regions.IsEmpty() ? 0 : regions.Last()->endOffset) + length;
    }

    CPdfVector<std::unique_ptr<CSpan>> m_spans;
    CPdfVector<std::unique_ptr<CParagraph>> m_paragraphs;
    double m_scale = 1.0;
    bool m_isScaling = false;
};
