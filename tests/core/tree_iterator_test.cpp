/*
 * Walks and searches name and number trees whose nodes are written as PDF source, some sound and
 * some malformed. A test adds nodes to pdf, then Open builds the document and gives an iterator
 * over a root parsed apart from it. Find moves to a key and Next goes on from there, so Walk lists
 * what lies after the current entry.
 */
#include "core/objects/tree_iterator.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/test_document.h"

namespace {

class TreeIterator : public testing::Test {
protected:
    TreeIterator() { pdf.AddPage(""); }

    // Nodes have to be added before the call, as the document is built here. Document and root
    // stay in the fixture so that they outlive this function; another call replaces them.
    template <typename Iterator>
    Iterator Open(const std::string& rootSource)
    {
        m_document = OpenDocument(pdf.Build());
        m_root = ParseObject(rootSource);
        return Iterator(m_document, *m_root->Dictionary());
    }

    /// The rest of the entries, and the code that ended the walk.
    static std::string Walk(CPdfTreeIterator& iterator)
    {
        std::string text;
        TPdfError error;
        while (Succeeded(error = iterator.Next()))
            text += Formatted(iterator.Key()) + "=" + Formatted(iterator.Value()) + " ";
        return text + std::to_string(int(error));
    }

    CPdfBuilder pdf;

private:
    CPdfDocumentPtr m_document;
    CPdfObjectPtr m_root;
};

}  // namespace

TEST_F(TreeIterator, FindsAndVisitsNamesAcrossLevels)
{
    // The third key is a reference and gets resolved, while the value 9 0 R is given as it stands.
    const int left = pdf.Add("<</Limits[(B)(ab)]/Names[(B) 1 (a) 2 " + Ref(pdf.Add("(ab)")) + " 9 0 R]>>");
    // The names are out of order within correct limits. A walk keeps their stored order, and Find
    // must still reach them.
    const int unsorted = pdf.Add("<</Limits[(abc)(\\377)]/Names " + Ref(pdf.Add("[(\\377) 4 (x) 5 (abc) 6]")) + ">>");
    const int kids = pdf.Add("[<</Limits[(ab)(ab)]/Names[]>>" + Ref(unsorted) + "]");
    auto tree =
        Open<CPdfNameTreeIterator>("<</Kids[" + Ref(left) + "<</Limits[(ab)(\\377)]/Kids " + Ref(kids) + ">>]>>");

    EXPECT_EQ(Walk(tree), "(B)=1 (a)=2 (ab)=9 0 R (\377)=4 (x)=5 (abc)=6 -998");
    EXPECT_EQ(tree.Next(), TPdfError::NotFound);
    // The keys jump back and forth, so Find cannot rely on where the last search ended. The last
    // key, "ab", is the third entry, and the walk below goes on behind it.
    for (const char* key : {"B", "a", "abc", "x", "\377", "ab"}) {
        ASSERT_OK(tree.Find(key)) << key;
        EXPECT_EQ(Formatted(tree.Key()), "(" + std::string(key) + ")");
    }
    EXPECT_EQ(Walk(tree), "(\377)=4 (x)=5 (abc)=6 -998");
    // "b" lies within a node's limits without being there; the other two lie outside all limits.
    for (const char* key : {"", "b", "\377\377"})
        EXPECT_EQ(tree.Find(key), TPdfError::NotFound) << key;
}

TEST_F(TreeIterator, OrdersNumbersOverTheirWholeRange)
{
    // Compared by subtraction in 32 bits, -2000000000 - 2000000000 would wrap to 294967296 and
    // turn the order round.
    auto tree = Open<CPdfNumberTreeIterator>("<</Kids[<</Limits[-2000000000 -2000000000]/Nums[-2000000000/Low]>>"
                                             "<</Limits[2000000000 2000000000]/Nums[2000000000/High]>>]>>");
    ASSERT_OK(tree.Find(2000000000));
    EXPECT_EQ(Formatted(tree.Value()), "/High");
}

TEST_F(TreeIterator, ReportsMalformedTrees)
{
    // A key that is no integer and incomplete limits count as corrupt, but a kid without limits is
    // merely not searched, so 3 is not found.
    const std::pair<const char*, TPdfError> cases[] = {
        {"<</Nums[3.0/A]>>", TPdfError::Corrupted},
        {"<</Nums[null/A]>>", TPdfError::Corrupted},
        {"<</Kids[<</Limits[3]/Nums[3/A]>>]>>", TPdfError::Corrupted},
        {"<</Kids[<</Nums[3/A]>>]>>", TPdfError::NotFound},
        {"<</Kids 3>>", TPdfError::InvalidArgument},
    };
    for (const auto& [root, error] : cases)
        EXPECT_EQ(Open<CPdfNumberTreeIterator>(root).Find(3), error) << root;
}

TEST_F(TreeIterator, EndsAtCyclesAndSharedNodes)
{
    const int cycle = pdf.Reserve();
    // The array's one kid has the array itself as its Kids. Limits 0 to 9 take in 3, so Find goes
    // down into it as well.
    pdf.Set(cycle, "[<</Limits[0 9]/Kids " + Ref(cycle) + ">>]");
    int shared = pdf.Add("<</Nums[]>>");
    // Sixty levels that name the same child twice give 2^60 paths through 61 nodes. No entry lies
    // on the way to stop at, so the walk has to give up instead of trying them all.
    for (int level = 0; level < 60; ++level)
        shared = pdf.Add("<</Kids[" + Ref(shared) + " " + Ref(shared) + "]>>");

    EXPECT_EQ(Open<CPdfNumberTreeIterator>("<</Kids " + Ref(cycle) + ">>").Find(3), TPdfError::Corrupted);
    EXPECT_EQ(Open<CPdfNumberTreeIterator>("<</Kids " + Ref(cycle) + ">>").Next(), TPdfError::Corrupted);
    EXPECT_EQ(Open<CPdfNumberTreeIterator>("<</Kids[" + Ref(shared) + "]>>").Next(), TPdfError::Corrupted);
}
