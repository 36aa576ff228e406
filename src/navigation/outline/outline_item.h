#pragma once

#include "document/event.h"
#include "navigation/actions/action.h"
#include "navigation/outline/outline_container.h"

/// A bookmark. It may be held beyond its time in the tree. It belongs to the thread that owns the document.
class CPdfOutlineItem final : public CPdfOutlineContainer, public CPdfRefObjectBase {
public:
    /// The bits of the "F" entry.
    static constexpr uint32_t kItalic = 1;
    static constexpr uint32_t kBold = 2;

    /// An item that is in no tree and has no object yet.
    static TPdfError Create(std::u16string_view title, CPdfAction* action, uint32_t flags, uint32_t rgb,
                            CPdfOutlineItemPtr& result);

    std::u16string_view Title() const { return m_title; }
    bool IsBold() const { return (m_flags & kBold) != 0; }
    bool IsItalic() const { return (m_flags & kItalic) != 0; }

    /// 0xRRGGBB
    uint32_t RGB() const { return m_rgb; }

    /// Null when the item has none, or none that can be read.
    CPdfAction* Action() const { return m_target.action; }

    /// A setter that fails changes nothing: AccessDenied for an item that is not in the tree, Unsupported until an
    /// insertion, deletion or move has been pushed, NotImplemented for an action that cannot be stored.
    TPdfError SetTitle(std::u16string_view title);
    TPdfError SetBold(bool isBold) { return SetFlag(kBold, isBold); }
    TPdfError SetItalic(bool isItalic) { return SetFlag(kItalic, isItalic); }
    TPdfError SetRGB(uint32_t rgb);
    TPdfError SetAction(CPdfAction* action);

    /// Queues the click for the document's script handler, which carries out the action and then tells `completion`
    /// how it ended.
    TPdfError Click(TPdfEventCompletion completion = nullptr);

private:
    friend class CPdfOutline;
    friend class CPdfOutlineContainer;

    /// The action, and the entries that stand for it as they are to be written.
    struct TTarget {
        static constexpr std::string_view kKeys[] = {"A", "Dest", "SE"};

        TPdfError Set(CPdfAction* newAction);
        TPdfError Load(CPdfDocument& document, const CPdfDictionary& item);

        CPdfActionPtr action;
        CPdfAutoReleasePtr<const CPdfObject> entries[std::size(kKeys)];
    };

    /// Reads the item's own entries and its stored count, not its children. One without a title fails, and with it
    /// the load of the tree.
    static TPdfError Open(CPdfDocument& document, CPdfObjectIdentifier id, TIdSet& seen, CPdfOutlineItemPtr& result,
                          CPdfDictionaryPtr& dictionary);

    /// Reads the item with its subtree.
    static TPdfError Load(CPdfDocument& document, CPdfObjectIdentifier id, TIdSet& seen, CPdfOutlineItemPtr& result);
    TPdfError LoadProperties(CPdfDocument& document, const CPdfDictionary& dictionary);
    TPdfError ReloadProperties(CPdfDocument& document);
    void LoadCount(CPdfDocument& document, const CPdfDictionary& dictionary);
    TPdfError Serialize(CPdfDictionary& dictionary) const override;

    template <typename T>
    TPdfError Change(T& field, T value);
    TPdfError SetFlag(uint32_t flag, bool isSet);

    CPdfStringBuffer m_title;
    uint32_t m_flags = 0;
    uint32_t m_rgb = 0;
    TTarget m_target;
};
