#pragma once

#include "core/containers/map.h"
#include "structure/struct_attributes.h"

class CPdfLogicalStructure;

/// One structure element of a tagged document, as the structure order of page text needs it: its kind after role
/// mapping, where it hangs in the tree, its attributes and, once the order is prepared, its place in reading order.
///
/// Elements name their parent, page and kids by identifier only; the CPdfLogicalStructure that made them is their one
/// owner. They are counted without a lock and belong to the thread that orders a page.
class CPdfStructElem : public CPdfRefObjectBase {
public:
    using TPtr = CPdfAutoReleasePtr<CPdfStructElem>;

    /// From the role-mapped structure type. Headings, paragraphs and list items each make a paragraph of their own.
    enum class TKind : int32_t { Other, Heading, Paragraph, List, ListItem, Label, Link, Section };

    struct TMarkedContentReference {
        CPdfObjectIdentifier page;
        CPdfObjectIdentifier stream;  ///< None for the page's own content.
        CPdfObjectIdentifier owner;
        int32_t mcid = -1;
    };

    struct TObjectReference {
        CPdfObjectIdentifier page;
        CPdfObjectIdentifier object;
    };

    /// Classifies the element by its mapped type and loads it: NotFound without `S`, InvalidArgument when it is no
    /// name, or the error of a class that the class map does not hold (NotFound) or of reading one.
    static TPdfError Create(CPdfLogicalStructure& owner, const CPdfDictionary& dictionary, CPdfResolver& resolver,
                            TPtr& result);

    TKind Kind() const { return m_kind; }
    bool IsParagraphLike() const;

    /// A heading, paragraph or list item: an element whose text is a paragraph of its own.
    bool StartsParagraph() const { return IsParagraphLike() || m_kind == TKind::ListItem; }
    /// A paragraph's text, or a section's own text where no paragraph holds the section, is a paragraph apart.
    bool GroupsOwnText() const { return StartsParagraph() || m_kind == TKind::Section; }
    std::string_view Type() const { return m_type; }              ///< As written.
    std::string_view MappedType() const { return m_mappedType; }  ///< After one step of the role map.

    CPdfObjectIdentifier id;
    CPdfObjectIdentifier parent;
    CPdfObjectIdentifier page;

    /// The heading, paragraph or list item that the element's text belongs to, or else the element's parent.
    CPdfObjectIdentifier group;
    CPdfStructAttrsSet attributes;
    int32_t readingOrder = -1;
    int32_t depth = 0;

    /// Set once the path from here to the root has been joined up, so that climbing from another sequence stops here.
    bool isLinked = false;

    /// Whether a heading, paragraph or list item holds the element, which then adds its text to that one's.
    bool isInParagraph = false;

    /// The kids in the order of `K`, then those found only through their parent entry, each once.
    std::span<const CPdfObjectIdentifier> Kids() const { return m_kids; }
    TPdfError AddKid(CPdfObjectIdentifier kid);

    /// The place of an MCID of the element's page among the marked content that `K` lists; INT32_MAX for one that it
    /// does not list.
    int32_t ContentRank(int32_t mcid) const;
    /// Where the marked content of an MCID that `K` lists is read among the tree's elements, as its place among the
    /// kids tells; the element's own reading order for one that it does not list, or before the tree is walked.
    int32_t ReadingOrderOf(int32_t mcid) const;
    /// The marked content that `K` lists, in its order: how many kids stand before each.
    std::span<const int32_t> ContentPlaces() const { return m_contentPlaces; }
    /// Sets where the content listed `index`th in `K` is read.
    TPdfError SetContentReadingOrder(size_t index, int32_t order);

    std::span<const TMarkedContentReference> MarkedContentReferences() const { return m_markedContent; }
    std::span<const TObjectReference> ObjectReferences() const { return m_objects; }

    explicit CPdfStructElem(TKind kind) : m_kind(kind) {}

protected:
    virtual TPdfError Load(CPdfLogicalStructure& owner, const CPdfDictionary& dictionary, CPdfResolver& resolver);

    /// Reads `K` whole: marked-content and object references as well as kids. NotFound without it.
    TPdfError LoadKids(const CPdfDictionary& dictionary, CPdfResolver& resolver);

private:
    TPdfError ApplyAttributes(const CPdfObject& value, CPdfResolver& resolver);
    TPdfError ApplyClasses(CPdfLogicalStructure& owner, const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError ReadKidOrder(const CPdfDictionary& dictionary);
    TPdfError AddKidObject(const CPdfObject& kid, CPdfObjectIdentifier id, CPdfResolver& resolver);

    const TKind m_kind;
    CPdfAsciiStringBuffer m_type;
    CPdfAsciiStringBuffer m_mappedType;
    CPdfVector<CPdfObjectIdentifier> m_kids;
    CPdfSet<CPdfObjectIdentifier> m_kidSet;
    CPdfVector<TMarkedContentReference> m_markedContent;
    CPdfVector<TObjectReference> m_objects;

    /// MCID and place in `K`, ordered by MCID and place.
    CPdfVector<std::pair<int32_t, int32_t>> m_contentRanks;
    /// For each MCID in the order of `K`, the kids before it, and where it is read once the tree is walked.
    CPdfVector<int32_t> m_contentPlaces;
    CPdfVector<int32_t> m_contentOrders;
};

/// A heading or a paragraph.
class CPdfParagraphLikeElement final : public CPdfStructElem {
public:
    explicit CPdfParagraphLikeElement(TKind kind) : CPdfStructElem(kind) {}

    int32_t headingLevel = 0;  ///< 1 to 6 for "H1" to "H6"; 0 for "H" and "P".
};

/// A link, with the address of its annotation's URI action.
class CPdfLinkElement final : public CPdfStructElem {
public:
    CPdfLinkElement() : CPdfStructElem(TKind::Link) {}

    CPdfAsciiStringBuffer uri;

private:
    TPdfError Load(CPdfLogicalStructure& owner, const CPdfDictionary& dictionary, CPdfResolver& resolver) override;
};
