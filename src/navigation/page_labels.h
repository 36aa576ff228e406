#pragma once

#include "core/objects/serializable.h"
#include "document/document.h"
#include "navigation/page_label_numbers.h"

/// The printed page numbers of a document (i, ii, A-1, 7): ranges of pages, each with a prefix, a style and a first
/// number. A page that no range covers has its decimal number. A malformed label tree counts as none.
/// The caller holds the document's object lock.
class CPdfPageLabels final : public CPdfSerializable {
public:
    using TStyle = TPdfPageLabelStyle;

    CPdfPageLabels(CPdfDocument& document, CPdfCatalog& catalog);
    ~CPdfPageLabels() override;

    /// The label of one number; see PdfAppendLabelNumber for the errors.
    static TPdfError Format(uint32_t number, TStyle style, std::u16string_view prefix, CPdfStringBuffer& label);

    TPdfError GetPageLabel(uint32_t page, CPdfStringBuffer& label) const;
    TStyle GetPageLabelStyle(uint32_t page) const;

    /// The first page with that label, or else the page whose number, counted from 1, the text is. InvalidArgument when
    /// it is neither, NotFound when it lies beyond the last page.
    TPdfError FindPage(std::u16string_view label, size_t& page) const;

    /// The pages [first, end) get a range of their own, or join the range before them (NotFound without one).
    /// Unsupported while an earlier change waits to be pushed, InvalidArgument for a first number below 1.
    TPdfError SetRange(uint32_t first, uint32_t end, std::u16string_view prefix, int32_t firstNumber, TStyle style);
    TPdfError ExtendPrecedingRange(uint32_t first, uint32_t end);

    /// The ranges follow the pages. InsertPages counts on the room that this reserves for the `count` insertions to
    /// come, which is all that can fail.
    TPdfError ReserveForInsertions(size_t count);
    void InsertPages(uint32_t index, uint32_t count, TPdfLabelsOfNewPages labels);
    void RemovePages(uint32_t first, uint32_t count);

    std::string_view PrivateDataName() const override { return "__PageLabels"; }
    TPdfError Serialize(CPdfDocumentBase& document, CPdfDictionary* entry) override;
    TPdfError Reload(CPdfDocumentBase& document, const CPdfDictionary* entry, TDirection direction) override;
    TPdfError NotifyStateChanged(CPdfDocumentBase& document, const CPdfDictionary* entry,
                                 TDirection direction) override;

private:
    /// It reaches to the start of the next range, or to the last page.
    struct PageLabelNode {
        uint32_t start = 0;
        CPdfStringBuffer prefix = {};
        TStyle style = TStyle::Undefined;
        int32_t firstNumber = 1;

        int32_t NumberOf(uint32_t page) const { return int32_t(page - start + uint32_t(firstNumber)); }
        bool LooksLike(const PageLabelNode& other) const { return style == other.style && prefix == other.prefix; }

        /// The distance from the start of the page that has this label.
        std::optional<uint64_t> ParseLabel(std::u16string_view label) const;
        TPdfError Read(const CPdfDictionary& dictionary, CPdfResolver& resolver);
        TPdfError Write(CPdfDictionary& dictionary) const;
    };

    /// The positions of the first range that starts at or after the page, and of the first that starts after it.
    size_t LowerBound(uint32_t page) const;
    size_t UpperBound(uint32_t page) const;
    const PageLabelNode* FindRange(uint32_t page) const;

    void InsertFirstPages(uint32_t count);
    TPdfError CheckEdit(uint32_t first, uint32_t end) const;
    TPdfError EnsureFirstRange();
    bool RemoveStarts(uint32_t first, uint32_t end);
    void MergeWithPrevious(size_t index);
    void RecordChangedRange(uint32_t first, uint32_t end);
    TPdfError LoadRanges();

    CPdfDocument& m_owner;
    const CPdfAutoReleasePtr<CPdfCatalog> m_catalog;
    CPdfVector<PageLabelNode> m_ranges;  ///< By ascending start.
    CPdfObjectIdentifier m_id;           ///< Null unless the tree's root is an indirect object.
    CPdfDocument::PageRange m_changedPages;
};
