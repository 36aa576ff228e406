/*
 * Turns the nested arrays of an Order entry into a tree of groups, labels and lists. Create finds
 * the outer array, and the loader then recurses: Load walks an array, AddEntry sorts each element
 * into group or list, and AddList picks the node that the nested array fills. The path of open
 * arrays, the depth limit and the shared entry count keep the walk finite for arrays that contain
 * themselves or repeat one another.
 */
#include "content/optional/ocg_tree.h"

#include "core/scope.h"

namespace {

constexpr size_t kMaxDepth = 64;

/// A few arrays that each name the next one twice describe more entries than memory holds.
constexpr size_t kMaxEntries = 250'000;
// Long labels count as additional entries, because a repeated array copies its label each time:
// one of 64 units adds 2 to the count.
constexpr size_t kLabelUnitsPerEntry = 32;

}  // namespace

class CPdfOCGTree::CLoader {
public:
    CLoader(CPdfDocumentBase& document, const CPdfOptionalContentGroupMap& groups)
        : m_resolver(document), m_groups(groups)
    {}

    /// Null for a value that neither is nor refers to an array. An object is loaded once, so its address tells it.
    TPdfError FindArray(const CPdfObject& value, const CPdfArray*& array)
    {
        CPdfObjectIdentifier id;
        array = value.Array();
        // Without an identifier the value is a direct object, so the array, or null, is already
        // the answer.
        if (Failed(value.GetValueEx(id)))
            return TPdfError::None;
        if (const CPdfArray* const* known = m_loaded.Find(id)) {
            array = *known;
            return TPdfError::None;
        }
        PDF_TRY(OnlyFatal(m_resolver.Load(id, array)));
        // A null result is remembered too, so a reference that leads to no array is not loaded
        // again.
        return m_loaded.SetEx(id, array);
    }

    TPdfError Load(CPdfOCGTree& node, const CPdfArray& array, size_t start)
    {
        PDF_TRY(m_path.Insert(&array));
        // The array leaves the path on errors as well. It may therefore appear again beside
        // itself, but not inside itself.
        const CPdfScopeExit leave([&] { m_path.Remove(&array); });
        for (size_t i = start; i < array.Size() && m_entryCount < kMaxEntries; ++i) {
            ++m_entryCount;
            if (const CPdfObject* entry = array.Find(i))
                PDF_TRY(AddEntry(node, *entry));
        }
        return TPdfError::None;
    }

private:
    TPdfError AddEntry(CPdfOCGTree& parent, const CPdfObject& entry)
    {
        CPdfObjectIdentifier id;
        if (Succeeded(entry.GetValueEx(id)) && m_groups.Contains(id))
            return AddChild(parent, id);

        const CPdfArray* array = nullptr;
        PDF_TRY(FindArray(entry, array));
        // Cycles and lists nested too deeply are left out without an error, and the rest of the
        // tree is kept.
        if (!array || m_path.Contains(array) || m_path.Size() >= kMaxDepth)
            return TPdfError::None;
        return AddList(parent, *array);
    }

    /// A list that starts with a text is a label. Any other holds the children of the group before it, if there is one.
    TPdfError AddList(CPdfOCGTree& parent, const CPdfArray& array)
    {
        CPdfStringBuffer label;
        const TPdfError labelError = array.GetValueEx(0, label);
        PDF_TRY(OnlyFatal(labelError));
        const bool isLabel = Succeeded(labelError);
        m_entryCount += label.Length() / kLabelUnitsPerEntry;

        // In [A [B C] [D]] the first list fills A with B and C. A then has children, so [D] gets a
        // node of its own with a null identifier and no label.
        if (isLabel || !EndsWithChildlessGroup(parent))
            PDF_TRY(AddChild(parent, {}));
        // There is a last child here: either it was just added, or the check above found a group.
        CPdfOCGTree& node = *parent.m_children.Last();
        if (isLabel)
            node.m_label = std::move(label);
        // Element 0 is skipped when it has been taken as the label.
        return Load(node, array, isLabel ? 1 : 0);
    }

    static bool EndsWithChildlessGroup(const CPdfOCGTree& parent)
    {
        const auto children = parent.Children();
        return !children.empty() && !children.back()->Id().IsNull() && children.back()->Children().empty();
    }

    static TPdfError AddChild(CPdfOCGTree& parent, CPdfObjectIdentifier id)
    {
        CPdfOCGTreePtr child;
        PDF_TRY(PdfCreate(child, id));
        return parent.m_children.Add(std::move(child));
    }

    CPdfResolver m_resolver;
    const CPdfOptionalContentGroupMap& m_groups;
    CPdfMap<CPdfObjectIdentifier, const CPdfArray*> m_loaded;
    CPdfSet<const CPdfArray*> m_path;
    size_t m_entryCount = 0;
};

TPdfError CPdfOCGTree::Create(CPdfDocumentBase& document, const CPdfOptionalContentGroupMap& groups,
                              const CPdfObject& order, CPdfOCGTreePtr& root)
{
    CLoader loader(document, groups);
    const CPdfArray* array = nullptr;
    PDF_TRY(loader.FindArray(order, array));
    CPdfOCGTreePtr tree;
    if (array) {
        PDF_TRY(PdfCreate(tree));
        PDF_TRY(loader.Load(*tree, *array, 0));
    }
    // An Order that is no array gives a null root, not an empty tree.
    root = std::move(tree);
    return TPdfError::None;
}
