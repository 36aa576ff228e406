/*
 * Checks a PDF library's document, page and host classes end to end: opening, passwords, editing
 * with undo and redo, importing, saving, closing and drawing. Most tests write a small file into
 * the fixture's `files` directory, open it through the library, and judge the outcome by the
 * letters read back from a saved copy, by drawn pixels or by the error thrown. Programs such as
 * qpdf, pdftoppm and pdfinfo supply a second opinion or unusual input. The fixture's `host` goes
 * into the environment that a document is opened with, so a test that needs a special host assigns
 * it before opening. Edits stay in an open step until PushState, and much of the undo checking
 * turns on whether that step was closed, refused or left open.
 */
#include "api/application.h"
#include "support/filter_harness.h"
#include "support/full_disk.h"

#include <functional>
#include <future>
#include <regex>
#include <sstream>

namespace {

using enum PDF::ErrorCode;
using testing::ElementsAre;
using Document = CApplication;

// qpdf locks the same three-page file in three ways, and the library must read each one like the
// plain file that pdftoppm drew. The wrong password is tried first, so a refusal must leave the
// document ready to take the right one.
TEST_F(Document, OpensWhatQpdfEncrypted)
{
    const std::string plain = WriteLetters("ABC"), path = files / "locked.pdf";
    const CPicture expected = DrawWithPdftoppm(ReadFile(plain));
    // Without AES, 128 bits means RC4, which qpdf can refuse to write unless weak cryptography is
    // allowed. The 256-bit variant is also the one that forbids printing.
    for (const auto& [bits, aes] : {std::pair{"128", "--use-aes=n"}, {"128", "--use-aes=y"}, {"256", "--print=none"}}) {
        CommandOutput({"qpdf", "--allow-weak-crypto", "--encrypt", "user", "owner", bits, aes, "--", plain, path});
        const auto document = PDF::Document::OpenAsync(path, NewEnvironment()).Get();
        ASSERT_TRUE(document->RequiresPassword());
        EXPECT_THAT([&] { document->SetPassword(u"wrong"); }, FailsWith(AccessDenied));
        document->SetPassword(u"user");
        EXPECT_EQ(document->PageCount(), 3);
        // The first digit of the key length tells the variants apart: "128" begins with 1 and
        // keeps low quality printing, "256" begins with 2 and was written with --print=none, so
        // the flag must be absent there.
        EXPECT_EQ(HasFlag(document->Permissions(), PDF::Permissions::PrintLowQuality), bits[0] == '1');
        // The two checks share the limit 0.3. The drawing must be nearer to the expected picture
        // than that and farther from an empty one, so a page left blank cannot pass by being close
        // to both.
        EXPECT_LT(MeanDifference(Draw(*PageAt(document, 0)), expected), 0.3);
        EXPECT_GT(MeanDifference(Draw(*PageAt(document, 0)), CPicture(300, 100)), 0.3);
    }
}

// A file that does not exist is reported as AccessDenied, not as NotFound, while a file that
// exists but holds plain words is NotPdf.
TEST_F(Document, ReportsWhyItDoesNotOpen)
{
    EXPECT_THAT([&] { Open(files / "missing"); }, FailsWith(AccessDenied));
    const std::string text = files.Write("text", "only words");
    EXPECT_THAT([&] { PDF::Document::OpenAsync(text, NewEnvironment()).Get(); }, FailsWith(NotPdf));

    // The token is already stopped when the opening starts and the file itself is valid, so the
    // exception can come from the token alone.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(PDF::Document::OpenAsync(WriteLetters("A"), NewEnvironment(), stop.get_token()).Get(),
                 PDF::OperationCanceled);

    // With this host the tasks must be finished by the time OpenAsync returns: their state is read
    // directly, without a Get that would wait for them. The failing file gives a faulted task, not
    // an exception from OpenAsync itself.
    host = std::make_shared<CTestHost>(true);
    EXPECT_TRUE(PDF::Document::OpenAsync(text, NewEnvironment()).IsFaulted());
    EXPECT_TRUE(PDF::Document::OpenAsync(WriteLetters("B"), NewEnvironment()).IsCompleted());
}

TEST_F(Document, ErrorsSayWhatTheyAreAbout)
{
    // Returns the text of the exception, or "no error" when nothing was thrown. A case that fails
    // to throw therefore shows up as a mismatched text, and the same helper can state that a later
    // save succeeds.
    const auto message = [](const std::function<void()>& failing) {
        try {
            failing();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // The directory "folder" is not created, so saving into it fails at the temporary file, and
    // the message names the path with ".tmp" added.
    const std::string missing = files / "missing.pdf", folder = files / "folder/out.pdf";
    const std::string empty = files.Write("empty.pdf", ""), headless = files.Write("cut.pdf", "%PDF-1.7\n1 0 obj");
    const auto document = Open(WriteLetters("AB"));
    // Texts are matched as substrings, so some cases leave out the error code. Page numbers count
    // from 0: in this document of two pages, page 2 is already past the end, and removing 3 pages
    // from page 1 is reported as "pages 1 to 3", since 1 + 3 - 1 = 3. The box (10, 5, 90, 5) is
    // empty because its height is 5 - 5 = 0. /dev/full is the Linux device on which writes fail
    // for lack of space.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { Open(missing); }, "PDF_ERR_ACCESS_DENIED: " + missing + ": No such file or directory"},
        {[&] { PDF::Document::OpenAsync(missing, NewEnvironment()).Get(); }, missing + ": No such file or directory"},
        {[&] { Open(files.Path()); }, files.Path() + ": Is a directory"},
        {[&] { Open(empty); }, "PDF_ERR_NOT_PDF: " + empty},
        {[&] { Open(headless); }, "PDF_ERR_NOT_FOUND: " + headless + ": the file ends early, or is damaged"},
        {[&] { PDF::Document::OpenAsync(empty, NewEnvironment()).Get(); }, "PDF_ERR_NOT_PDF: " + empty},
        {[&] { PDF::Document::OpenAsync(headless, NewEnvironment()).Get(); },
         "PDF_ERR_NOT_FOUND: " + headless + ": the file ends early, or is damaged"},
        {[&] { document->SaveCopy("/dev/full"); }, "PDF_ERR_STORAGE_FULL: /dev/full: the disk is full"},
        {[&] { document->Save(folder); }, folder + ".tmp: No such file or directory"},
        {[&] { document->SaveCopy(folder); }, folder + ".tmp: No such file or directory"},
        {[&] { document->GetPageId(2); }, "PDF_ERR_INVALID_ARGUMENT: page 2 of 2"},
        {[&] { document->RemovePages(1, 3); }, "pages 1 to 3 of 2"},
        {[&] { document->InsertPage(3, PDF::Rect(1, 1)); }, "page 3 of 2"},
        {[&] { document->InsertPage(0, PDF::Rect(0, 0, 0, 0)); }, "PDF_ERR_INVALID_ARGUMENT: a page box that is empty"},
        {[&] { document->InsertPages(0, 2, PDF::Rect(10, 5, 90, 5), false); }, "a page box that is empty"},
    };
    for (const auto& [failing, about] : cases)
        EXPECT_THAT(message(failing), testing::HasSubstr(about));
    // The refused edits and failed saves must leave the two pages as they were; the last check of
    // the test also saves this document successfully.
    EXPECT_EQ(document->PageCount(), 2);

    CommandOutput({"qpdf", "--encrypt", "user", "owner", "256", "--", files / "AB.pdf", files / "locked.pdf"});
    const auto locked = Open(files / "locked.pdf");
    EXPECT_EQ(message([&] { locked->SetPassword(u"wrong"); }),
              "PDF_ERR_ACCESS_DENIED: the password is not the document's");
    EXPECT_EQ(message([&] { document->Save(files / "saved.pdf"); }), "no error");
}

// Four steps are built from ABCD: two blank pages inserted, two pages removed, two moved and one
// imported. They are then undone one at a time and redone together, with "_" standing for a page
// without a letter.
TEST_F(Document, EditsPagesAndStepsBackAndForth)
{
    const auto document = Open(WriteLetters("ABCD"));
    std::vector<std::string> events;
    // This handler is connected first and throws. The insertion must still go through, and the
    // handler connected after it must still be called, or "+1..2" would be missing from the
    // events.
    document->PagesInserted.Connect([](auto&, auto&) { throw std::runtime_error("stops nothing"); });
    // An insertion is noted as first and last page, a removal as first page and number of ids.
    // "+1..2" is pages 1 to 2 inserted, and "-2x2" is two pages removed from page 2 on.
    document->PagesInserted.Connect([&](auto&, auto& args) {
        events.push_back("+" + std::to_string(args.FromPage) + ".." + std::to_string(args.ToPage));
    });
    document->PagesRemoved.Connect([&](auto&, auto& args) {
        events.push_back("-" + std::to_string(args.FromPage) + "x" + std::to_string(args.Ids.size()));
    });
    // The comma operator finishes the save before the file is read back. The helper is called
    // between undo steps, so saving a copy must not add a step or drop those that can be redone.
    const auto saved = [&] { return document->SaveCopyAsync(files / "out.pdf").Get(), LettersOf(files / "out.pdf"); };

    // Inserting two pages at 1 turns ABCD into A__BCD. Removing two from index 2 then takes the
    // second blank and B, which leaves A_CD.
    document->InsertPages(1, 2, PDF::Rect(50, 60), true);
    document->PushState();
    document->RemovePages(2, 2);
    document->PushState();
    EXPECT_EQ(saved(), "A_CD");
    EXPECT_THAT(events, ElementsAre("+1..2", "-2x2"));

    // A PageRange includes both ends: pages 2 to 3 of A_CD are C and D, and moving them to the
    // front gives CDA_. The returned range says where they are now, 0 to 1.
    EXPECT_EQ(document->MovePages(std::array{PDF::PageRange{2, 3}}, 0), (PDF::PageRange{0, 1}));
    document->PushState();
    PDF::PageImporter importer(document, Open(WriteLetters("XY")), false);
    std::stop_source stop;
    stop.request_stop();
    // The cancelled import would have brought X. It must leave nothing behind in the importer,
    // because the next import and Commit have to give CDA_Y without an X.
    EXPECT_THROW(importer.ImportPage(4, 0, true, stop.get_token()), PDF::OperationCanceled);
    importer.ImportPage(4, 1, true);
    importer.Commit();
    EXPECT_EQ(saved(), "CDA_Y");

    // The first Undo takes back the import although no PushState follows the Commit. The others
    // take back the move, the removal and the insertion, in that order.
    for (const char* letters : {"CDA_", "A_CD", "A__BCD", "ABCD"})
        EXPECT_EQ((document->Undo(), saved()), letters);
    // Undoing the insertion of pages 1 to 2 is announced as a removal of two pages from page 1.
    EXPECT_EQ(events.back(), "-1x2");
    EXPECT_FALSE(document->CanUndo());
    while (document->CanRedo())
        document->Redo();
    EXPECT_EQ(saved(), "CDA_Y");

    EXPECT_THROW(document->InsertPages(0, -1, PDF::Rect(1, 1), true), std::out_of_range);
    // In 32 bits 1 + INT32_MAX overflows to a negative number, so a check of the end of the range
    // must not rely on that sum, or this count would pass for a small one.
    EXPECT_THROW(document->RemovePages(1, INT32_MAX), std::out_of_range);
    EXPECT_THROW(document->SetPageLabelRange(-1, 0, u"", 1, PDF::PageLabelStyle::Decimal), std::out_of_range);
}

// A full disk refuses a step. Undoing it, or rolling back to the state before it, takes the refused edits back
// without a byte written, and the document is then what a reopening finds; the steps before it still go back and
// forth on the full disk, and once it has room again the edits push as before.
TEST_F(Document, UndoesEditsThatAFullDiskRefused)
{
    // The edits receive a plain reference, while PageAt needs shared ownership, hence
    // shared_from_this. That works because the document is held by a shared_ptr.
    const auto annotate = [](PDF::Document& document) {
        const auto page = PageAt(document.shared_from_this(), 0);
        page->AddAnnotation(PDF::AnnotationType::Square, {10, 10}, {40, 40});
        page->Serialize();  // Written at once, in the open step.
    };
    // `pages` is the page count once the edit is applied to the two pages that the test starts
    // from: an insertion makes 3, a removal 1, while a move or an annotation leaves 2.
    const struct {
        const char* name;
        std::function<void(PDF::Document&)> edit;
        int pages;
    } edits[] = {
        {"a page inserted", [](auto& d) { d.InsertPage(1, PDF::Rect(50, 60)); }, 3},
        {"a page removed", [](auto& d) { d.RemovePages(0, 1); }, 1},
        {"pages moved",
         [](auto& d) {
             d.MovePages(std::array{PDF::PageRange{1, 1}}, 0);
         },
         2},
        {"an annotation", annotate, 2},
    };
    for (const auto& [name, edit, pages] : edits) {
        for (const bool rollsBack : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (rollsBack ? ", rolled back" : ", undone"));
            const auto environment = NewEnvironment();
            // The last entry of `caches` is read straight after NewEnvironment, so that it is the
            // cache directory of this environment. The edits are kept there in ".update".
            const std::string updatePath = caches.back() / ".update";
            const auto document = PDF::Document::Open(WriteLetters("ABC"), environment);
            // Removing the third page and pushing gives a good step before the refused one. Its
            // state id is the point that both ways back must reach.
            document->RemovePages(2, 1);
            document->PushState();
            const int32_t pushed = document->CurrentStateId();

            edit(*document);
            // Taken after the edit and before the disk fills up. The file must still equal this
            // after the failed push, and again after the undo and redo below, which shows that
            // none of them altered it.
            const std::string edited = ReadFile(updatePath);
            CFullDisk disk(updatePath, 0);
            EXPECT_THAT([&] { document->PushState(); }, FailsWith(WriteFailure));
            EXPECT_EQ(ReadFile(updatePath), edited);
            // Both ways must end in the same state. Undo drops the open step that could not be
            // pushed, while RollBackState names the earlier state by its id.
            rollsBack ? document->RollBackState(pushed) : document->Undo();
            EXPECT_EQ(document->CurrentStateId(), pushed);
            EXPECT_EQ(document->PageCount(), 2);
            EXPECT_EQ(PageAt(document, 0)->AnnotationCount(), 0u);
            // The refused step must not be kept for a redo, unlike the undone edit further down,
            // which Redo does bring back.
            EXPECT_FALSE(document->CanRedo());

            // These two move across the step pushed before the disk was full: from 2 pages back to
            // 3, and to 2 again.
            document->Undo();
            EXPECT_EQ(document->PageCount(), 3);
            document->Redo();
            EXPECT_EQ(document->PageCount(), 2);
            EXPECT_EQ(ReadFile(updatePath), edited);

            // With room, an undo takes back the open edits, pushed or not, and never the step before them.
            disk.Mend();
            edit(*document);
            document->Undo();
            EXPECT_EQ(document->CurrentStateId(), pushed);
            EXPECT_EQ(document->PageCount(), 2);
            // The edit was undone without having been pushed, yet it can be redone. The saved copy
            // gives one letter per page, so its length is the page count, for example 3 after the
            // insertion.
            document->Redo();
            document->SaveCopy(files / "out.pdf");
            EXPECT_EQ(LettersOf(files / "out.pdf").size(), size_t(pages));
        }
    }
}

// Both calls of the importer must be refused while the document's open action is still queued, and
// the same importer must work once the queue has run empty.
TEST_F(Document, ImportsNothingWhileAnOpenActionWaits)
{
    CPdfBuilder pdf;
    const int page = pdf.AddTextPage("A");
    pdf.AddCatalogEntries("/OpenAction [" + Ref(page) + " /Fit]");
    const auto document = Open(files.Write("opens.pdf", pdf.Build()));
    PDF::PageImporter importer(document, Open(WriteLetters("XY")), false);
    // The code InUse alone would not say what is in use, so the matcher also asks for the words
    // that name the waiting event.
    const auto waits = testing::Throws<PDF::Error>(testing::AllOf(
        testing::Property(&PDF::Error::Code, int(PDF::ErrorCode::InUse)),
        testing::Property(&PDF::Error::what,
                          testing::HasSubstr("a script event of the document, such as its open action"))));
    EXPECT_THAT([&] { importer.ImportPage(1, 0, true); }, waits);
    EXPECT_THAT([&] { importer.Commit(); }, waits);
    // Runs the test's event loop until the open action has been dealt with. The page count after
    // it shows that the refused calls inserted nothing.
    loop.RunUntil([&] { return document->IsEventQueueEmpty(); });
    EXPECT_EQ(document->PageCount(), 1);

    importer.ImportPage(1, 0, true);
    importer.Commit();
    document->SaveCopy(files / "out.pdf");
    EXPECT_EQ(LettersOf(files / "out.pdf"), "AX");
}

// An importer used again after its first page was undone copies again what that page took along.
TEST_F(Document, AnImporterUsedAgainAfterAnUndoBringsEverythingThatItsPageNeeds)
{
    CPdfBuilder pdf;
    const int font = pdf.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int square = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f");
    // Both source pages point to this one resource dictionary, so the font and the square are
    // copied along with whichever page is imported first.
    const std::string shared =
        Ref(pdf.Add("<< /Font << /F " + Ref(font) + " >> /XObject << /X " + Ref(square) + " >> >>"));
    for (const char* letter : {"X", "Y"}) {
        const int page = pdf.AddPage(std::string("BT /F 18 Tf 10 40 Td (") + letter + ") Tj ET /X Do");
        // Rewrites the page so that it uses the shared resources. The builder places a page's
        // content stream in the object just before the page, hence page - 1.
        pdf.Set(page, "<< /Type /Page /Parent 2 0 R /Contents " + Ref(page - 1) + " /Resources " + shared +
                          " /MediaBox [0 0 300 100] >>");
    }
    const auto source = Open(files.Write("shared.pdf", pdf.Build()));
    const auto document = Open(WriteLetters("A"));
    PDF::PageImporter importer(document, source, false);
    importer.ImportPage(1, 0, false);
    importer.Commit();
    // Takes back page X together with the font and the square copied for it. If the importer still
    // counted those as copied, page Y would refer to objects that the document no longer has.
    document->Undo();
    importer.ImportPage(1, 1, false);
    importer.Commit();

    const std::string saved = files / "saved.pdf";
    document->SaveCopy(saved);
    EXPECT_EQ(LettersOf(saved), "AY");
    // pdftoppm draws from page 2 on at a low resolution, because its error output is what matters
    // here: a missing font or form would be reported there.
    const TCommandResult drawn = RunCommand({"pdftoppm", "-r", "10", "-f", "2", saved});
    EXPECT_EQ(drawn.errors, "");
    EXPECT_LT(MeanDifference(Draw(*PageAt(document, 1)), Draw(*PageAt(source, 1))), 0.01);
}

// A compressed stream whose Length of 0 cannot be right is read up to "endstream", as when its page is drawn, by an
// import and by an optimised save.
TEST_F(Document, CopiesAStreamWhoseLengthIsWronglyZero)
{
    CPdfBuilder pdf;
    const int page = pdf.AddTextPage("Z");
    const std::string content = CPdfBuilder::Stream("/Filter /FlateDecode", Deflated("BT /F 18 Tf 10 40 Td (Z) Tj ET"));
    // Swaps the true length for 0 in the finished stream object and puts that in place of the
    // page's content, which is the object before the page. The compressed data itself stays
    // intact.
    pdf.Set(page - 1, std::regex_replace(content, std::regex("/Length [0-9]+"), "/Length 0"));
    const std::string path = files.Write("zero.pdf", pdf.Build());
    const auto source = Open(path);
    // Drawing is tested first, so that a failure further down points to the copying and not to a
    // stream that cannot be read at all.
    EXPECT_GT(MeanDifference(Draw(*PageAt(source, 0)), CPicture(300, 100)), 0.3) << "the page draws its letter";

    const auto document = Open(WriteLetters("A"));
    PDF::PageImporter importer(document, source, false);
    importer.ImportPage(1, 0, false);
    importer.Commit();
    document->SaveCopy(files / "imported.pdf");
    EXPECT_EQ(LettersOf(files / "imported.pdf"), "AZ");

    source->SaveOptimizedCopyAsync(files / "optimized.pdf", false, {}).Get();
    EXPECT_EQ(LettersOf(files / "optimized.pdf"), "Z");
}

/// A file whose one page holds one widget, which is the form's one field, with these entries besides.
std::string WriteOneField(const CTempDir& files, const std::string& entries, int& field)
{
    CPdfBuilder pdf;
    // The same object serves as annotation and as field, listed both in the page's /Annots and in
    // the form's /Fields. Its number is handed back through `field`, so that a caller can look up
    // the widget by its id.
    field = pdf.Add("<< /Type /Annot /Subtype /Widget " + entries + " >>");
    pdf.AddPage("", "", "/Annots [" + Ref(field) + "]");
    pdf.AddCatalogEntries("/AcroForm << /Fields [" + Ref(field) + "] >>");
    return files.Write("field.pdf", pdf.Build());
}

// Runs once with no environment at all and once with an environment that has a host but no cache
// directory; both must give the same error. Reading must still work, or the field and the widget
// could not be found.
TEST_F(Document, WithoutACacheDirectoryRefusesEveryEditAtOnceAndSaysWhy)
{
    int id = 0;
    const std::string path = WriteOneField(files, "/FT /Tx /T (Name) /V (old) /Rect [10 10 90 30]", id);
    for (const auto& environment : {std::shared_ptr<PDF::DocumentEnvironment>(),
                                    PDF::DocumentEnvironment::CreateEnvironment(host, std::nullopt)}) {
        const auto document = PDF::Document::Open(path, environment);
        const auto field = std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"Name"));
        const auto page = PageAt(document, 0);
        const auto widget = page->AnnotationWithId(PDF::ObjectId(id, 0));
        ASSERT_TRUE(field && widget);
        // The closures are run later, one by one, against the same document. A refused edit must
        // therefore leave nothing behind that could change the outcome of the next.
        const std::pair<const char*, std::function<void()>> edits[] = {
            {"RemovePages", [&] { document->RemovePages(0, 1); }},
            {"InsertPage", [&] { document->InsertPage(1, PDF::Rect(10, 10)); }},
            {"MovePages",
             [&] {
                 // The file has a single page, so the range 1 to 1 does not exist. The expected
                 // error is still the one about the cache directory, so that check has to come
                 // before the check of the range.
                 document->MovePages(std::array{PDF::PageRange{1, 1}}, 0);
             }},
            {"SetPageLabelRange", [&] { document->SetPageLabelRange(0, 1, u"p", 1, PDF::PageLabelStyle::Decimal); }},
            {"InsertItem", [&] { document->Outline()->InsertItem(0, u"Start", {}, false, false, 0); }},
            {"SetTitle", [&] { document->DocumentInfo()->SetTitle(u"Title"); }},
            {"SetValue", [&] { field->SetValue(u"new"); }},
            {"SetContents", [&] { widget->SetContents(u"note"); }},
            {"SetColor",
             [&] {
                 widget->SetColor({1, 2, 3});
             }},
            {"SetAnnotationRect", [&] { page->SetAnnotationRect(*widget, 0, 0, 5, 5); }},
            {"PushState", [&] { document->PushState(); }},
            {"Save", [&] { document->Save(files / "saved.pdf"); }},
        };
        for (const auto& [name, edit] : edits) {
            EXPECT_THAT(edit, testing::Throws<PDF::Error>(testing::AllOf(
                                  testing::Property(&PDF::Error::Code, int(AccessDenied)),
                                  testing::Property(&PDF::Error::what,
                                                    testing::HasSubstr("opened without a cache directory")))))
                << name << (environment ? " without a cache" : "");
            EXPECT_FALSE(document->IsModified()) << name;
        }
        // What is read after the refusals is what the file holds: the old value, no outline, no
        // title and the default label "1" for the first page. The refused Save must not have
        // created its file either.
        EXPECT_EQ(document->Outline()->ChildCount(), 0);
        EXPECT_EQ(document->DocumentInfo()->GetTitle(), std::nullopt);
        EXPECT_EQ(document->GetPageLabel(0), u"1");
        EXPECT_EQ(field->Value(), u"old");
        EXPECT_EQ(widget->Contents(), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(files / "saved.pdf"));
    }
}

/// A signer that the library never gets as far as calling.
struct CUnusedSigner final : PDF::ISigner {
    std::vector<std::uint8_t> SignHash(const std::vector<std::uint8_t>&, PDF::EncryptAlgorithm,
                                       PDF::DigestAlgorithm) override
    {
        // ADD_FAILURE marks the test as failed without leaving the function, so a value still has
        // to be returned. Asking for the certificate is not counted as a failure.
        ADD_FAILURE() << "a closed document was signed";
        return {};
    }
    std::vector<std::uint8_t> ExportCertificate() override { return {}; }
};

/// What every call that needs the document throws once it is closed.
auto SaysTheDocumentIsClosed()
{
    // The text is compared as well as the code, because Unexpected also stands for other failures,
    // such as an input stream that cannot be read.
    return testing::Throws<PDF::Error>(
        testing::AllOf(testing::Property(&PDF::Error::Code, int(Unexpected)),
                       testing::Property(&PDF::Error::what, testing::HasSubstr("the document is closed"))));
}

TEST_F(Document, OnceClosedSaysSoWhateverItIsAsked)
{
    int field = 0;
    const auto document = Open(WriteOneField(files, "/FT /Sig /T (Sig) /Rect [0 0 0 0]", field));
    // The field is fetched while the document is open and outlives the closing. Approve is then
    // called through it, to show that objects handed out earlier report the closing too.
    const auto signature = std::dynamic_pointer_cast<PDF::SignatureFormField>(document->Form()->FindField(u"Sig"));
    ASSERT_TRUE(signature);
    document->Close(false);

    const std::pair<const char*, std::function<void()>> calls[] = {
        {"Save", [&] { document->Save(files / "saved.pdf"); }},
        {"PushState", [&] { document->PushState(); }},
        {"PageCount", [&] { document->PageCount(); }},
        {"Form", [&] { document->Form(); }},
        {"Approve", [&] { signature->Approve(std::make_shared<CUnusedSigner>(), nullptr, files / "signed.pdf"); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_THAT(call, SaysTheDocumentIsClosed()) << name;
    EXPECT_FALSE(std::filesystem::exists(files / "saved.pdf"));
    EXPECT_FALSE(std::filesystem::exists(files / "signed.pdf"));
    // Closing a second time, and disposing after that, must pass without an exception, unlike the
    // calls above.
    document->Close(false);
    document->Dispose();
}

TEST_F(Document, APageOnceClosedSaysSoWhateverItIsAsked)
{
    int field = 0;
    const auto document = Open(WriteOneField(files, "/FT /Tx /T (Name) /Rect [10 10 90 30]", field));
    const auto page = PageAt(document, 0);
    // The annotation, the widget, the field and the form are all obtained before the closing,
    // since the page could not hand them out afterwards.
    const auto note = std::dynamic_pointer_cast<PDF::FreeTextAnnotation>(
        page->AddAnnotation(PDF::AnnotationType::FreeText, {10, 40}, {90, 90}));
    const auto widget =
        std::dynamic_pointer_cast<PDF::WidgetAnnotation>(page->AnnotationWithId(PDF::ObjectId(field, 0)));
    const auto name = std::dynamic_pointer_cast<PDF::TextFormField>(document->Form()->FindField(u"Name"));
    const auto form = document->Form();
    ASSERT_TRUE(note && widget && name);
    // Copied while that still works, so that PasteAnnotation gets good data below and has no
    // reason to fail but the closed document.
    const std::vector<std::uint8_t> copied = page->CopyAnnotation(*note);
    document->Close(false);

    const auto bitmap = std::make_shared<PDF::Bitmap>(10, 10);
    const PDF::Matrix identity;
    double width = 0, height = 0;
    // Readers and writers are mixed on purpose of coverage: a cached value or an early return must
    // not answer for a closed document. Rotate(0) is the clearest case, as it would change nothing
    // and yet has to throw.
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"Id", [&] { page->Id(); }},
        {"MediaBox", [&] { page->MediaBox(); }},
        {"SetCropBox",
         [&] {
             page->SetCropBox({0, 0, 50, 50});
         }},
        {"ContentWidth", [&] { page->ContentWidth(); }},
        {"UserUnit", [&] { page->UserUnit(); }},
        {"Rotation", [&] { page->Rotation(); }},
        {"Rotate", [&] { page->Rotate(90); }},
        {"Rotate by nothing", [&] { page->Rotate(0); }},
        {"Serialize", [&] { page->Serialize(); }},
        {"GetLayout", [&] { page->GetLayout(true); }},
        {"ReleaseLayout", [&] { page->ReleaseLayout(); }},
        {"GetText", [&] { page->GetText(true); }},
        {"TextLoaded", [&] { page->TextLoaded(); }},
        {"ExtractText", [&] { page->ExtractText(); }},
        {"Annotations", [&] { page->Annotations(); }},
        {"AddAnnotation",
         [&] {
             page->AddAnnotation(PDF::AnnotationType::Square, {0, 0}, {5, 5});
         }},
        {"AnnotationAtPoint", [&] { page->AnnotationAtPoint(50, 60, 1); }},
        {"RemoveAnnotation", [&] { page->RemoveAnnotation(*note); }},
        {"AnnotationRect", [&] { page->AnnotationRect(*note); }},
        {"SetAnnotationRect", [&] { page->SetAnnotationRect(*note, 0, 0, 5, 5); }},
        {"TextOrigin", [&] { page->TextOrigin(*note); }},
        {"CopyAnnotation", [&] { page->CopyAnnotation(*note); }},
        {"PasteAnnotation",
         [&] {
             page->PasteAnnotation(copied, {20, 20});
         }},
        {"LoadAnnotationContent",
         [&] { page->LoadAnnotationContent(*note, identity, PDF::Annotation::AppearanceMode::Normal, bitmap, true); }},
        {"TextBoxSize", [&] { page->TextBoxSize(*widget, width, height); }},
        {"TextBoxScrollTo", [&] { page->TextBoxScrollTo(*widget, 1, 1); }},
        {"ComboBoxCollapse", [&] { page->ComboBoxCollapse(*widget); }},
        {"DrawForegroundContents", [&] { page->DrawForegroundContents(); }},
        {"MakeTransformMappingMediaToRect", [&] { page->MakeTransformMappingMediaToRect(0, 0, 10, 10); }},
        {"LoadBitmap", [&] { page->LoadBitmap(identity, bitmap, PDF::LoadContentFlags::DrawContent); }},
        {"LoadBitmapAsync", [&] { page->LoadBitmapAsync(identity, bitmap, PDF::LoadContentFlags::DrawContent).Get(); }},
        {"EnableNotifications", [&] { page->EnableNotifications(); }},
        {"Annotation::Rect", [&] { note->Rect(); }},
        {"Annotation::SetContents", [&] { note->SetContents(u"kept?"); }},
        {"Annotation::SetColor",
         [&] {
             note->SetColor({1, 2, 3});
         }},
        {"FreeTextAnnotation::SetIntent", [&] { note->SetIntent(u"FreeTextCallout"); }},
        {"WidgetAnnotation::FieldReadOnly", [&] { widget->FieldReadOnly(); }},
        {"FormField::Value", [&] { name->Value(); }},
        {"FormField::SetValue", [&] { name->SetValue(u"kept?"); }},
        {"Form::FindField", [&] { form->FindField(u"Name"); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_THAT(call, SaysTheDocumentIsClosed()) << name;
    // Switching notifications off and disposing are part of cleaning up, so on a page of a closed
    // document they must not throw.
    page->DisableNotifications();
    page->Dispose();
}

TEST_F(Document, APageFollowsUndoAndUserDataComesBack)
{
    const auto document = Open(WriteLetters("A"));
    const auto page = PDF::Page::OpenAsync(document, document->GetPageId(0)).Get();
    page->EnableNotifications();
    page->Rotate(90);
    page->Serialize();
    const auto step = std::make_shared<PDF::Dictionary>();
    // The title holds a letter outside ASCII, so the check at the end also covers its way through
    // a name value and back to UTF-8.
    step->SetNameValue(u"Title", u"Dreh\u00FCng");
    document->PushState(step);
    // The page measures 300 by 100, so a quarter turn makes its width 100. Undo must bring back
    // 300 on this same page object, without opening it again.
    EXPECT_EQ(page->ContentWidth(), 100);
    document->SaveCopy(files / "turned.pdf");
    EXPECT_THAT(CommandOutput({"pdfinfo", files / "turned.pdf"}), testing::ContainsRegex("Page rot: +90"));

    std::string heard;
    // Both handlers add to one string, which checks their order as well: the page reports its new
    // size before the document reports the restored state. They are connected after the rotation,
    // so what they hear comes from the Undo.
    page->SizeChanged.Connect([&](auto&, auto&) { heard += "size "; });
    document->StateRestored.Connect(
        [&](auto&, auto& args) { heard += PDF::ToUtf8(*args.UserData->GetNameValue(u"Title")); });
    document->Undo();
    EXPECT_EQ(heard, "size Dreh\u00FCng");
    EXPECT_EQ(page->ContentWidth(), 300);
}

TEST_F(Document, IsCreatedAndTakesObjects)
{
    const auto document = PDF::Document::Create(NewEnvironment());
    document->InsertPage(0, PDF::Rect(200, 100));
    const auto dictionary = std::make_shared<PDF::Dictionary>();
    // A dictionary that contained itself would be endless when written out, and would hold its own
    // shared_ptr forever. The refusal leaves it empty, and it serves as the dictionary of the
    // streams below.
    EXPECT_THAT([&] { dictionary->SetValue(u"Self", dictionary); }, FailsWith(InvalidArgument));
    document->Save(files / "new.pdf");
    EXPECT_EQ(LettersOf(files / "new.pdf"), "_");

    const auto opened = Open(WriteLetters("A"));
    std::istringstream content("BT /F 9 Tf 9 9 Td (Z) Tj ET"), broken;
    // Object 3 is the content stream of the page that WriteLetters made. Replacing it turns the
    // letter A into Z in the saved file.
    PDF::Update(opened).Set({3, 0}, dictionary, content);
    // A stream that cannot be read must give an error, not an empty object. The document is saved
    // after this refusal and must still show Z.
    broken.setstate(std::ios::badbit);
    EXPECT_THAT([&] { PDF::Update(opened).Add(dictionary, broken); }, FailsWith(Unexpected));
    opened->Save(files / "changed.pdf");
    EXPECT_EQ(LettersOf(files / "changed.pdf"), "Z");
}

TEST_F(Document, WithAnXfaFormCannotBeAssembled)
{
    CPdfBuilder pdf;
    pdf.AddPage("");
    pdf.AddCatalogEntries("/AcroForm << /Fields [] /XFA [] >>");
    const PDF::Permissions granted = Open(files.Write("xfa.pdf", pdf.Build()))->Permissions();
    // Comparing the complement checks both directions: these two permissions are missing, and no
    // other one is.
    EXPECT_EQ(~granted, PDF::Permissions::Assemble | PDF::Permissions::GeneralModify);
}

TEST_F(Document, WrappersGoInAnyOrder)
{
    const std::string path = WriteLetters("AB");
    // next_permutation runs before the body, so the first order tried is 0 1 2 4 3 and the last is
    // 4 3 2 1 0, after which `found` is false and the loop ends.
    for (int order[] = {0, 1, 2, 3, 4}; std::ranges::next_permutation(order).found;) {
        host = std::make_shared<CTestHost>();
        auto document = Open(path);
        auto page = PageAt(document, 0);
        page->EnableNotifications();
        // Watches the host, which the other wrappers may keep alive. It must be gone once the five
        // references are dropped, whatever the order, so a cycle among them would fail here.
        const std::weak_ptr<void> lastToGo = host;
        // A braced list is evaluated from left to right, so `document` is still usable in the
        // first two entries and is moved away in the fourth. Moving leaves the array with the
        // test's own references to page, document and host.
        std::shared_ptr<void> held[] = {PDF::SecurityHandler::Load(document), document->Environment(), std::move(page),
                                        std::move(document), std::move(host)};
        for (const int index : order)
            held[index].reset();
        EXPECT_TRUE(lastToGo.expired());
    }
}

TEST_F(Document, AnswersAfterDispose)
{
    const auto document = Open(WriteLetters("A"));
    const auto page = PageAt(document, 0);
    // The host goes first, although the document still refers to it, and the document is disposed
    // twice. IsModified must then still answer, while counting pages and drawing give an error.
    host->Dispose();
    document->Dispose();
    document->Dispose();
    EXPECT_FALSE(document->IsModified());
    EXPECT_THAT([&] { document->PageCount(); }, FailsWith(Unexpected));
    EXPECT_THAT([&] { Draw(*page); }, FailsWith(Unexpected));
}

/// Holds the first drawing that asks for a font until the test lets it go on.
struct CGatedHost : CTestHost {
    std::optional<PDF::Uri> GetFont(const PDF::FontDescriptor& descriptor, const std::optional<std::u16string>& name,
                                    int32_t fallbackLevel, const std::shared_ptr<const PDF::RichTextStyle>& style,
                                    int32_t& width, bool& italic, double& stretch) override
    {
        // exchange lets exactly one caller see false, even when several threads ask at once. This
        // matters because a promise can be set a single time; later callers pass straight through.
        if (!isHeld.exchange(true)) {
            reached.set_value();
            proceed.wait();
        }
        return CTestHost::GetFont(descriptor, name, fallbackLevel, style, width, italic, stretch);
    }

    std::atomic<bool> isHeld = false;
    std::promise<void> reached;
    // Has to be assigned before a drawing can ask for a font, since waiting on a shared_future
    // without a shared state is undefined.
    std::shared_future<void> proceed;
};

TEST_F(Document, ClosedUnderADrawingTaskStopsItThere)
{
    // A word, whose font the host holds, then a square over the whole page, which a closed document leaves out.
    CPdfBuilder pdf;
    pdf.AddPage("BT /F 10 Tf 10 10 Td (A) Tj ET 0 0 100 100 re f",
                "/Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>");
    const std::string path = files.Write("word and square.pdf", pdf.Build());
    for (const bool dispose : {false, true}) {
        const auto gated = std::make_shared<CGatedHost>();
        std::promise<void> release;
        gated->proceed = release.get_future().share();
        host = gated;
        const auto document = Open(path);
        const auto page = PageAt(document, 0);
        const auto bitmap = std::make_shared<PDF::Bitmap>(100, 100);
        const auto drawing = page->LoadBitmapAsync(page->MakeTransformMappingContentToRect(0, 0, 100, 100), bitmap,
                                                   PDF::LoadContentFlags::DrawContent);
        // Waits until the drawing stands inside GetFont, so the closing is sure to fall in the
        // middle of it. The drawing must run on another thread, or this wait would not end.
        gated->reached.get_future().wait();
        // The drawing is still held here and is released one line later, so neither Close nor
        // Dispose may wait for it to finish; that would be a deadlock.
        dispose ? document->Dispose() : document->Close(false);
        release.set_value();
        EXPECT_THROW(drawing.Get(), PDF::OperationCanceled) << dispose;
        // Element 99 lies in the first row of the bitmap, which the square would have covered from
        // edge to edge. A 0 there shows that the drawing stopped before the square.
        EXPECT_EQ(bitmap->Pixels()[99], 0u) << dispose;
        EXPECT_THAT([&] { Draw(*page); }, FailsWith(Unexpected)) << dispose;
    }
}

TEST_F(Document, ADrawingKeepsThePixelsThatItDrawsInto)
{
    const auto gated = std::make_shared<CGatedHost>();
    std::promise<void> release;
    gated->proceed = release.get_future().share();
    host = gated;
    const auto document = Open(WriteLetters("A"));
    const auto page = PageAt(document, 0);
    const auto bitmap = std::make_shared<PDF::Bitmap>(300, 100);
    const auto drawing = page->LoadBitmapAsync(page->MakeTransformMappingContentToRect(0, 0, 300, 100), bitmap,
                                               PDF::LoadContentFlags::DrawContent);
    gated->reached.get_future().wait();
    // The pixels are let go while the drawing is held halfway. The task must keep its own hold on
    // them, so that it can finish without an error although the bitmap no longer has them
    // afterwards.
    bitmap->ReleasePixels();
    release.set_value();
    drawing.Get();
    EXPECT_EQ(bitmap->Pixels(), nullptr);
}

TEST_F(Document, OpensOnlyPagesAsPages)
{
    CPdfBuilder pdf;
    const int resources = pdf.Add("<< /ProcSet [/PDF] >>");
    // The dictionary is in real use as part of the page's resources, so its id leads to an
    // existing object that is simply not a page. Both ways of opening must answer NotFound.
    pdf.AddPage("", "/ExtGState " + std::to_string(resources) + " 0 R");
    const auto document = Open(files.Write("page.pdf", pdf.Build()));
    const PDF::ObjectId id(std::uint32_t(resources), 0);
    EXPECT_THAT([&] { PDF::Page::Open(document, id); }, FailsWith(NotFound));
    EXPECT_THAT([&] { PDF::Page::OpenAsync(document, id).Get(); }, FailsWith(NotFound));
    EXPECT_EQ(PageAt(document, 0)->MediaWidth(), 100);
}

TEST_F(Document, DrawsEightPagesAtOnce)
{
    const auto document = Open(WriteLetters("ABCDEFGH"));
    std::vector<CPicture> pictures(8, CPicture(300, 100));
    std::vector<PDF::Task<>> tasks;
    for (int i = 0; i < 8; ++i) {
        const auto page = PageAt(document, i);
        // Each bitmap draws straight into the memory of its picture. The vector is created at its
        // full size and is not resized, so these addresses stay valid while the tasks run.
        const auto bitmap = std::make_shared<PDF::Bitmap>(300, 100, pictures[i].Bitmap().pixels);
        // The tasks are started before the first one is waited for, so they can overlap. The local
        // page goes out of scope meanwhile, so a task has to keep what it needs.
        tasks.push_back(page->LoadBitmapAsync(page->MakeTransformMappingContentToRect(0, 0, 300, 100), bitmap,
                                              PDF::LoadContentFlags::DrawContent));
    }
    for (int i = 0; i < 8; ++i) {
        tasks[i].Get();
        // The reference is drawn from a freshly opened document, apart from the parallel work. The
        // comparison of the first two pictures at the end rules out eight equal blank ones.
        EXPECT_EQ(pictures[i], Draw(*PageAt(Open(files / "ABCDEFGH.pdf"), i)));
    }
    EXPECT_NE(pictures[0], pictures[1]);
}

TEST_F(Document, AsksTheApplicationForFonts)
{
    struct CMonospacedHost : CTestHost {
        std::optional<PDF::Uri> GetFont(const PDF::FontDescriptor& descriptor, const std::optional<std::u16string>&,
                                        int32_t, const std::shared_ptr<const PDF::RichTextStyle>&, int32_t&, bool&,
                                        double&) override
        {
            EXPECT_TRUE(descriptor.BaseFont() == u"Helvetica");
            return PDF::Uri::FromPath("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
        }
    };
    const std::string path = WriteLetters("I");
    // Drawn under the fixture's usual host, before it is replaced. The document has to be opened
    // again for the new host to be asked.
    const CPicture usual = Draw(*PageAt(Open(path), 0));
    host = std::make_shared<CMonospacedHost>();
    const CPicture chosen = Draw(*PageAt(Open(path), 0));
    EXPECT_NE(chosen, usual);
    EXPECT_NE(chosen, CPicture(300, 100));
}

TEST(Bitmap, RefusesSizesThatOverflow)
{
    // 2^15 by 2^15 is 2^30 pixels, and at four bytes each that is 2^32 bytes, which becomes 0 in
    // 32 bits. For the sides -1 and -1 the product is a harmless looking 1, so the sides
    // themselves have to be checked.
    EXPECT_THROW(PDF::Bitmap(1 << 15, 1 << 15).LockPixels(), std::bad_alloc);
    EXPECT_THROW(PDF::Bitmap(-1, -1).LockPixels(), std::bad_alloc);
}

TEST(Host, AnAlertIsCancelledUnlessAHandlerAnswers)
{
    CTestHost host;
    const auto ask = [&] { return host.OnAlert(u"Go on?", PDF::AlertIcon::Question, PDF::AlertType::YesNo, u""); };
    EXPECT_EQ(ask(), PDF::AlertResult::Cancel);
    // The handler answers by setting Result in the arguments it is given. Without a handler the
    // same question came back as Cancel, so silence is not taken for a Yes.
    host.Alert.Connect([](auto&, auto& args) { args.Result = PDF::AlertResult::Yes; });
    EXPECT_EQ(ask(), PDF::AlertResult::Yes);
}

}  // namespace
