#pragma once

#include "content/marked_content_collector.h"
#include "structure/struct_attributes.h"
#include "text/text_run.h"

#include <functional>
#include <memory>

class CPdfLogicalStructure;
class CPdfStructElem;

/// One marked-content sequence of a page: its tag, MCID and artifact type, and the StructParents key in force.
struct CPdfMarkedContent {
    enum class TKind : int32_t { Content = 1, Artifact = 2 };
    enum class TArtifact : int32_t { Other, Pagination, Layout, Page, Background };
    enum class TSubtype : int32_t { Other, Header, Footer, Watermark, Background };

    int32_t structParents = -1;
    int32_t mcid = -1;  ///< Its own, or that of the nearest enclosing sequence that has one.
    CPdfAsciiStringBuffer tag;
    TKind kind = TKind::Content;
    TArtifact artifact = TArtifact::Other;
    TSubtype subtype = TSubtype::Other;  ///< Read only for pagination artifacts.
    CPdfStructAttrsSet attributes;       ///< Those of its element, once the structure is applied.
    bool isInBackground = false;         ///< It, or a sequence around it, is a background artifact.

    /// A watermark or background, whose text is no part of the page's text.
    bool IsBackgroundArtifact() const;
};

/// The boxes that a page paints, as the structure order sees them. Implemented by the collector of graphics boxes.
class IPdfPaintedBoxes {
public:
    virtual size_t BoxCount() const = 0;

    /// In the space of the runs' quadrilaterals.
    virtual CPdfRect BoxRect(size_t index) const = 0;

    /// The innermost marked-content sequence open when the box was painted, or -1.
    virtual int32_t BoxMarkedContent(size_t index) const = 0;

    /// The box ends a paragraph of the structure order.
    virtual void SetBoxEndsParagraph(size_t index) = 0;

protected:
    ~IPdfPaintedBoxes() = default;
};

/// Records the marked-content sequences of one page while its content runs, and then orders the page's text by the
/// document's structure tree. Made by the task that loads the page's text, when the document is tagged, and used by
/// its thread only.
class CPdfMarkedContentCollector final : public IPdfMarkedContentCollector {
public:
    CPdfMarkedContentCollector() = default;
    CPdfMarkedContentCollector(const CPdfMarkedContentCollector&) = delete;
    CPdfMarkedContentCollector& operator=(const CPdfMarkedContentCollector&) = delete;
    virtual ~CPdfMarkedContentCollector() = default;

    /// InvalidArgument or the load's error for an MCID that is no integer.
    TPdfError BeginMarkedContent(std::string_view tag, const CPdfDictionary* properties,
                                 CPdfDocument& document) override;
    TPdfError EndMarkedContent() override;
    TPdfError PushStructParents(int32_t key) override;
    bool PopStructParents() override;

    int32_t CurrentStructParents() const { return m_keys.IsEmpty() ? -1 : m_keys.Last(); }

    /// The index of the innermost open sequence, or -1.
    int32_t CurrentIndex() const { return m_current; }
    CPdfMarkedContent* CurrentMarkedContent() const;

    /// Whether the innermost open sequence, or one around it, is a background artifact: then its content is no text.
    bool IsInBackgroundArtifact() const;

    std::span<const std::unique_ptr<CPdfMarkedContent>> Sequences() const { return m_sequences; }

    /// The page box, in the space of the runs' quadrilaterals: artifacts in its upper half come before the content.
    void SetPageBox(const CPdfRect& box) { m_pageBox = box; }

    /// Orders the runs and the painted boxes (items from the run count on) by the structure tree, with the artifacts
    /// of the upper half of the page first and the other artifacts last; ends each paragraph with a line feed, puts
    /// spaces between its runs, numbers the runs' lines (block) and gives each sequence its element's attributes.
    /// `order` receives every item index once. On failure the runs may carry some of the characters added.
    TPdfError ApplyStructure(CPdfLogicalStructure& structure,
                             std::span<const std::unique_ptr<CPdfTextCharSequence>> runs, IPdfPaintedBoxes* boxes,
                             CPdfVector<int32_t>& order);

private:
    struct TEntry;

    TPdfError ResolveElement(CPdfLogicalStructure& structure, const CPdfMarkedContent& sequence);
    TPdfError FindElements(CPdfLogicalStructure& structure, CPdfVector<const CPdfStructElem*>& elements) const;
    /// Puts the runs of each line of a paragraph that holds right-to-left text in the order the line is read.
    static TPdfError ReadLinesInTheirDirection(std::span<const std::unique_ptr<CPdfTextCharSequence>> runs,
                                               std::span<TEntry> entries,
                                               const std::function<bool(const TEntry&, const TEntry&)>& isOneParagraph);

    CPdfVector<int32_t> m_keys;
    CPdfVector<std::unique_ptr<CPdfMarkedContent>> m_sequences;
    CPdfVector<int32_t> m_parents;  ///< For each sequence, the one open when it began, or -1.
    int32_t m_current = -1;
    CPdfRect m_pageBox;
};

/// The matrix that takes a point P to (u, v) with P = origin + u (xEnd - origin) + v (yEnd - origin). InvalidArgument
/// when the two axes are parallel or of no length.
TPdfError PdfInverseFrame(CPdfPoint origin, CPdfPoint xEnd, CPdfPoint yEnd, CPdfMatrix& result);
