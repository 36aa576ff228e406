/*
 * Edits the outline, page labels, document information and attachments of small generated PDFs,
 * then checks the outcome by reopening the saved file and by asking qpdf, pdfinfo, pdfdetach and
 * pypdf, so that an error shared by the library's own reader and writer still shows. A test opens
 * its own document, changes it through the part objects, closes the changes into an undoable step
 * with PushState or CommitModifications, and then saves or undoes. The later tests turn to refused
 * input, cancellation, a locked file, and how long the part objects keep their document alive.
 */
#include "api/application.h"

#include <algorithm>
#include <sys/stat.h>

using namespace PDF;
using namespace testing;
using namespace std::chrono_literals;

namespace {

using DocumentParts = CApplication;

// Gives the same 300,000 bytes on every call, so a test can embed one result and compare with a
// fresh one instead of keeping the data. The value at a position is the low byte of its square
// divided by 32: position 6 gives 36 / 32 = 1, position 8 gives 64 / 32 = 2.
std::string BinaryData()
{
    std::string data(300'000, 0);
    for (size_t position = 0; position < data.size(); ++position)
        data[position] = char(position * position >> 5);
    return data;
}

/// One key of what qpdf reports, without white space.
std::string Json(const std::string& path, const std::string& key)
{
    // Spaces inside string values are stripped as well, so an expected pattern must contain none,
    // even where a title or label has them.
    std::string json = CommandOutput({"qpdf", "--json", "--json-key=" + key, path});
    std::erase_if(json, [](char character) { return character == ' ' || character == '\n'; });
    return json;
}

// Builds one document that uses each part, saves it once, and lets several programs read the same
// file. The Cyrillic title and file name check text outside ASCII on the way through.
TEST_F(DocumentParts, AreReadBackByOtherPrograms)
{
    const auto document = Open(WriteLetters("ABC"));
    const auto outline = document->Outline();
    // Page indexes count from 0 here, so index 1 is the second page. qpdf reports it below as
    // destpageposfrom1 2, while pypdf, which also counts from 0, prints 1.
    outline->InsertItem(0, u"Глава", ActionGoTo::CreateFit(document, document->GetPageId(1)), true, false, 0xFF0000);
    document->PushState();
    (*outline->begin())
        ->InsertChild(0, u"Section", ActionGoTo::CreateXYZ(document, document->GetPageId(2), 10, 20, {}), false, true,
                      0);
    // The range starts at page index 1 and its numbering at 4 in upper-case Roman, which qpdf has
    // to show as index 1 with /St 4, /S /R and the prefix App-.
    document->SetPageLabelRange(1, 2, u"App-", 4, PageLabelStyle::UppercaseRoman);
    document->DocumentInfo()->SetTitle(u"Q&A <1>");
    // The semicolon separates two authors and the quotes protect the comma in the second, so the
    // metadata must list Ann and Lee, Bo as separate entries.
    document->DocumentInfo()->SetAuthors(u"Ann; \"Lee, Bo\"");
    document->NameDictionary()->SetEmbeddedFile(u"data", document->EmbedFile(files.Write("данные.bin", BinaryData())));
    const std::string out = files / "out.pdf";
    document->Save(out);

    EXPECT_EQ(LettersOf(out), "ABC");
    // qpdf writes the kids of an item before its title, so the child's /XYZ destination and the
    // title Section are matched ahead of the parent's title. The zoom left empty above has to come
    // out as null.
    EXPECT_THAT(Json(out, "outlines"), ContainsRegex(R"("/Fit"\],"destpageposfrom1":2,"kids":.*"/XYZ",10,20,null\],)"
                                                     R"("destpageposfrom1":3,.*"Section"\}\].*"Глава")"));
    // The pypdf check is an extra: where the module cannot be imported the block is skipped and
    // the test can still pass on the other programs.
    if (RunCommand({"/usr/bin/python3", "-c", "import pypdf"}).exitCode == 0) {
        constexpr std::string_view kReadOutline = R"(
import sys, pypdf
reader = pypdf.PdfReader(sys.argv[1])
chapter, sections = reader.outline
print(chapter.title, reader.get_destination_page_number(chapter), chapter.typ)
print(sections[0].title, reader.get_destination_page_number(sections[0]), sections[0].typ, sections[0].left,
      sections[0].top, sections[0].zoom)
)";
        EXPECT_EQ(CommandOutput({"/usr/bin/python3", "-c", std::string(kReadOutline), out}),
                  "Глава 1 /Fit\nSection 2 /XYZ 10 20 NullObject\n");
    }
    EXPECT_THAT(Json(out, "pagelabels"), HasSubstr(R"("index":1,"label":{"/P":"u:App-","/S":"/R","/St":4})"));
    // The title has to be escaped in the XML metadata. The pattern stops before the closing angle
    // bracket because XML allows that character both escaped and plain.
    EXPECT_THAT(CommandOutput({"pdfinfo", "-meta", out}),
                AllOf(HasSubstr(">Q&amp;A &lt;1"), HasSubstr(">Ann<"), HasSubstr(">Lee, Bo<")));
    const CTempDir detached;
    CommandOutput({"pdfdetach", "-saveall", "-o", detached.Path(), out});
    // The extracted file is named after the embedded file and not after its key, data. Comparing
    // inside EXPECT_TRUE keeps a failure from printing 300,000 bytes twice.
    EXPECT_TRUE(ReadFile(detached / "данные.bin") == BinaryData());

    // The style flags and the colour are checked through the library itself, on a newly opened
    // document, so the values come from the file and not from the objects edited above.
    const auto chapter = *Open(out)->Outline()->begin();
    EXPECT_EQ(std::tuple(chapter->Bold(), chapter->Italic(), chapter->Color()), std::tuple(true, false, 0xFF0000u));
}

// Setting a value to nullopt removes it, and several edits before one PushState form a single
// step: one notification, one undo.
TEST_F(DocumentParts, InformationIsChangedRemovedAndUndone)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    pdf.AddTrailerEntries("/Info " +
                          Ref(pdf.Add("<< /Title (Old) /Author (Ann) /CreationDate (D:20240102030405Z) >>")));
    const auto document = Open(files.Write("in.pdf", pdf.Build()));
    std::vector<std::string> changed;
    // Stores the property names in the order they are announced. Three setters run before
    // PushState, yet the list must end up with the single entry DocumentInfo.
    document->PropertyChanged.Connect([&](auto&, auto& change) { changed.push_back(change.PropertyName); });
    const auto info = document->DocumentInfo();
    EXPECT_EQ(info->GetSubject(), std::nullopt);
    // 1704164645 seconds after the epoch is 2024-01-02 03:04:05 UTC. The next line writes the same
    // moment as 04:04:05 with an offset of one hour, so the offset must be subtracted.
    EXPECT_EQ(DocumentInfo::TryParseDate(*info->CreationDate()).time_since_epoch(), 1704164645s);
    EXPECT_EQ(DocumentInfo::TryParseDate(u"D:20240102040405+01'00'").time_since_epoch(), 1704164645s);
    EXPECT_THROW(DocumentInfo::TryParseDate(u"yesterday"), Error);

    info->SetTitle(std::nullopt);
    info->SetAuthors(std::nullopt);
    info->SetKeywords(DocumentInfo::Phrases{u"a", u"b c"});
    document->PushState();
    EXPECT_THAT(changed, ElementsAre("DocumentInfo"));
    EXPECT_EQ(info->GetTitle(), std::nullopt);
    EXPECT_EQ(info->Authors(), std::nullopt);
    // A phrase with a space in it is quoted when the list is joined, while a single word stays
    // bare.
    EXPECT_EQ(DocumentInfo::SerializePhrases(info->Keywords()), u"a; \"b c\"");

    document->Undo();
    // The same info object is read again after the undo, so it must follow the document's state
    // and not hold on to the values set through it.
    EXPECT_EQ(info->GetTitle(), u"Old");
    EXPECT_EQ(info->Authors(), DocumentInfo::Phrases{u"Ann"});
}

// Takes an attachment written by qpdf through extraction, a new description, removal and undo, and
// follows the events that the name dictionary sends meanwhile.
TEST_F(DocumentParts, AttachmentsAreExtractedRedescribedAndRemoved)
{
    const std::string path = files / "in.pdf";
    // The key, the file name and the type are all different, k, a.bin and image/x-test, so a
    // mix-up between them would show in the checks that follow.
    CommandOutput({"qpdf", WriteLetters("A"), path, "--add-attachment", files.Write("a.bin", BinaryData()), "--key=k",
                   "--mimetype=image/x-test", "--moddate=D:20240102030405Z", "--"});
    const auto document = Open(path);
    const auto names = document->NameDictionary();
    const auto file = names->GetEmbeddedFiles().value().at(u"k");
    EXPECT_EQ(file->Name(), u"a.bin");
    EXPECT_EQ(file->MimeType(), u"image/x-test");
    EXPECT_EQ(file->Size(), BinaryData().size());

    float progress = 0;
    const std::string copy = files / "copy";
    // The callback overwrites progress, so what remains is the last share reported, which must be
    // exactly 1 once the extraction has finished.
    document->ExtractEmbeddedFile(file, copy, {}, [&](float share) { progress = share; });
    EXPECT_TRUE(ReadFile(copy) == BinaryData());
    EXPECT_EQ(progress, 1);
    struct stat status {};
    stat(copy.c_str(), &status);
    // The extracted file takes over the modification date stored with the attachment, 03:04:05 UTC
    // on 2 January 2024, in place of the time of writing.
    EXPECT_EQ(status.st_mtime, 1704164645);
    // The target is the file the document was opened from. Overwriting it must be refused, and the
    // next line makes sure that it can still be read.
    EXPECT_THAT([&] { document->ExtractEmbeddedFile(file, path); }, FailsWith(ErrorCode::AccessDenied));
    EXPECT_EQ(LettersOf(path), "A");

    std::vector<std::u16string> heard;
    // Makes a listener that writes its sign, the category and the name as one string, such as
    // ~EmbeddedFiles/k. The sign is copied into the inner lambda because the parameter is gone by
    // the time an event arrives.
    const auto listen = [&](std::u16string what) {
        return [&heard, what](auto&, auto& entry) { heard.push_back(what + entry.Category + u"/" + entry.Name); };
    };
    names->ItemInserted.Connect(listen(u"+"));
    names->ItemRemoved.Connect(listen(u"-"));
    // This listener is connected ahead of the recording one and throws something that is not a
    // std::exception. The recording listener must be called all the same, and CommitModifications
    // must not let the exception out.
    names->ItemModified.Connect([](auto&, auto&) { throw 1; });
    names->ItemModified.Connect(listen(u"~"));
    names->SetEmbeddedFileDescription(u"k", u"Words");
    names->CommitModifications();
    EXPECT_EQ(names->GetEmbeddedFile(u"k")->Description(), u"Words");
    names->RemoveEmbeddedFile(u"k");
    names->CommitModifications();
    EXPECT_EQ(names->GetEmbeddedFile(u"k"), nullptr);
    EXPECT_THAT([&] { names->SetEmbeddedFileDescription(u"k", u""); }, FailsWith(ErrorCode::NotFound));
    document->Undo();
    // Undoing the removal is announced as an insertion. Each of the two commits is a step of its
    // own, so the single undo brings the attachment back and leaves the description change alone.
    EXPECT_THAT(heard, ElementsAre(u"~EmbeddedFiles/k", u"-EmbeddedFiles/k", u"+EmbeddedFiles/k"));
}

// Whatever holds a removed attachment's file specification lets go of it: the associated files of the document, its
// pages, annotations, structure elements and XObjects, and the file attachment annotations, which stay as notes
// without a file; actions that open the file keep its name. A holder of a copy
// of the specification, one carrying the same embedded stream, lets go too. One undo brings every holder back.
TEST_F(DocumentParts, ARemovedAttachmentLeavesNoBytesInAnOptimizedSave)
{
    // The removed file repeats a 14-byte pattern and the kept one is a run of K, so neither can be
    // mistaken for the other or for PDF syntax when the saved bytes are searched.
    std::string gone(5000, 0), kept(100, 0);
    for (size_t position = 0; position < gone.size(); ++position)
        gone[position] = "GONE0123456789"[position % 14];
    std::ranges::fill(kept, 'K');
    // Has qpdf write the file to standard output with its streams uncompressed and its objects
    // outside object streams, so plain text search works. The kept attachment must be found on
    // every call; otherwise a failed expansion would pass for a successful removal.
    const auto expand = [&](const std::string& path) {
        const std::string expanded = CommandOutput({"qpdf", "--qdf", "--object-streams=disable", path, "-"});
        EXPECT_NE(expanded.find(kept), std::string::npos);
        return expanded;
    };
    // The first 200 bytes of the removed file are enough to recognise it.
    const auto holds = [&](const std::string& path) {
        return expand(path).find(gone.substr(0, 200)) != std::string::npos;
    };
    // Each row adds the holders, given the specification and its embedded stream: entries of the page, of its
    // resources and of the catalog, and what the page draws.
    struct Holders {
        // Rows fill these by designated initializers, which C++ accepts only in the order of
        // declaration: page, catalog, resources, content.
        std::string page, catalog, resources, content;
    };
    // An action keeps the name of the file that it opens.
    struct Row {
        const char* name;
        std::function<Holders(CPdfBuilder&, int spec, int file)> holders;
        // Tells whether (gone.txt) must still be found in the saved file. It is true for the rows
        // where an action refers to the specification.
        bool keepsName = false;
    };
    const auto attachment = [](CPdfBuilder& pdf, const std::string& entries) {
        return Ref(pdf.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /Contents (note) " + entries +
                           " >>"));
    };
    const std::vector<Row> rows = {
        {"catalog AF direct",
         [](CPdfBuilder&, int spec, int) { return Holders{.catalog = "/AF [" + Ref(spec) + "]"}; }},
        {"catalog AF indirect", [](CPdfBuilder& pdf, int spec,
                                   int) { return Holders{.catalog = "/AF " + Ref(pdf.Add("[" + Ref(spec) + "]"))}; }},
        {"page AF", [](CPdfBuilder&, int spec, int) { return Holders{.page = "/AF [" + Ref(spec) + "]"}; }},
        {"attachment annotation",
         [&](CPdfBuilder& pdf, int spec, int) {
             return Holders{.page = "/Annots [" + attachment(pdf, "/FS " + Ref(spec)) + "]"};
         }},
        {"attachment annotation in the list itself",
         [](CPdfBuilder&, int spec, int) {
             // The annotation is a direct dictionary in the array and has no object number, so it
             // can be reached only by going through the entries of /Annots themselves.
             return Holders{.page = "/Annots [<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS " +
                                    Ref(spec) + " >>]"};
         }},
        {"annotation AF",
         [](CPdfBuilder& pdf, int spec, int) {
             const int square =
                 pdf.Add("<< /Type /Annot /Subtype /Square /Rect [40 40 60 60] /AF [" + Ref(spec) + "] >>");
             return Holders{.page = "/Annots [" + Ref(square) + "]"};
         }},
        {"attachment annotation with a copy of the specification",
         [&](CPdfBuilder& pdf, int, int file) {
             // The annotation has a specification of its own that points to the same embedded
             // stream. Comparing specifications by reference would not find it; the stream has to
             // be compared.
             return Holders{.page = "/Annots [" +
                                    attachment(pdf, "/FS << /Type /Filespec /F (g) /EF << /F " + Ref(file) + " >> >>") +
                                    "]"};
         }},
        {"link launching the file",
         [](CPdfBuilder& pdf, int spec, int) {
             const int link = pdf.Add("<< /Type /Annot /Subtype /Link /Rect [40 10 60 30] /A << /S /Launch /F " +
                                      Ref(spec) + " >> >>");
             return Holders{.page = "/Annots [" + Ref(link) + "]"};
         },
         true},
        {"page trigger, the action after another",
         [](CPdfBuilder& pdf, int spec, int) {
             // The launch action is not the trigger itself but hangs on the /Next list of a GoToR
             // action, so a search that stops at the first action of a chain would leave the file
             // in.
             const int launch = pdf.Add("<< /S /Launch /F " + Ref(spec) + " >>");
             return Holders{.page =
                                "/AA << /O << /S /GoToR /F (other.pdf) /D [0 /Fit] /Next [" + Ref(launch) + "] >> >>"};
         },
         true},
        {"bookmark launching the file",
         [](CPdfBuilder& pdf, int spec, int) {
             // The outline root and its item refer to each other, so the root's number is reserved
             // first and its content is set once the item's number is known.
             const int outlines = pdf.Reserve();
             const int item =
                 pdf.Add("<< /Title (file) /Parent " + Ref(outlines) + " /A << /S /Launch /F " + Ref(spec) + " >> >>");
             pdf.Set(outlines, "<< /Type /Outlines /First " + Ref(item) + " /Last " + Ref(item) + " /Count 1 >>");
             return Holders{.catalog = "/Outlines " + Ref(outlines)};
         },
         true},
        {"document trigger",
         [](CPdfBuilder&, int spec, int) {
             return Holders{.catalog = "/AA << /WC << /S /Launch /F " + Ref(spec) + " >> >>"};
         },
         true},
        {"structure element under another, and one held in it directly, in a tree that loops",
         [](CPdfBuilder& pdf, int spec, int) {
             // The section lists the figure as a child, and the figure lists the section again, so
             // a walk that does not remember where it has been would not end. The formula is a
             // direct dictionary among the section's children, and both it and the figure hold the
             // specification.
             const int root = pdf.Reserve(), section = pdf.Reserve();
             const int figure = pdf.Add("<< /S /Figure /P " + Ref(section) + " /K [0 " + Ref(section) + "] /AF [" +
                                        Ref(spec) + "] >>");
             pdf.Set(section, "<< /S /Sect /P " + Ref(root) + " /K [" + Ref(figure) + " << /S /Formula /P " +
                                  Ref(section) + " /AF [" + Ref(spec) + "] >>] >>");
             pdf.Set(root, "<< /Type /StructTreeRoot /K " + Ref(section) + " >>");
             return Holders{.catalog = "/StructTreeRoot " + Ref(root) + " /MarkInfo << /Marked true >>"};
         }},
        {"image on the page",
         [](CPdfBuilder& pdf, int spec, int) {
             // Two pixels by one at 8 bits of grey need exactly the two bytes given as data.
             const int image = pdf.AddStream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace "
                                             "/DeviceGray /BitsPerComponent 8 /AF [" +
                                                 Ref(spec) + "]",
                                             "\x10\xF0");
             return Holders{.resources = "/XObject << /Im1 " + Ref(image) + " >>",
                            .content = " q 20 0 0 20 0 0 cm /Im1 Do Q"};
         }},
        {"form in a form, with a copy of the specification",
         [](CPdfBuilder& pdf, int, int file) {
             // The inner form is named only in the resources of the outer one, so the search has
             // to descend from form to form. It also carries a copy of the specification, to be
             // recognised by its stream.
             const int inner = pdf.AddStream(
                 "/Type /XObject /Subtype /Form /BBox [0 0 50 50] /AF [<< /Type /Filespec /F (g) /EF << /F " +
                     Ref(file) + " >> >>]",
                 "0 0 10 10 re f");
             const int outer = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << /XObject "
                                             "<< /Fm2 " +
                                                 Ref(inner) + " >> >>",
                                             "/Fm2 Do");
             return Holders{.resources = "/XObject << /Fm1 " + Ref(outer) + " >>", .content = " /Fm1 Do"};
         }},
        {"trigger of a field that is no widget",
         [](CPdfBuilder& pdf, int spec, int) {
             // The trigger sits on the parent field, which is not in the page's /Annots; its kid
             // is the widget there. The parent can be reached through /AcroForm or through the
             // widget's /Parent.
             const int parent = pdf.Reserve();
             const int widget =
                 pdf.Add("<< /Type /Annot /Subtype /Widget /Parent " + Ref(parent) + " /Rect [40 70 90 90] >>");
             pdf.Set(parent, "<< /FT /Tx /T (text) /Kids [" + Ref(widget) + "] /AA << /K << /S /Launch /F " +
                                 Ref(spec) + " >> >> >>");
             return Holders{.page = "/Annots [" + Ref(widget) + "]",
                            .catalog = "/AcroForm << /Fields [" + Ref(parent) + "] >>"};
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPdfBuilder pdf;
        // Adds an embedded stream and a specification for it. The specification's number is
        // returned and the stream's number goes out through file, since rows that build a copy of
        // the specification need it.
        const auto attach = [&](const std::string& name, const std::string& data, int& file) {
            file = pdf.AddStream("/Type /EmbeddedFile", data);
            return pdf.Add("<< /Type /Filespec /F (" + name + ") /UF (" + name + ") /EF << /F " + Ref(file) +
                           " >> /AFRelationship /Data >>");
        };
        int goneFile = 0, keptFile = 0;
        const int goneSpec = attach("gone.txt", gone, goneFile), keptSpec = attach("kept.txt", kept, keptFile);
        const Holders holders = row.holders(pdf, goneSpec, goneFile);
        pdf.AddPage("BT /F1 12 Tf 10 50 Td (Hello) Tj ET" + holders.content,
                    "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> " + holders.resources,
                    "/MediaBox [0 0 100 100] /AF [" + Ref(keptSpec) + "] " + holders.page);
        // The names in a name tree must be sorted, so gone comes before kept.
        pdf.AddCatalogEntries("/Names << /EmbeddedFiles << /Names [(gone) " + Ref(goneSpec) + " (kept) " +
                              Ref(keptSpec) + "] >> >> " + holders.catalog);
        const std::string source = files.Write("attached.pdf", pdf.Build());
        const auto document = Open(source);
        // The page, its annotations and the field are fetched before the removal on purpose:
        // objects that are already loaded must lose the file too, not just those read later.
        const auto livePage = PageAt(document, 0);
        const size_t annotations = livePage->Annotations().size();
        // Only the row with the form field defines a field called text. In the other rows the
        // pointer is null and the steps that use it are skipped.
        const auto liveField = std::dynamic_pointer_cast<TextFormField>(document->Form()->FindField(u"text"));
        const auto attachments = document->NameDictionary();
        attachments->RemoveEmbeddedFile(u"gone");
        attachments->CommitModifications();
        // Counts the file attachment annotations on a page that still have a specification. An
        // annotation that stays as a mere note adds 0.
        const auto fileOf = [](const std::shared_ptr<Page>& on) {
            int count = 0;
            for (const auto& found : on->Annotations())
                if (const auto attachment = std::dynamic_pointer_cast<FileAttachmentAnnotation>(found))
                    count += attachment->FileSpecification() != nullptr;
            return count;
        };
        EXPECT_EQ(fileOf(livePage), 0);
        // The page and field objects that were open write themselves again, which must not bring the file back.
        livePage->AddAnnotation(AnnotationType::Square, {60, 60}, {80, 80});
        livePage->Serialize();
        // Giving the field a value makes it write its dictionary again while its trigger refers to
        // the removed file.
        if (liveField)
            liveField->SetValue(u"typed");
        document->PushState();
        const std::string out = files / "out.pdf";
        // Get waits for the save to end, so the file is complete before qpdf reads it.
        document->SaveOptimizedCopyAsync(out, false, {}).Get();
        const std::string expanded = expand(out);
        EXPECT_EQ(expanded.find(gone.substr(0, 200)), std::string::npos);
        EXPECT_EQ(expanded.find("(gone.txt)") != std::string::npos, row.keepsName);
        const auto saved = Open(out);
        EXPECT_EQ(saved->NameDictionary()->GetEmbeddedFile(u"gone"), nullptr);
        EXPECT_NE(saved->NameDictionary()->GetEmbeddedFile(u"kept"), nullptr);
        // The annotations that held the file are still there, and the square added above makes one
        // more.
        EXPECT_EQ(PageAt(saved, 0)->Annotations().size(), annotations + 1);
        if (liveField) {
            EXPECT_EQ(std::dynamic_pointer_cast<TextFormField>(saved->Form()->FindField(u"text"))->Value(), u"typed");
        }

        // Two steps are taken back: first the square and the typed value closed by PushState, then
        // the removal closed by CommitModifications.
        document->Undo();
        document->Undo();
        EXPECT_NE(attachments->GetEmbeddedFile(u"gone"), nullptr);
        // A fresh opening of the source gives the expected count, 1 in the rows with a file
        // attachment annotation and 0 in the others, so the live page must again match the file as
        // it was.
        EXPECT_EQ(fileOf(livePage), fileOf(PageAt(Open(source), 0)));
        const std::string undone = files / "undone.pdf";
        document->SaveOptimizedCopyAsync(undone, false, {}).Get();
        EXPECT_TRUE(holds(undone));
    }
}

// What an attachment that stays carries stays: another name of the specification keeps its holders, as a name given
// before the removal is pushed does, and another specification of the same file keeps the file.
TEST_F(DocumentParts, ARemovedAttachmentLeavesWhatAnAttachmentThatStaysCarries)
{
    // The three rows differ in what b stands for: a second specification of the same stream, a
    // second name of the first specification, or that second name added in the same uncommitted
    // batch as the removal.
    for (const std::string_view row : {"another specification", "another name", "a name not yet pushed"}) {
        SCOPED_TRACE(row);
        CPdfBuilder pdf;
        const int file = pdf.AddStream("/Type /EmbeddedFile", "bytes that stay");
        const auto spec = [&](const std::string& name) {
            return Ref(pdf.Add("<< /Type /Filespec /F (" + name + ") /EF << /F " + Ref(file) + " >> >>"));
        };
        // Calling spec again creates a new specification object over the one stream, whereas the
        // other rows reuse the reference to the first.
        const std::string first = spec("a.txt"), second = row == "another specification" ? spec("b.txt") : first;
        const int note = pdf.Add("<< /Type /Annot /Subtype /FileAttachment /Rect [10 10 30 30] /FS " + first + " >>");
        pdf.AddPage("", "", "/MediaBox [0 0 100 100] /Annots [" + Ref(note) + "]");
        pdf.AddCatalogEntries("/Names << /EmbeddedFiles << /Names [(a) " + first +
                              (row == "a name not yet pushed" ? "" : " (b) " + second) + "] >> >> /AF [" + first + "]");
        const auto document = Open(files.Write("shared.pdf", pdf.Build()));
        const auto names = document->NameDictionary();
        // The name b is missing from the file in this row and is given here without a commit, so
        // the removal has to take pending names into account when it decides whether the
        // specification is still in use.
        if (row == "a name not yet pushed")
            names->SetEmbeddedFile(u"b", names->GetEmbeddedFile(u"a"));
        names->RemoveEmbeddedFile(u"a");
        names->CommitModifications();
        const std::string out = files / "out.pdf";
        document->SaveOptimizedCopyAsync(out, false, {}).Get();

        const auto saved = Open(out);
        EXPECT_EQ(saved->NameDictionary()->GetEmbeddedFile(u"a"), nullptr);
        const auto kept = saved->NameDictionary()->GetEmbeddedFile(u"b");
        ASSERT_NE(kept, nullptr);
        const std::string extracted = files / "b.txt";
        saved->ExtractEmbeddedFile(kept, extracted);
        EXPECT_EQ(ReadFile(extracted), "bytes that stay");
        const auto attachment = std::dynamic_pointer_cast<FileAttachmentAnnotation>(PageAt(saved, 0)->Annotations()[0]);
        ASSERT_NE(attachment, nullptr);
        // The annotation refers to the first specification. Where b names that same object the
        // annotation keeps its file; where b is another specification it loses it, although the
        // stream itself stays for b.
        EXPECT_EQ(attachment->FileSpecification() != nullptr, row != "another specification");
    }
}

// Pending changes can be seen and edited before CommitModifications: a description can be set on a
// name not yet committed, and a removal takes that name away again at once.
TEST_F(DocumentParts, DescribeAnAttachmentBeforeItsCommit)
{
    const auto document = Open(WriteLetters("A"));
    const auto names = document->NameDictionary();
    const auto file = document->EmbedFile(files.Write("new.txt", std::string("text")));
    names->SetEmbeddedFile(u"new", file);
    names->SetEmbeddedFileDescription(u"new", u"Later");
    EXPECT_EQ(names->GetEmbeddedFile(u"new")->Description(), u"Later");
    names->RemoveEmbeddedFile(u"new");
    EXPECT_THAT([&] { names->SetEmbeddedFileDescription(u"new", u"Gone"); }, FailsWith(ErrorCode::NotFound));

    // The same embedded file can be given the name again after the withdrawal, and the description
    // set before the commit must survive it.
    names->SetEmbeddedFile(u"new", file);
    names->SetEmbeddedFileDescription(u"new", u"Kept");
    names->CommitModifications();
    EXPECT_EQ(names->GetEmbeddedFile(u"new")->Description(), u"Kept");
    EXPECT_EQ(names->GetEmbeddedFile(u"new")->Name(), u"new.txt");
}

TEST_F(DocumentParts, EmbeddingAndExtractingSayWhenTheyDidNotFinish)
{
    const auto document = Open(WriteLetters("A"));
    std::stop_source cancelled;
    cancelled.request_stop();
    // A cancelled embedding returns null and does not throw, unlike a cancelled extraction further
    // down, so callers have to check the result.
    EXPECT_EQ(document->EmbedFile(files.Write("big", BinaryData()), cancelled.get_token()), nullptr);
    EXPECT_EQ(document->NameDictionary()->GetEmbeddedFiles(), std::nullopt);

    const auto small = document->EmbedFile(files.Write("small", "x"));
    // On Linux, opening /dev/full succeeds and writing to it fails for lack of space, which tests
    // a full disk without filling one.
    EXPECT_THAT([&] { document->ExtractEmbeddedFile(small, "/dev/full"); }, FailsWith(ErrorCode::StorageIsFull));

    // A cancelled extraction says so, and leaves the target as it was, or absent.
    const auto big = document->EmbedFile(files.Write("big", BinaryData()));
    // The first target exists with known content and the second does not exist, and both are tried
    // with a stop before the start and a stop from the progress callback.
    for (const std::string& target : {files.Write("old", "old"), files / "new"}) {
        for (const bool stopsBefore : {true, false}) {
            SCOPED_TRACE(target + (stopsBefore ? " stopped before" : " stopped while it writes"));
            // An empty string stands for a target that does not exist. This works because the
            // existing target is not empty.
            const std::string before = FileExists(target) ? ReadFile(target) : "";
            std::stop_source stop;
            if (stopsBefore)
                stop.request_stop();
            // When the stop was not requested beforehand, the first progress report requests it,
            // so the extraction has to notice the token after it has begun and still leave the
            // target alone.
            EXPECT_THROW(
                document->ExtractEmbeddedFile(big, target, stop.get_token(), [&](float) { stop.request_stop(); }),
                PDF::OperationCanceled);
            EXPECT_EQ(FileExists(target), !before.empty());
            EXPECT_EQ(FileExists(target) ? ReadFile(target) : "", before);
            EXPECT_FALSE(FileExists(target + ".tmp"));
        }
    }
}

TEST_F(DocumentParts, RefuseAFilePastTheLimitAndStayEditable)
{
    const auto document = Open(WriteLetters("AB"));
    const std::string sparse = files.Write("sparse.bin", "");
    // Sets a size of 300 MiB, above the limit of 256 MiB, without writing that much data.
    std::filesystem::resize_file(sparse, 300 << 20);
    // A device reports no size, so only reading it shows that it is too large.
    for (const std::string& path : {std::string("/dev/zero"), sparse}) {
        // The exception is caught by hand because both its code and its message are checked, and
        // the path is added to tell the two cases apart.
        try {
            document->EmbedFile(path);
            ADD_FAILURE() << path << " was embedded";
        } catch (const Error& error) {
            EXPECT_EQ(error.Code(), int32_t(ErrorCode::Unsupported)) << path;
            EXPECT_THAT(error.what(), HasSubstr("256 MiB")) << path;
        }
    }
    // What was read before the refusal is given back at once, not when the document closes.
    EXPECT_LT(std::filesystem::file_size(document->Environment()->UpdateFile()), 1 << 20);

    const std::string small = "a small file of 27 bytes.\n";
    document->NameDictionary()->SetEmbeddedFile(u"small", document->EmbedFile(files.Write("small.txt", small)));
    document->Outline()->InsertItem(0, u"b", ActionGoTo::CreateFit(document, document->GetPageId(1)), false, false, 0);
    document->PushState();
    const std::string out = files / "out.pdf";
    document->Save(out);
    EXPECT_EQ(LettersOf(out), "AB");
    // pdfdetach lists the file name, small.txt, while qpdf looks the attachment up by its key,
    // small, so the two lines check both.
    EXPECT_EQ(CommandOutput({"pdfdetach", "-list", out}), "1 embedded files\n1: small.txt\n");
    EXPECT_EQ(CommandOutput({"qpdf", "--show-attachment=small", out}), small);
    EXPECT_THAT(Json(out, "outlines"), HasSubstr(R"("/Fit"],"destpageposfrom1":2,)"));
}

TEST_F(DocumentParts, RefuseValuesThatCannotBeMeantAndStayEditable)
{
    const auto document = Open(WriteLetters("AB"));
    const ObjectId page = document->GetPageId(1);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    // The calls are kept as functions so that one loop can check them against the same document.
    // They cover coordinates, zoom, boxes and units that are not finite, pages that do not exist,
    // and label numbers below 1.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"XYZ left", [&] { ActionGoTo::CreateXYZ(document, page, nan, 0, {}); }},
        {"XYZ top", [&] { ActionGoTo::CreateXYZ(document, page, 0, -infinity, 1); }},
        {"XYZ zoom", [&] { ActionGoTo::CreateXYZ(document, page, 0, 0, infinity); }},
        {"FitH", [&] { ActionGoTo::CreateFitH(document, page, nan); }},
        {"Destination", [&] { Destination::CreateXYZ(page, 0, nan, {}); }},
        {"unknown page", [&] { ActionGoTo::CreateFit(document, ObjectId(99999, 0)); }},
        {"no page", [&] { ActionGoTo::CreateFitH(document, ObjectId(), 0); }},
        {"label 0", [&] { document->SetPageLabelRange(0, 1, u"", 0, PageLabelStyle::Decimal); }},
        {"label -3", [&] { document->SetPageLabelRange(1, 1, u"", -3, PageLabelStyle::Decimal); }},
        {"box", [&] { document->InsertPage(0, Rect(nan, 100)); }},
        {"corner", [&] { document->InsertPage(0, Rect(-infinity, 0, 10, 10)); }},
        {"unit", [&] { document->InsertPage(0, Rect(10, 10), nan); }},
    };
    for (const auto& [what, call] : calls)
        EXPECT_THAT(call, FailsWith(ErrorCode::InvalidArgument)) << what;

    // The same kinds of call with usable values must work after all the refusals, on the same
    // document, which shows that a refused call left nothing half done.
    document->Outline()->InsertItem(0, u"a", ActionGoTo::CreateFitH(document, page, 5), false, false, 0);
    document->SetPageLabelRange(1, 1, u"", 3, PageLabelStyle::Decimal);
    document->InsertPage(2, Rect(10, 10));
    document->PushState();
    const std::string out = files / "out.pdf";
    document->Save(out);
    // The page inserted at index 2 comes after A and B, and being blank it is read as an
    // underscore.
    EXPECT_EQ(LettersOf(out), "AB_");
    EXPECT_THAT(Json(out, "outlines"), HasSubstr(R"("/FitH",5],"destpageposfrom1":2)"));
}

TEST_F(DocumentParts, WaitForThePassword)
{
    // qpdf encrypts the file with a user password, and the document is opened without it. Opening
    // succeeds; it is asking for the parts that fails until SetPassword is called on the same
    // object.
    const std::string path = files / "locked.pdf";
    CommandOutput({"qpdf", "--encrypt", "user", "owner", "256", "--", WriteLetters("A"), path});
    const auto document = Open(path);
    EXPECT_THAT([&] { document->Outline(); }, FailsWith(ErrorCode::AccessDenied));
    EXPECT_THROW(document->NameDictionary(), Error);
    EXPECT_THAT([&] { document->DocumentInfo()->GetTitle(); }, FailsWith(ErrorCode::AccessDenied));
    document->SetPassword(u"user");
    // After the password the parts answer as those of a plain document without an outline,
    // attachments or title: empty results, not errors.
    EXPECT_EQ(document->Outline()->ChildCount(), 0);
    EXPECT_EQ(document->NameDictionary()->GetEmbeddedFile(u"k"), nullptr);
    EXPECT_EQ(document->DocumentInfo()->GetTitle(), std::nullopt);
}

TEST_F(DocumentParts, CanBeReleasedInAnyOrder)
{
    const std::string path = WriteLetters("A");
    // The array starts sorted, so next_permutation goes through all 120 orders before it reports
    // that none is left.
    std::array order = {0, 1, 2, 3, 4};
    do {
        auto document = Open(path);
        const auto action = ActionGoTo::CreateFit(document, document->GetPageId(0));
        document->Outline()->InsertItem(0, u"a", action, false, false, 0);
        document->PushState();
        std::shared_ptr<void> held[] = {document->Outline(), document->NameDictionary(), document->DocumentInfo(),
                                        std::make_shared<ActionSequence>(document, action),
                                        *document->Outline()->begin()};
        // The exchange empties document, and the pointer it returns dies at the end of the
        // statement. From here on the document lives only through the objects in held.
        const std::weak_ptr<Document> watched = std::exchange(document, nullptr);
        for (const int index : order) {
            held[index].reset();
            // The outline, name dictionary, information and action sequence keep the document
            // alive; the outline item at index 4 does not. In the order 0, 1, 2, 3, 4 the document
            // must be gone after the fourth release, with the item still held.
            ASSERT_EQ(watched.expired(), std::none_of(held, held + 4, std::identity()));
        }
    } while (std::ranges::next_permutation(order).found);
}

TEST_F(DocumentParts, AnswerErrorsOnceTheirDocumentIsDisposedOrGone)
{
    auto document = Open(WriteLetters("A"));
    document->Outline()->InsertItem(0, u"a", ActionURI::Create(document, u"b", false), false, false, 0);
    document->PushState();
    const auto item = *document->Outline()->begin();
    const auto file = document->EmbedFile(files.Write("small", "x"));
    {
        // These two objects keep the document alive, so they live in a scope of their own. If they
        // outlasted it, the reset below would not destroy the document.
        const auto names = document->NameDictionary();
        const auto info = document->DocumentInfo();
        // Disposing closes the document while references to it remain: the parts are still valid
        // objects, but they answer with an error.
        document->Dispose();
        EXPECT_THAT([&] { names->GetEmbeddedFiles(); }, FailsWith(ErrorCode::Unexpected));
        EXPECT_THAT([&] { info->GetTitle(); }, FailsWith(ErrorCode::Unexpected));
        EXPECT_THAT([&] { item->Outline()->ChildCount(); }, FailsWith(ErrorCode::Unexpected));
    }
    document.reset();
    // With the document destroyed, the item has no outline to return. Its text and the embedded
    // file's name can still be read, while changing the text or asking for the action fails.
    EXPECT_EQ(item->Outline(), nullptr);
    EXPECT_EQ(item->Text(), u"a");
    EXPECT_EQ(file->Name(), u"small");
    EXPECT_THAT([&] { item->SetText(u"b"); }, FailsWith(ErrorCode::AccessDenied));
    EXPECT_THAT([&] { item->Action(); }, FailsWith(ErrorCode::Unexpected));
}

}  // namespace
