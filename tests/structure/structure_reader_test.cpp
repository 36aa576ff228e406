/*
 * Each test builds a small PDF, opens it and questions the document's structure reader about the
 * parent tree, role map, elements or class map. OpenWithRoot does the set-up for three of the
 * tests. The remaining one writes its own catalog entry, because it needs a root reference that
 * leads to no usable tree.
 */
#include "document/document.h"
#include "structure/structure_reader.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/test_document.h"

namespace {

/// A document whose structure tree root has these entries; `@n` stands for the n-th object added after it.
struct TReaderDocument {
    CPdfDocumentPtr document;
    // Plain pointer obtained from the document and not released here, so the document is kept
    // beside it.
    CPdfLogicalStructureV2* reader = nullptr;
    // Object number of the tree root, with which the undo test replaces that object.
    int root = 0;
};

// Placeholders are replaced in the root entries only; the added objects must spell out their own
// references. An index has to be a single digit, since two characters are replaced and "@1" would
// also match the start of "@10".
TReaderDocument OpenWithRoot(const std::string& rootEntries, const std::vector<std::string>& objects = {},
                             bool editable = false)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    // Reserved before the other objects are added and filled in last, once the numbers that its
    // entries refer to are known.
    const int root = pdf.Reserve();
    std::string entries = rootEntries;
    for (size_t i = 0; i < objects.size(); ++i) {
        const int number = pdf.Add(objects[i]);
        for (size_t at; (at = entries.find("@" + std::to_string(i))) != std::string::npos;)
            entries.replace(at, 2, Ref(number));
    }
    pdf.Set(root, "<< /Type /StructTreeRoot " + entries + " >>");
    pdf.AddCatalogEntries("/StructTreeRoot " + Ref(root));
    TReaderDocument opened;
    opened.document = editable ? OpenEditableDocument(pdf.Build()) : OpenDocument(pdf.Build());
    opened.reader = opened.document->Part<CPdfLogicalStructureV2>();
    opened.root = root;
    return opened;
}

// Keeps the object numbers and drops the generations. A null identifier shows up as 0, which is
// how the row with `null` comes to expect 5, 0, 7.
std::vector<uint32_t> Numbers(std::span<const CPdfObjectIdentifier> ids)
{
    std::vector<uint32_t> numbers;
    for (const auto id : ids)
        numbers.push_back(id.number);
    return numbers;
}

TEST(StructureReader, ReadsTheParentTreeAndItsArraysWhenAskedFor)
{
    // A key whose value is not an array answers Corrupted, while a tree that is refused as a whole
    // answers NotFound even for a well-formed entry. So 2.0 serves as key 2, but 2.5 makes key 1
    // unfindable.
    const struct {
        std::string entries;
        int32_t key;
        TPdfError expected;
        std::vector<uint32_t> elements;
    } cases[] = {
        {"", 0, TPdfError::NotFound, {}},
        {"/ParentTree << /Nums [0 [5 0 R null 7 0 R]] >>", 0, TPdfError::None, {5, 0, 7}},
        {"/ParentTree << /Nums [3 @0] >>", 3, TPdfError::None, {9}},
        {"/ParentTree << /Nums [3 @1] >>", 3, TPdfError::Corrupted, {}},
        {"/ParentTree << /Nums [2.0 [8 0 R]] >>", 2, TPdfError::None, {8}},
        {"/ParentTree << /Nums [1 [8 0 R] 2.5 [8 0 R]] >>", 1, TPdfError::NotFound, {}},  // The tree is refused.
        {"/ParentTree << /Nums [1 [<< >>]] >>", 1, TPdfError::NotFound, {}},
        {"/ParentTree << /Kids [@2] >>", 4, TPdfError::None, {6}},
    };
    for (const auto& [entries, key, expected, elements] : cases) {
        // The same three objects go into every row, used or not: @0 is an indirect array, @1 a
        // dictionary where an array belongs, @2 a child node of the tree.
        const auto opened = OpenWithRoot(entries, {"[9 0 R]", "<< /Not /AnArray >>", "<< /Nums [4 [6 0 R]] >>"});
        ASSERT_TRUE(opened.reader);
        CPdfStructParents::TPtr parents;
        EXPECT_EQ(opened.reader->GetStructParents(key, parents), expected) << entries;
        // Rows that expect an error leave no parents to read, so they are compared as an empty
        // list.
        EXPECT_EQ(parents ? Numbers(parents->Elements()) : std::vector<uint32_t>(), elements) << entries;
    }
}

TEST(StructureReader, MapsRolesToStandardTypesAndKeepsEachElementOnce)
{
    const auto opened = OpenWithRoot("/RoleMap << /Custom /Mine /Mine /H3 /H3 /P /Loop /Round /Round /Loop >> /K [@0]",
                                     {"<< /Type /StructElem /S /Custom /P 4 0 R /C [/Bold /Bold /Wide] /R 2 /K [0 "
                                      "<< /Type /MCR /MCID 1 >> 12 0 R] >>"});
    CPdfAsciiStringBuffer mapped;
    // Custom leads to Mine and Mine to H3. There the mapping stops, although the role map also
    // sends H3 on to P, because H3 is already a standard type.
    ASSERT_OK(opened.reader->MapRole("Custom", mapped));
    EXPECT_EQ(mapped.View(), "H3");
    ASSERT_OK(opened.reader->MapRole("Figure", mapped));
    EXPECT_EQ(mapped.View(), "Figure");
    // Loop and Round map to each other, so no standard type is ever reached and the name asked for
    // comes back.
    ASSERT_OK(opened.reader->MapRole("Loop", mapped));
    EXPECT_EQ(mapped.View(), "Loop");

    CPdfVector<CPdfObjectIdentifier> kids;
    ASSERT_OK(opened.reader->GetRootKids(kids));
    ASSERT_EQ(kids.Size(), 1u);
    CPdfStructElement::TPtr first, second;
    ASSERT_OK(opened.reader->GetStructElement(kids[0], first));
    ASSERT_OK(opened.reader->GetStructElement(kids[0], second));
    // Compares the pointers, not the contents: both calls must hand out one shared element.
    EXPECT_EQ(first.Ptr(), second.Ptr());
    EXPECT_EQ(first->Type(), "Custom");
    EXPECT_EQ(first->parent.number, 4u);
    EXPECT_EQ(first->revision, 2);
    // Bold is listed twice but counted once, which leaves Bold and Wide.
    EXPECT_EQ(first->ClassNames().Size(), 2u);
    ASSERT_EQ(first->Kids().size(), 3u);
    EXPECT_EQ(first->Kids()[0]->Type(), CPdfObject::TType::Integer);
    EXPECT_EQ(first->Kids()[1]->Type(), CPdfObject::TType::Integer);  // The MCID of the reference written in place.
    EXPECT_TRUE(first->Kids()[2]->IsReference());

    CPdfStructElement::TPtr broken;
    EXPECT_EQ(opened.reader->GetStructElement({2, 0}, broken), TPdfError::NotFound);  // The page tree has no S.
}

TEST(StructureReader, AnswersEmptyWithoutAUsableTree)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    pdf.AddCatalogEntries("/StructTreeRoot 7 0 R");
    const CPdfDocumentPtr document = OpenDocument(pdf.Build());
    auto* const reader = document->Part<CPdfLogicalStructureV2>();
    ASSERT_TRUE(reader);
    // Starts as a non-null identifier, so the check below proves that the call itself cleared it.
    CPdfObjectIdentifier root{1, 0};
    ASSERT_OK(reader->GetRootIdentifier(root));
    EXPECT_TRUE(root.IsNull());
    CPdfAsciiStringBuffer mapped;
    ASSERT_OK(reader->MapRole("P", mapped));
    EXPECT_EQ(mapped.View(), "P");
    CPdfStructParents::TPtr parents;
    EXPECT_EQ(reader->GetStructParents(0, parents), TPdfError::NotFound);
}

TEST(StructureReader, ReadsTheTreeAgainAfterUndo)
{
    const auto opened = OpenWithRoot("/ClassMap << /Bold << /O /Layout /TextAlign /End >> >>", {}, true);
    CPdfVector<CPdfObjectPtr> attributes;
    // Asked before the change, so that the reader has already answered from the old tree. A single
    // dictionary counts as a list of one.
    ASSERT_OK(opened.reader->GetClassAttributes("Bold", attributes));
    ASSERT_EQ(attributes.Size(), 1u);

    const auto changed = ParseObject("<< /Type /StructTreeRoot /ClassMap << /Bold [<< /O /A >> << /O /B >>] >> >>");
    ASSERT_OK(opened.document->SetObject({uint32_t(opened.root), 0}, *changed));
    // Undo, Redo and Undo again move between the old root with one attribute and the new one with
    // two; an answer remembered from another state would give the wrong size.
    ASSERT_OK(opened.document->PushState());
    ASSERT_OK(opened.document->Undo());
    ASSERT_OK(opened.document->Redo());
    attributes.Clear();
    ASSERT_OK(opened.reader->GetClassAttributes("Bold", attributes));
    EXPECT_EQ(attributes.Size(), 2u);

    ASSERT_OK(opened.document->Undo());
    attributes.Clear();
    ASSERT_OK(opened.reader->GetClassAttributes("Bold", attributes));
    EXPECT_EQ(attributes.Size(), 1u);
}

}  // namespace
