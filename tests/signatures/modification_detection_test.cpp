#include "signatures/signature_references.h"

#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using TReason = CPdfMDResult::TReason;
using TStatus = CPdfMDResult::TStatus;

/// The file with one incremental update that writes these objects, as a later editor would append it.
std::string AppendUpdate(const std::string& base, const std::map<int, std::string>& objects)
{
    const size_t start = base.rfind("startxref\n") + 10;
    const std::string previous = base.substr(start, base.find('\n', start) - start);
    const int size = std::max(objects.rbegin()->first + 1, std::stoi(base.substr(base.rfind("/Size ") + 6)));
    std::ostringstream file;
    file << base;
    std::map<int, size_t> offsets;
    for (const auto& [number, source] : objects) {
        offsets[number] = size_t(file.tellp());
        file << number << " 0 obj\n" << source << "\nendobj\n";
    }
    const size_t table = size_t(file.tellp());
    file << "xref\n";
    for (const auto& [number, offset] : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file << number << " 1\n" << entry;
    }
    file << "trailer\n<< /Size " << size << " /Root 1 0 R /Prev " << previous << " >>\nstartxref\n"
         << table << "\n%%EOF\n";
    return file.str();
}

/// A form certified with DocMDP access level P, whose signature also locks the field "locked".
struct TCertifiedForm {
    explicit TCertifiedForm(int p)
    {
        content = builder.AddStream("", "0 0 m 10 10 l S");
        page = builder.Reserve();
        const std::string references =
            "[<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P " + std::to_string(p) +
            " /V /1.2 >> >> << /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Action /Include "
            "/Fields [(locked)] /V /1.2 >> /Data 1 0 R >>]";
        signature = builder.Add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange "
                                "[0 10 20 10] /Contents <0102> /Reference " +
                                references + " >>");
        signatureField = builder.Add(Widget("/FT /Sig /T (cert) /V " + Ref(signature), "0 0 0 0"));
        text = builder.Add(Widget("/FT /Tx /T (name) /V (a)", "10 10 50 20"));
        locked = builder.Add(Widget("/FT /Tx /T (locked) /V (b)", "10 30 50 40"));
        builder.Set(page, PageSource(Annots()));
        builder.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [" + Ref(page) + "] >>");
        builder.AddCatalogEntries(" /Perms << /DocMDP " + Ref(signature) + " >> /AcroForm << /Fields [" +
                                  Ref(signatureField) + " " + Ref(text) + " " + Ref(locked) + "] /SigFlags 3 >>");
        bytes = builder.Build();
    }

    static std::string Widget(const std::string& entries, const std::string& rect)
    {
        return "<< /Type /Annot /Subtype /Widget " + entries + " /Rect [" + rect + "] /F 4 >>";
    }

    std::string Annots(const std::string& more = "") const
    {
        return Ref(signatureField) + " " + Ref(text) + " " + Ref(locked) + more;
    }

    std::string PageSource(const std::string& annots) const
    {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " + Ref(content) + " /Annots [" +
               annots + "] >>";
    }

    CPdfBuilder builder;
    int content = 0, page = 0, signature = 0, signatureField = 0, text = 0, locked = 0;
    std::string bytes;
};

/// What the signature's references find between the certified file and the later one, merged as a signature
/// merges them.
struct TVerdict {
    TPdfError error = TPdfError::None;
    TStatus status = TStatus::NotJudged;
    std::vector<TReason> reasons;
};

TVerdict Validate(const std::string& certified, const std::string& current)
{
    const CPdfDocumentPtr older = OpenDocument(certified);
    const CPdfDocumentPtr newer = OpenDocument(current);
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    EXPECT_EQ(older->GetCatalog(catalog), TPdfError::None);
    CPdfResolver resolver(*older);
    const CPdfDictionary* perms = nullptr;
    const CPdfDictionary* signature = nullptr;
    const CPdfArray* references = nullptr;
    EXPECT_EQ(catalog->GetValueEx("Perms", perms, resolver), TPdfError::None);
    EXPECT_EQ(perms->GetValueEx("DocMDP", signature, resolver), TPdfError::None);
    EXPECT_EQ(signature->GetValueEx("Reference", references, resolver), TPdfError::None);

    TVerdict verdict;
    CPdfModificationDetector merged;
    merged.Judge(*[&] {
        CPdfAutoReleasePtr<CPdfSignatureReference> none;
        EXPECT_EQ(CPdfSignatureReference::CreateDefault(older, CPdfSignatureReference::TType::None, none),
                  TPdfError::None);
        return none;
    }());
    for (size_t i = 0; i < references->Size(); ++i) {
        const CPdfDictionary* dictionary = nullptr;
        EXPECT_EQ(references->GetValueEx(i, dictionary, resolver), TPdfError::None);
        CPdfAutoReleasePtr<CPdfSignatureReference> reference;
        EXPECT_EQ(CPdfSignatureReference::Create(older, dictionary, reference), TPdfError::None);
        verdict.error = reference->DetectModifications(*older, *newer);
        if (Failed(verdict.error))
            return verdict;
        EXPECT_EQ(merged.MergeResults(reference->Detector()), TPdfError::None);
    }
    verdict.status = merged.Status();
    for (const auto& result : merged.Results())
        verdict.reasons.push_back(result->reason);
    return verdict;
}

TEST(ModificationDetection, JudgesChangesAfterCertificationByAccessLevel)
{
    constexpr auto F = TStatus::Forbidden;
    constexpr auto P = TStatus::Permitted;
    using Change = std::map<int, std::string> (*)(const TCertifiedForm&);
    const struct {
        const char* name;
        Change change;
        TReason reason;
        TStatus levels[3];
    } cases[] = {
        {"fill a field",
         [](const TCertifiedForm& form) {
             return std::map<int, std::string>{{form.text, form.Widget("/FT /Tx /T (name) /V (new)", "10 10 50 20")}};
         },
         TReason::FieldValueChanged,
         {F, P, P}},
        {"fill a locked field",
         [](const TCertifiedForm& form) {
             return std::map<int, std::string>{
                 {form.locked, form.Widget("/FT /Tx /T (locked) /V (new)", "10 30 50 40")}};
         },
         TReason::FieldValueChanged,
         {F, F, F}},
        {"add a note",
         [](const TCertifiedForm& form) {
             return std::map<int, std::string>{
                 {20, "<< /Type /Annot /Subtype /Text /Rect [60 60 80 80] /Contents (note) >>"},
                 {form.page, form.PageSource(form.Annots(" 20 0 R"))}};
         },
         TReason::AnnotationAdded,
         {F, F, P}},
        {"add a note with its pop-up",
         [](const TCertifiedForm& form) {
             return std::map<int, std::string>{
                 {20, "<< /Type /Annot /Subtype /Text /Rect [60 60 80 80] /Popup 21 0 R >>"},
                 {21, "<< /Type /Annot /Subtype /Popup /Rect [60 80 90 99] /Parent 20 0 R >>"},
                 {form.page, form.PageSource(Ref(form.locked) + " 21 0 R 20 0 R " + Ref(form.signatureField) + " " +
                                             Ref(form.text))}};
         },
         TReason::AnnotationAdded,
         {F, F, P}},
        {"remove a widget",
         [](const TCertifiedForm& form) {
             return std::map<int, std::string>{
                 {form.page, form.PageSource(Ref(form.locked) + " " + Ref(form.signatureField))}};
         },
         TReason::WidgetRemoved,
         {F, F, F}},
        {"list a widget twice",
         [](const TCertifiedForm& form) {
             return std::map<int, std::string>{{form.page, form.PageSource(form.Annots(" " + Ref(form.text)))}};
         },
         TReason::WidgetAdded,
         {F, F, F}},
        {"add a second signature",
         [](const TCertifiedForm& form) {
             return std::map<int, std::string>{
                 {20, "<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 1 2 1] /Contents <03> >>"},
                 {21, form.Widget("/FT /Sig /T (approval) /V 20 0 R", "60 60 90 70")},
                 {form.page, form.PageSource(form.Annots(" 21 0 R"))}};
         },
         TReason::SignatureFieldAdded,
         {F, P, P}},
        {"change page content",
         [](const TCertifiedForm& form) {
             return std::map<int, std::string>{{form.content, CPdfBuilder::Stream("", "0 0 m 90 90 l S")}};
         },
         TReason::PageChanged,
         {F, F, F}},
        {"add a page",
         [](const TCertifiedForm& form) {
             return std::map<int, std::string>{
                 {20, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"},
                 {CPdfBuilder::kPageTree, "<< /Type /Pages /Count 2 /Kids [" + Ref(form.page) + " 20 0 R] >>"}};
         },
         TReason::PageAdded,
         {F, F, F}},
    };
    for (int p = 1; p <= 3; ++p) {
        const TCertifiedForm form(p);
        for (const auto& row : cases) {
            const TVerdict verdict = Validate(form.bytes, AppendUpdate(form.bytes, row.change(form)));
            SCOPED_TRACE(std::string(row.name) + ", P " + std::to_string(p));
            EXPECT_EQ(verdict.error, TPdfError::None);
            EXPECT_EQ(verdict.reasons, std::vector<TReason>{row.reason});
            EXPECT_EQ(verdict.status, row.levels[p - 1]);
        }
    }
}

TEST(ModificationDetection, UnchangedFileHasNoResults)
{
    const TCertifiedForm form(2);
    const std::string current = AppendUpdate(
        form.bytes, {{form.text, form.Widget("/FT /Tx /T (name) /V (a) /AP << >> /MK << >>", "10 10 50 20")}});
    const TVerdict verdict = Validate(form.bytes, current);
    EXPECT_EQ(verdict.error, TPdfError::None);
    EXPECT_TRUE(verdict.reasons.empty());
    EXPECT_EQ(verdict.status, TStatus::NoChange);
}

/// Compares the whole document with itself as the two revisions.
TPdfError CompareWithItself(const std::string& bytes, CPdfSignatureReference*& kept,
                            CPdfAutoReleasePtr<CPdfSignatureReference>& reference)
{
    const CPdfDocumentPtr older = OpenDocument(bytes);
    const CPdfDocumentPtr newer = OpenDocument(bytes);
    EXPECT_EQ(CPdfSignatureReference::CreateDefault(older, CPdfSignatureReference::TType::DocMDP, reference),
              TPdfError::None);
    kept = reference;
    return reference->DetectModifications(*older, *newer);
}

TEST(ModificationDetection, EndsOnHostilePageTrees)
{
    // A "Pages" node among its own kids.
    CPdfBuilder cycle;
    const int page = cycle.AddPage("");
    cycle.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 2 /Kids [" + Ref(page) + " 2 0 R] >>");
    CPdfAutoReleasePtr<CPdfSignatureReference> reference;
    CPdfSignatureReference* kept = nullptr;
    EXPECT_EQ(CompareWithItself(cycle.Build(), kept, reference), TPdfError::Unexpected);

    // Every page links to the next one.
    constexpr int kPages = 10000;
    CPdfBuilder chain;
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
        const int number = 3 + 2 * i;
        const int next = i + 1 < kPages ? number + 3 : 4;
        chain.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [" + Ref(next) + " /Fit] >>");
        chain.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [" + Ref(number) + "] >>");
        kids += Ref(number + 1) + " ";
    }
    chain.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids + "] >>");
    EXPECT_EQ(CompareWithItself(chain.Build(), kept, reference), TPdfError::None);
    EXPECT_EQ(kept->Detector().Status(), TStatus::NoChange);
}

}  // namespace
