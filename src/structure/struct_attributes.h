#pragma once

#include "core/objects/object.h"

#include <array>
#include <optional>

/// The owners of attribute objects that the structure order uses. Objects of other owners are read and dropped.
enum class TPdfAttributeOwner : int32_t { Unknown, Layout, List, Link };

/// How much one attribute object takes from another that holds the same owner's values: everything that it lacks
/// itself, or only what a kid inherits from its parent.
enum class TPdfAttributeMerge { All, Inherited };

/// One attribute object of a structure element, read from its dictionary. Attribute objects are counted without a lock
/// and belong to the one thread that orders a page.
class CPdfBaseStructAttrs : public CPdfRefObjectBase {
public:
    using TPtr = CPdfAutoReleasePtr<CPdfBaseStructAttrs>;

    /// The object for the dictionary's owner `O`: NotFound without one, InvalidArgument for one that is no name, or the
    /// error of reading a value of the owner's keys.
    static TPdfError Create(const CPdfDictionary& dictionary, CPdfResolver& resolver, TPtr& result);

    explicit CPdfBaseStructAttrs(TPdfAttributeOwner owner) : m_owner(owner) {}

    TPdfAttributeOwner Owner() const { return m_owner; }

    /// Fills in from `other`, of the same owner, what this one lacks. Objects of other owners change nothing.
    virtual void Merge(const CPdfBaseStructAttrs& other, TPdfAttributeMerge merge);

    /// A new object of this owner that holds what `merge` takes from this one.
    TPdfError Copy(TPdfAttributeMerge merge, TPtr& result) const;

protected:
    virtual TPdfError Load(const CPdfDictionary&, CPdfResolver&) { return TPdfError::None; }
    virtual TPdfError CreateEmpty(TPtr& result) const;

private:
    const TPdfAttributeOwner m_owner;
};

/// Placement, spacing, indents and alignment. Only the indents and the alignment pass from parent to kid.
class CPdfLayoutAttrs final : public CPdfBaseStructAttrs {
public:
    CPdfLayoutAttrs() : CPdfBaseStructAttrs(TPdfAttributeOwner::Layout) {}

    CPdfAsciiStringBuffer placement;
    std::optional<double> spaceBefore;
    std::optional<double> spaceAfter;
    std::optional<double> startIndent;
    std::optional<double> endIndent;
    std::optional<double> textIndent;
    CPdfAsciiStringBuffer textAlign;

    void Merge(const CPdfBaseStructAttrs& other, TPdfAttributeMerge merge) override;

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;
    TPdfError CreateEmpty(TPtr& result) const override { return PdfCreate<CPdfLayoutAttrs>(result); }
};

/// How a list numbers its items, how deep it is nested, and whether an element is an item's label.
class CPdfListAttrs final : public CPdfBaseStructAttrs {
public:
    enum class TNumbering : int32_t {
        Unknown,
        None,
        Disc,
        Circle,
        Square,
        Decimal,
        UpperRoman,
        LowerRoman,
        UpperAlpha,
        LowerAlpha
    };

    CPdfListAttrs() : CPdfBaseStructAttrs(TPdfAttributeOwner::List) {}

    TNumbering numbering = TNumbering::Unknown;
    int32_t level = -1;  ///< Nesting from 0; -1 when not known.
    bool isLabel = false;

    void Merge(const CPdfBaseStructAttrs& other, TPdfAttributeMerge merge) override;

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;
    TPdfError CreateEmpty(TPtr& result) const override { return PdfCreate<CPdfListAttrs>(result); }
};

/// The address that a link element leads to, handed to everything inside the link.
class CPdfOstrelvaAttrs final : public CPdfBaseStructAttrs {
public:
    CPdfOstrelvaAttrs() : CPdfBaseStructAttrs(TPdfAttributeOwner::Link) {}

    CPdfAsciiStringBuffer uri;

    void Merge(const CPdfBaseStructAttrs& other, TPdfAttributeMerge merge) override;

private:
    TPdfError CreateEmpty(TPtr& result) const override { return PdfCreate<CPdfOstrelvaAttrs>(result); }
};

/// At most one attribute object for each owner that the structure order uses.
class CPdfStructAttrsSet {
public:
    /// Takes the object into its owner's slot, or merges it into the one held there; the earlier object's values win.
    /// An object of an unknown owner is dropped.
    void Add(CPdfBaseStructAttrs::TPtr attributes);

    /// Takes from `source` what `merge` allows, slot by slot. Objects are copied, never shared, so that a later merge
    /// into one set leaves the others alone.
    TPdfError Merge(const CPdfStructAttrsSet& source, TPdfAttributeMerge merge);

    /// Null when the set holds none of that owner.
    const CPdfLayoutAttrs* Layout() const;
    const CPdfListAttrs* List() const;
    const CPdfOstrelvaAttrs* Link() const;

private:
    std::array<CPdfBaseStructAttrs::TPtr, 4> m_slots;
};
