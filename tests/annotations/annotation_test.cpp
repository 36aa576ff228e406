/*
 * Builds small PDF files in memory, edits their annotations through a loaded page and compares
 * what the document then stores with what went in. A test composes annotation dictionaries with
 * CPdfBuilder, names them in the page's "Annots", takes the annotations from the page, and calls
 * Serialize on the annotation or the page before it looks at the result. Stored reads dictionaries
 * from the open document, while StoredAnnots opens saved bytes afresh and so sees what a later
 * reader of the file would. Indirect objects are added to the builder ahead of the page, because
 * the page's text needs the numbers that the builder hands out.
 */
#include "annotations/annotation.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/syntax.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Members are destroyed in reverse order, so the page goes before the document that it was loaded
// from. Swapping the two fields would turn that round.
struct TFixture {
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
};

TFixture PageWithAnnots(CPdfBuilder& pdf, const std::string& annots)
{
    // The text goes between the brackets as it stands, so a caller can pass references, direct
    // dictionaries, null or a reference to nothing, in the order that the test depends on.
    pdf.AddPage("", "", "/MediaBox [0 0 200 100] /Annots [" + annots + "]");
    // The page starts out null because it can be loaded only once the document is in its place in
    // the fixture.
    TFixture fixture{OpenEditableDocument(pdf.Build()), nullptr};
    fixture.page = LoadPage(*fixture.document);
    return fixture;
}

CPdfDictionaryPtr Stored(CPdfDocument& document, CPdfObjectIdentifier id)
{
    CPdfDictionaryPtr dictionary;
    // GoogleTest's fatal assertions leave a function without a value, so helpers that return a
    // result check with REQUIRE_OK instead.
    REQUIRE_OK(document.LoadDictionary(id, dictionary));
    return dictionary;
}

TEST(Annotation, KeepsTheEntriesThatItDoesNotWrite)
{
    CPdfBuilder pdf;
    const int group = pdf.Add("<< /Type /OCG /Name (Layer) >>");
    const int parent = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>");
    // None of these entries is touched by SetColor. XApp is a key that no PDF feature defines, and
    // it stands for whatever another application may have stored.
    const std::string kept = "/OC " + Ref(group) + " /IRT " + Ref(parent) +
                             " /StructParent 4 /State /Accepted /StateModel /Review /RC (<b>x</b>) /XApp 7";
    const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /Contents (a) " + kept + " >>");
    TFixture f = PageWithAnnots(pdf, Ref(parent) + " " + Ref(note));

    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    REQUIRE_OK(f.page->GetAnnotation({uint32_t(note), 0}, annotation));
    // The note has no "C" in the file. Finding that key below therefore proves that the dictionary
    // was really written anew, and that the other keys survived the writing instead of merely
    // being read from an untouched object.
    ASSERT_OK(annotation->SetColor(0, 0, 255));
    ASSERT_OK(annotation->Serialize());
    CPdfDictionaryPtr written = Stored(*f.document, annotation->Id());
    for (const char* key : {"OC", "IRT", "StructParent", "State", "StateModel", "RC", "XApp", "C"})
        EXPECT_TRUE(written->Find(key)) << key;

    // Rich text stands for the contents, and goes with them.
    ASSERT_OK(annotation->SetContents(u"b"));
    ASSERT_OK(annotation->Serialize());
    written = Stored(*f.document, annotation->Id());
    EXPECT_FALSE(written->Find("RC"));
    // The private key outlives the removal of "RC", so the contents edit drops the one entry that
    // it contradicts and does not rebuild the dictionary from known entries.
    EXPECT_TRUE(written->Find("XApp"));
}

TEST(Annotation, KeepsEveryOpacityThroughWriting)
{
    CPdfBuilder pdf;
    const int square = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
    TFixture f = PageWithAnnots(pdf, Ref(square));
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    REQUIRE_OK(f.page->GetAnnotation({uint32_t(square), 0}, annotation));
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int opacity = 0; opacity <= 255; ++opacity) {
        ASSERT_OK(annotation->SetStrokeOpacity(uint8_t(opacity)));
        ASSERT_OK(annotation->Serialize());
        // Without the reload the getter could answer from the value just set, and the stored
        // number would go untested.
        ASSERT_OK(annotation->Reload(f.page));
        uint8_t read = 0;
        ASSERT_TRUE(annotation->GetStrokeOpacity(read));
        EXPECT_EQ(read, opacity);
    }
}

// The number 0.399994 lies between two byte steps: times 255 it is 101.998. Going through a byte
// would store 101 / 255 = 0.396078 or 102 / 255 = 0.4, so an exact match after writing shows that
// the number from the file was kept.
TEST(Annotation, KeepsAnOpacityThatNoEditChanged)
{
    CPdfBuilder pdf;
    const int highlight = pdf.Add("<< /Type /Annot /Subtype /Highlight /Rect [10 10 110 22] /C [1 1 0] /CA 0.399994 "
                                  "/QuadPoints [10 22 110 22 10 10 110 10] >>");
    const int square = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [20 40 60 80] /C [0 0 1] /CA 0.399994 >>");
    TFixture f = PageWithAnnots(pdf, Ref(highlight) + " " + Ref(square));
    for (const int id : {highlight, square}) {
        CPdfAutoReleasePtr<CPdfAnnotation> annotation;
        REQUIRE_OK(f.page->GetAnnotation({uint32_t(id), 0}, annotation));
        const CPdfRect rect = annotation->Rect();
        // The left edge shifts by 30 and the right by 50, which widens the highlight from 100 to
        // 120. That calls for a new appearance, the part of the output that the second half of the
        // test searches for the opacity.
        ASSERT_OK(annotation->SetRect({rect.left + 30, rect.top + 5, rect.right + 50, rect.bottom}));
        uint8_t byte = 0;
        ASSERT_TRUE(annotation->GetStrokeOpacity(byte));
        ASSERT_OK(annotation->SetStrokeOpacity(byte));  // What the byte getter answered changes nothing.
        ASSERT_OK(annotation->Serialize());
        EXPECT_EQ(Stored(*f.document, annotation->Id())->GetValueOr("CA", 0.0), 0.399994) << id;
    }

    // The new appearances draw the opacity as read, too.
    CTempDir dir;
    const std::string expanded = dir / "expanded.pdf";
    // Content and graphics states may sit compressed in the saved file. The qpdf tool, which must
    // be installed, writes the streams expanded and the objects outside object streams, so that a
    // plain text search can find them.
    CommandOutput(
        {"qpdf", "--qdf", "--object-streams=disable", dir.Write("moved.pdf", SavedBytes(*f.document)), expanded});
    const std::string bytes = ReadFile(expanded);
    // This is 101 / 255 to six digits, the trace that a detour through a truncated byte would
    // leave.
    EXPECT_EQ(bytes.find("0.396078"), std::string::npos);
    size_t drawn = 0;
    // Each search starts one byte behind the last match, so no match is counted twice and the loop
    // ends at npos. PDF names are case-sensitive: the annotations' own "/CA" entries do not match
    // "/ca".
    for (size_t at = bytes.find("/ca 0.399994"); at != std::string::npos; at = bytes.find("/ca 0.399994", at + 1))
        ++drawn;
    // One match comes from the highlight's appearance and one from the square's.
    EXPECT_EQ(drawn, 2u);

    CPdfAutoReleasePtr<CPdfAnnotation> changed;
    REQUIRE_OK(f.page->GetAnnotation({uint32_t(square), 0}, changed));
    ASSERT_OK(changed->SetStrokeOpacity(102));
    ASSERT_OK(changed->Serialize());
    // A real change does go through the byte: 102 / 255 is 0.4, and the division rounds to the
    // same double as the literal, so exact comparison holds.
    EXPECT_EQ(Stored(*f.document, changed->Id())->GetValueOr("CA", 0.0), 0.4);
}

TEST(PageAnnotations, WritesBackWhatItCannotEditAtItsPlace)
{
    CPdfBuilder pdf;
    const int noRect = pdf.Add("<< /Type /Annot /Subtype /Text /Contents (no rect) >>");
    const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>");
    const std::string screen = "<< /Type /Annot /Subtype /Screen /Rect [10 10 20 20] /MK << /R 90 >> >>";
    const std::string squiggly = "<< /Type /Annot /Subtype /Squiggly /Rect [30 30 40 40] /QuadPoints [30 40 40 40 "
                                 "30 30 40 30] >>";
    // Entries that are no annotation at all, a null and a reference to nothing, keep their places too.
    TFixture f = PageWithAnnots(pdf, screen + " " + Ref(noRect) + " " + squiggly + " " + Ref(note) + " null 999 0 R");
    CPdfPage::TAnnotations annotations;
    REQUIRE_OK(f.page->GetAnnotations(annotations));
    // Six entries yield three annotations. The null and the reference to nothing are no
    // dictionaries, and of the four dictionaries the one without "Rect", an entry that PDF
    // requires, is left out.
    ASSERT_EQ(annotations.Size(), 3u);

    // Turning the page changes no annotation, yet it makes the page write its dictionary, and
    // "Annots" with it.
    ASSERT_OK(f.page->Rotate(90));
    ASSERT_OK(f.page->Serialize());
    const CPdfDictionaryPtr page = Stored(*f.document, f.page->Id());
    CPdfResolver resolver(*f.document);
    const CPdfArray* annots = nullptr;
    ASSERT_OK(page->GetValueEx("Annots", annots, resolver));
    // The count stays at six although three entries had no annotation object: what was skipped
    // when listing must not be lost when writing.
    ASSERT_EQ(annots->Size(), 6u);
    // Reading the first four entries as references also shows that the direct dictionaries at 0
    // and 2 have become objects of their own. Entry 4 is the null, so the loop stops before it.
    CPdfObjectIdentifier ids[4];
    for (size_t i = 0; i < 4; ++i)
        ASSERT_OK(annots->GetValueEx(i, ids[i]));
    EXPECT_EQ(ids[1], (CPdfObjectIdentifier{uint32_t(noRect), 0}));
    EXPECT_EQ(ids[3], (CPdfObjectIdentifier{uint32_t(note), 0}));
    CPdfObjectIdentifier nothing;
    ASSERT_OK(annots->GetValueEx(5, nothing));
    EXPECT_EQ(nothing, (CPdfObjectIdentifier{999, 0}));
    const CPdfDictionaryPtr screenWritten = Stored(*f.document, ids[0]);
    CPdfName subtype;
    ASSERT_OK(screenWritten->GetValueEx("Subtype", subtype));
    EXPECT_EQ(subtype, "Screen");
    EXPECT_TRUE(screenWritten->Find("MK"));
    EXPECT_TRUE(Stored(*f.document, ids[2])->Find("QuadPoints"));
}

/// The entries of the first page's "Annots" as the file holds them, each followed to its dictionary.
std::vector<std::string> StoredAnnots(std::string_view file)
{
    const CPdfDocumentPtr document = OpenDocument(file);
    const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
    CPdfResolver resolver(*document);
    // The comparison text comes from the raw dictionaries, not from annotation objects, so nothing
    // that an annotation class fills in or leaves out on loading can hide a difference.
    const CPdfDictionaryPtr stored = Stored(*document, page->Id());
    const CPdfArray* annots = nullptr;
    REQUIRE_OK(stored->GetValueEx("Annots", annots, resolver));
    std::vector<std::string> entries;
    for (size_t i = 0; i < annots->Size(); ++i) {
        // Asking for a dictionary through the resolver accepts direct entries and references
        // alike. A direct annotation that a save moved into its own object thus still gives the
        // same text.
        const CPdfDictionary* entry = nullptr;
        REQUIRE_OK(annots->GetValueEx(i, entry, resolver));
        entries.push_back(Formatted(entry));
    }
    return entries;
}

// Other applications write annotations straight into "Annots": here an ink stroke without an appearance, whose
// points a rewrite would sample anew, and a square without one.
const std::string kDirectAnnots =
    "<< /Type /Annot /Subtype /Ink /Rect [40 40 260 260] /F 4 /C [1 0 0] /BS << /W 3 >> /M (D:20200101000000Z) "
    "/InkList [[50 50 100 200 150 60 200 250 250 50]] >> "
    "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /C [0 0 1] /M (D:20200101000000Z) /Contents (sq) >>";

TEST(PageAnnotations, KeepsDirectAnnotationsThatNobodyEditedThroughOtherEdits)
{
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 300 300] /Annots [" + kDirectAnnots + "]");
    const std::string file = pdf.Build();
    const std::vector<std::string> read = StoredAnnots(file);
    ASSERT_EQ(read.size(), 2u);

    // Both edits make the page write "Annots" without touching the two annotations in it.
    const std::pair<const char*, std::function<TPdfError(CPdfPage&)>> edits[] = {
        {"rotation", [](CPdfPage& page) { return page.Rotate(90); }},
        {"new note",
         [](CPdfPage& page) {
             return page.AddAnnotation(CPdfAnnotation::TType::Text, {0, 0}, {9, 9}, false, nullptr);
         }},
    };
    for (const auto& [name, edit] : edits) {
        // Opening the file anew for each edit keeps the rotation out of the second round.
        const CPdfDocumentPtr document = OpenEditableDocument(file);
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        ASSERT_OK(edit(*page)) << name;
        ASSERT_OK(page->Serialize()) << name;
        const std::vector<std::string> saved = StoredAnnots(SavedBytes(*document));
        // The new note adds an entry, hence at least two and not exactly two. The old ones must
        // still come first, at 0 and 1, and match in full text, including the date in "M" and the
        // ink points.
        ASSERT_GE(saved.size(), 2u) << name;
        EXPECT_EQ(saved[0], read[0]) << name;
        EXPECT_EQ(saved[1], read[1]) << name;
    }
}

TEST(PageAnnotations, SavesTheEditOfADirectAnnotationAndKeepsItsNeighbour)
{
    CPdfBuilder pdf;
    pdf.AddPage("", "", "/MediaBox [0 0 300 300] /Annots [" + kDirectAnnots + "]");
    const std::string file = pdf.Build();
    const std::vector<std::string> read = StoredAnnots(file);

    // Written with the page alone, with another edit of it, and by the annotation itself before the page.
    for (const std::string_view way : {"page", "rotated", "annotation"}) {
        const CPdfDocumentPtr document = OpenEditableDocument(file);
        const CPdfAutoReleasePtr<CPdfPage> page = LoadPage(*document);
        CPdfPage::TAnnotations annotations;
        REQUIRE_OK(page->GetAnnotations(annotations));
        ASSERT_EQ(annotations.Size(), 2u);
        // Entry 1 is the blue square, which turns red: "C" goes from [0 0 1] to [1 0 0]. The ink
        // stroke at 0 stays unedited and has to come out unchanged.
        ASSERT_OK(annotations[1]->SetColor(255, 0, 0));
        if (way == "rotated") {
            ASSERT_OK(page->Rotate(90));
        } else if (way == "annotation") {
            // The annotation is already written when the page's turn comes, so the page has to
            // take up the new object in place of the direct dictionary that it read.
            ASSERT_OK(annotations[1]->Serialize());
        }
        ASSERT_OK(page->Serialize());
        const std::vector<std::string> saved = StoredAnnots(SavedBytes(*document));
        ASSERT_EQ(saved.size(), 2u) << way;
        EXPECT_EQ(saved[0], read[0]) << way;
        EXPECT_NE(saved[1].find("/C [1 0 0]"), std::string::npos) << way << ": " << saved[1];
        EXPECT_NE(saved[1].find("/Contents (sq)"), std::string::npos) << way << ": " << saved[1];
    }
}

TEST(PageAnnotations, ListsAnObjectThatAnnotsRepeatsOnce)
{
    // With a million entries the way repeats are detected matters: comparing each entry with all
    // those before it would take about 5 * 10^11 steps.
    constexpr size_t kRepeats = 1'000'000;
    CPdfBuilder pdf;
    const int square = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
    const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [20 20 30 30] >>");
    std::string annots;
    for (size_t i = 0; i < kRepeats; ++i)
        annots += Ref(square) + " ";
    TFixture f = PageWithAnnots(pdf, annots + Ref(note));
    CPdfPage::TAnnotations annotations;
    REQUIRE_OK(f.page->GetAnnotations(annotations));
    ASSERT_EQ(annotations.Size(), 2u);
    EXPECT_EQ(annotations[0]->Id(), (CPdfObjectIdentifier{uint32_t(square), 0}));

    // The repeats keep their places through an edit of the page, and go with the annotation that they name.
    const auto storedAnnots = [&] {
        const CPdfDictionaryPtr page = Stored(*f.document, f.page->Id());
        CPdfResolver resolver(*f.document);
        const CPdfArray* stored = nullptr;
        REQUIRE_OK(page->GetValueEx("Annots", stored, resolver));
        return stored->Size();
    };
    ASSERT_OK(f.page->Rotate(90));
    ASSERT_OK(f.page->Serialize());
    EXPECT_EQ(storedAnnots(), kRepeats + 1);
    // One removal takes out a million entries and leaves the note's. Dropping just the first would
    // let the removed square show up again on the next reading.
    ASSERT_OK(f.page->RemoveAnnotation(*annotations[0], false));
    ASSERT_OK(f.page->Serialize());
    EXPECT_EQ(storedAnnots(), 1u);
    // The vector still holds the removed square. A size of one afterwards shows that the call
    // replaces the contents and does not append.
    REQUIRE_OK(f.page->GetAnnotations(annotations));
    ASSERT_EQ(annotations.Size(), 1u);
    EXPECT_EQ(annotations[0]->Id(), (CPdfObjectIdentifier{uint32_t(note), 0}));
}

// Counted before they are made, repeats and what names no object count for nothing, and what cannot be read yet for
// one; once made, the count is theirs.
TEST(PageAnnotations, AreCountedWithoutBeingMade)
{
    CPdfBuilder pdf;
    const std::string square = Ref(pdf.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>"));
    const std::string note = Ref(pdf.Add("<< /Type /Annot /Subtype /Text /Rect [20 20 30 30] >>"));
    TFixture f = PageWithAnnots(pdf, square + " " + square +
                                         " null 5 << /Type /Annot /Subtype /Circle /Rect [0 0 5 5] "
                                         ">> 999 0 R 0 0 R " +
                                         note + " " + square);
    size_t count = 0;
    REQUIRE_OK(f.page->GetAnnotationCount(count));
    // The square counts once for its three references, and the circle and the note bring the count
    // to three. The fourth is an entry that cannot be ruled out before it is read; GetAnnotations
    // reads it, and the count falls to three.
    EXPECT_EQ(count, 4u);
    CPdfPage::TAnnotations annotations;
    REQUIRE_OK(f.page->GetAnnotations(annotations));
    EXPECT_EQ(annotations.Size(), 3u);
    REQUIRE_OK(f.page->GetAnnotationCount(count));
    EXPECT_EQ(count, 3u);
    ASSERT_OK(f.page->RemoveAnnotation(*annotations[0], false));
    REQUIRE_OK(f.page->GetAnnotationCount(count));
    // Removing the square lowers the count by one, not by the number of references to it.
    EXPECT_EQ(count, 2u);
}

TEST(PageAnnotations, RemovingAnAnnotationOfAnotherPageChangesNothing)
{
    CPdfBuilder pdf;
    const int note = pdf.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>");
    pdf.AddPage("", "", "/Annots [" + Ref(note) + "]");
    pdf.AddPage("");
    const CPdfDocumentPtr document = OpenEditableDocument(pdf.Build());
    const CPdfAutoReleasePtr<CPdfPage> first = LoadPage(*document, 0);
    const CPdfAutoReleasePtr<CPdfPage> second = LoadPage(*document, 1);
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    REQUIRE_OK(first->GetAnnotation({uint32_t(note), 0}, annotation));

    // A refused removal has to leave the second page without pending changes, or a save would
    // write a page that nobody edited. The annotation stays usable, as its own page then removes
    // it.
    EXPECT_EQ(second->RemoveAnnotation(*annotation, false), TPdfError::NotFound);
    EXPECT_FALSE(second->HasPendingChanges());
    ASSERT_OK(first->RemoveAnnotation(*annotation, false));
    EXPECT_TRUE(first->HasPendingChanges());
}

// Here "N" maps state names to streams and "AS" picks one. Once "N" is a single stream, a leftover
// "AS" of "On" would name a state that is no longer there, and the appearance would not be found.
TEST(Annotation, ForgetsTheStateWithANewNormalAppearance)
{
    CPdfBuilder pdf;
    const int on = pdf.AddStream("/BBox [0 0 1 1]", "0 0 1 1 re f");
    const int fresh = pdf.AddStream("/BBox [0 0 1 1]", "0 0 1 1 re f");
    const int check =
        pdf.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AS /On /AP << /N << /On " + Ref(on) + " >> >> >>");
    TFixture f = PageWithAnnots(pdf, Ref(check));
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    REQUIRE_OK(f.page->GetAnnotation({uint32_t(check), 0}, annotation));
    ASSERT_TRUE(annotation->HasValidAppearanceStream());
    ASSERT_OK(annotation->SetNormalAppearance({uint32_t(fresh), 0}));
    EXPECT_TRUE(annotation->HasValidAppearanceStream());
    CPdfObjectIdentifier id;
    ASSERT_OK(annotation->GetAppearanceStreamId(CPdfAnnotation::TAppearanceMode::Normal, "", id));
    EXPECT_EQ(id, (CPdfObjectIdentifier{uint32_t(fresh), 0}));
}

// Squares that name one appearance hold one "AP" between them, and a change to one's is its own; its "D" goes, the
// others' stays.
TEST(Annotation, ChangesAnAppearanceThatOthersShareForItselfAlone)
{
    CPdfBuilder pdf;
    const std::string look = Ref(pdf.AddStream("/BBox [0 0 1 1]", "0 0 1 1 re f"));
    const std::string down = Ref(pdf.AddStream("/BBox [0 0 1 1]", "0 0 1 1 re S"));
    const int fresh = pdf.AddStream("/BBox [0 0 1 1]", "0 0 1 1 re f");
    std::string annots;
    for (int i = 0; i < 3; ++i)
        annots += Ref(pdf.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N " + look + " /D " + down +
                              " >> >>")) +
                  " ";
    TFixture f = PageWithAnnots(pdf, annots);
    CPdfPage::TAnnotations squares;
    REQUIRE_OK(f.page->GetAnnotations(squares));
    ASSERT_EQ(squares.Size(), 3u);
    // The middle square is changed so that a neighbour is checked on either side.
    ASSERT_OK(squares[1]->SetNormalAppearance({uint32_t(fresh), 0}));
    const auto stream = [](const CPdfAnnotation& square, CPdfAnnotation::TAppearanceMode mode) {
        CPdfObjectIdentifier id;
        EXPECT_OK(square.GetAppearanceStreamId(mode, "", id));
        return Ref(int(id.number));
    };
    using enum CPdfAnnotation::TAppearanceMode;
    EXPECT_EQ(stream(*squares[1], Normal), Ref(fresh));
    // With its "D" gone the pressed look falls back to the normal one, as PDF defines, so both
    // modes give the fresh stream.
    EXPECT_EQ(stream(*squares[1], Down), Ref(fresh));
    for (const size_t other : {0, 2}) {
        EXPECT_EQ(stream(*squares[other], Normal), look) << other;
        EXPECT_EQ(stream(*squares[other], Down), down) << other;
    }
}

// The normal appearance as each kind of entry holds it, with and without a chosen state.
TEST(Annotation, FindsTheAppearanceStreamOfEachKindOfEntry)
{
    CPdfBuilder pdf;
    const std::string stream = Ref(pdf.AddStream("/BBox [0 0 1 1]", "0 0 1 1 re f"));
    const std::string states = Ref(pdf.Add("<< /On " + stream + " >>"));
    // A single stream answers for whatever state is asked. A dictionary of states gives the named
    // stream, a null id without an error for a state that it lacks, and an error when no state is
    // named, since nothing then chooses among its streams.
    const struct {
        std::string entry, state;
        TPdfError error;
        std::string found;
    } cases[] = {
        {stream, "", TPdfError::None, stream},
        {stream, "On", TPdfError::None, stream},
        {"<< /On " + stream + " >>", "On", TPdfError::None, stream},
        {"<< /On " + stream + " >>", "Off", TPdfError::None, "null"},
        {states, "On", TPdfError::None, stream},
        {"<< /On " + stream + " >>", "", TPdfError::Unexpected, ""},
    };
    std::string annots;
    for (const auto& c : cases)
        annots += " << /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N " + c.entry + " >> >>";
    TFixture f = PageWithAnnots(pdf, annots);
    CPdfPage::TAnnotations annotations;
    REQUIRE_OK(f.page->GetAnnotations(annotations));
    // Annotation i must belong to case i. If one were left out the indexes below would shift, so
    // the sizes are compared first.
    ASSERT_EQ(annotations.Size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& [entry, state, error, found] = cases[i];
        CPdfObjectIdentifier id;
        EXPECT_EQ(annotations[i]->GetAppearanceStreamId(CPdfAnnotation::TAppearanceMode::Normal, state, id), error)
            << entry << " " << state;
        // The id is looked at only on success, and a null id is spelled "null" to compare with the
        // table.
        if (error == TPdfError::None) {
            EXPECT_EQ(id.IsNull() ? "null" : Ref(int(id.number)), found) << entry << " " << state;
        }
    }
}

// A stream added as the normal appearance leaves the pressed and hovered looks; one set as the only look does not.
TEST(Annotation, AddsANormalAppearanceBesideTheOthersOrSetsItAlone)
{
    CPdfBuilder pdf;
    const int down = pdf.AddStream("/BBox [0 0 1 1]", "0 0 1 1 re f");
    const int square = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N " +
                               Ref(pdf.AddStream("/BBox [0 0 1 1]", "")) + " /D " + Ref(down) + " >> >>");
    TFixture f = PageWithAnnots(pdf, Ref(square));
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    REQUIRE_OK(f.page->GetAnnotation({uint32_t(square), 0}, annotation));
    CPdfDictionaryPtr header;
    REQUIRE_OK(PdfCreate(header));
    // The header becomes the stream's dictionary, and "BBox" is the entry that a form needs to say
    // which area it draws.
    REQUIRE_OK(header->SetValueEx("BBox", CPdfArray::Create(CPdfRect{0, 0, 10, 10})));
    const auto streamOf = [&](CPdfAnnotation::TAppearanceMode mode) {
        CPdfObjectIdentifier id;
        EXPECT_OK(annotation->GetAppearanceStreamId(mode, "", id));
        return id;
    };

    CPdfObjectIdentifier added;
    ASSERT_OK(annotation->AddNormalAppearanceStream(*header, AsBytes("0 0 10 10 re f"), added));
    EXPECT_EQ(streamOf(CPdfAnnotation::TAppearanceMode::Normal), added);
    EXPECT_EQ(streamOf(CPdfAnnotation::TAppearanceMode::Down), (CPdfObjectIdentifier{uint32_t(down), 0}));

    CPdfObjectIdentifier alone;
    // Setting drops the stored "D", so the pressed look falls back to the new stream, whereas
    // after the call before it still gave the one from the file.
    ASSERT_OK(annotation->SetNormalAppearanceStream(*header, AsBytes("0 0 5 5 re f"), alone));
    EXPECT_NE(alone, added);
    EXPECT_EQ(streamOf(CPdfAnnotation::TAppearanceMode::Down), alone);
}

}  // namespace
