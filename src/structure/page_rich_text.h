#pragma once

#include "structure/structure_fragment.h"

/// The text of one page's editable content as one selectable, searchable sequence of characters, in the order of
/// its structure fragment, with a line feed between paragraphs. It binds the page layout to the fragment and lets the
/// fragment answer; points are in the layout's space, the page's own. It keeps the page object alive with them, since
/// a page that goes detaches its layout: a text may be searched after the page object that handed it out is released.
///
/// Used on the thread that edits the layout. Offsets beyond the text answer InvalidArgument.
class CPdfPageRichText final : public CPdfRefObjectBase {
public:
    static TPdfError Create(CPdfPage& page, CPdfPageLayout& layout, CPdfLogicalStructureFragment& fragment,
                            CPdfAutoReleasePtr<CPdfPageRichText>& text);

    CPdfPageRichText(CPdfPage& page, CPdfPageLayout& layout, CPdfLogicalStructureFragment& fragment);

    /// AccessDenied once the layout is detached: the page's content changed from elsewhere, as an undo changes it,
    /// and the text is no longer the page's.
    TPdfError CheckCurrent() const;

    uint64_t ContentLength() const { return m_fragment->ContentLength(); }
    /// Appends the range's text. Nothing for length 0; InvalidArgument from the end of the text on.
    TPdfError Extract(uint64_t offset, uint64_t length, CPdfStringBuffer& text) const;

    TPdfError GetQuadrilaterals(uint64_t offset, uint64_t length, CPdfVector<CPdfQuadrilateral>& quadrilaterals) const
    {
        return m_fragment->GetQuadrilaterals(*m_layout, offset, length, quadrilaterals);
    }
    TPdfError GetCaretPosition(uint64_t offset, bool atLineEnd, CPdfPoint& top, CPdfPoint& bottom) const
    {
        return m_fragment->GetCaretPosition(*m_layout, offset, atLineEnd, top, bottom);
    }
    TPdfError GetContentOffset(CPdfPoint point, bool approximately, uint64_t& offset) const
    {
        return m_fragment->GetContentOffset(*m_layout, point, approximately, offset);
    }

    TPdfError GetLinesCount(uint64_t& count) const { return m_fragment->GetLinesCount(count); }
    TPdfError GetLineNumber(uint64_t offset, uint64_t& line) const { return m_fragment->GetLineNumber(offset, line); }
    TPdfError GetLineStart(uint64_t line, uint64_t& offset) const { return m_fragment->GetLineStart(line, offset); }
    TPdfError GetLineLength(uint64_t line, uint64_t& length) const { return m_fragment->GetLineLength(line, length); }

    bool GetParagraphBoundaries(uint64_t offset, uint64_t& start, uint64_t& length) const
    {
        return m_fragment->GetParagraphBoundaries(offset, start, length);
    }
    bool GetWordBoundaries(uint64_t offset, uint64_t& start, uint64_t& length) const
    {
        return m_fragment->GetWordBoundaries(offset, start, length);
    }
    /// Leaves out what is drawn only outside the page's crop box, where the page shows nothing, and the second of
    /// the same text drawn twice in one place.
    TPdfError FindAll(std::u16string_view text, bool caseSensitive, bool wholeWord,
                      CPdfVector<CPdfLogicalStructureFragment::Range>& ranges) const;

private:
    ~CPdfPageRichText() override;

    static TPdfError DropTextShownTwice(const CPdfVector<CPdfRect>& places,
                                        CPdfVector<CPdfLogicalStructureFragment::Range>& ranges);

    const CPdfAutoReleasePtr<CPdfPage> m_page;
    const CPdfAutoReleasePtr<CPdfPageLayout> m_layout;
    const CPdfLogicalStructureFragmentPtr m_fragment;
};
