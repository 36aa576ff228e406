/*
 * Builds small signed PDFs in memory, appends incremental updates to them and checks how the
 * change detection judges each update at the different certification levels. A form or page
 * builder yields the signed bytes, AppendUpdate adds rewritten or new objects with a
 * cross-reference section of their own, and SealRanges then fills in byte ranges and signature
 * values. That order matters, because the ranges depend on the final file length. The two byte
 * strings are opened as an older and a newer document and handed to a signature reference, whose
 * detector gives the status and reasons that the test tables expect. Later signatures come from
 * one shared pair of self-made certificates, kept for the whole run.
 */
#include "signatures/hash.h"
#include "signatures/signature_references.h"
#include "signatures/time_stamp.h"

#include "support/pdf_builder.h"
#include "support/test_document.h"
#include "test_pki.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <map>
#include <sstream>

namespace {

using TReason = CPdfMDResult::TReason;
using TStatus = CPdfMDResult::TStatus;

/// The file with one incremental update that writes these objects, as a later editor would append it. A body can be
/// headed by another number than its entry's: `headers` maps the entry's to the one written. The objects of `again`
/// are listed a second time, right after their first entry, with these bodies, which takes a cross-reference stream.
std::string AppendUpdate(const std::string& base, const std::map<int, std::string>& objects, int root = 1,
                         const std::map<int, int>& headers = {}, const std::map<int, std::string>& again = {})
{
    // The last "startxref" is the newest one, so an update of an already updated file chains to
    // that update and not to the first table. The 10 is the length of the keyword with its line
    // feed.
    const size_t start = base.rfind("startxref\n") + 10;
    const std::string previous = base.substr(start, base.find('\n', start) - start);
    // The size must exceed the highest object number in use, whether old or new: writing object 41
    // over a base of size 20 gives 42, while rewriting object 5 keeps 20. The map must not be
    // empty, as rbegin is read unchecked.
    const int size = std::max(objects.rbegin()->first + 1, std::stoi(base.substr(base.rfind("/Size ") + 6)));
    std::ostringstream file;
    // The base goes in first and unchanged, so the older revision stays byte for byte a prefix of
    // the new file and tellp gives offsets from the file's start.
    file << base;
    std::vector<std::pair<int, size_t>> entries;
    const auto write = [&](int number, const std::string& source) {
        // The offset is noted before the header is written, since an entry has to point at the
        // object's number. The entry keeps the number asked for even where the body is headed by
        // another.
        entries.emplace_back(number, size_t(file.tellp()));
        const auto header = headers.find(number);
        file << (header == headers.end() ? number : header->second) << " 0 obj\n" << source << "\nendobj\n";
    };
    // The map yields ascending numbers, and a second body follows its first at once, so entries of
    // the same number are neighbours in the table. A number in `again` that `objects` lacks is not
    // written.
    for (const auto& [number, source] : objects) {
        write(number, source);
        if (const auto second = again.find(number); second != again.end())
            write(number, second->second);
    }
    const size_t table = size_t(file.tellp());
    // Without doubled objects a classic table does, with one subsection of a single entry per
    // object, so gaps between the numbers need no care.
    if (again.empty()) {
        file << "xref\n";
        for (const auto& [number, offset] : entries) {
            char entry[32];
            // The format requires entries of exactly 20 bytes: ten digits, a space, five digits, a
            // space, the letter, and a two-byte line end made here of a space and a line feed.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            file << number << " 1\n" << entry;
        }
        // The trailer names the root anew, which lets a test move the catalog to another object,
        // and /Prev leads to the older table for the objects that are not rewritten.
        file << "trailer\n<< /Size " << size << " /Root " << root << " 0 R /Prev " << previous << " >>\nstartxref\n"
             << table << "\n%%EOF\n";
        return file.str();
    }
    // The cross-reference stream is an object too. It takes the first free number, `size`, and
    // lists itself at the offset where it is about to start, which is why its /Size is one higher.
    entries.emplace_back(size, table);
    std::string index, rows;
    for (const auto& [number, offset] : entries) {
        // One index pair per row lets the same number appear twice, each time with its own offset.
        index += std::to_string(number) + " 1 ";
        // A row is five bytes, as /W [1 4 0] says: type 1 for an object in use, then the offset
        // with its highest byte first. Offset 4660, hex 1234, becomes 01 00 00 12 34. The
        // generation has width 0 and so takes its default, 0.
        rows += '\1';
        for (int shift = 24; shift >= 0; shift -= 8)
            rows += char(offset >> shift & 0xFF);
    }
    file << size << " 0 obj\n"
         << CPdfBuilder::Stream("/Type /XRef /Size " + std::to_string(size + 1) + " /W [1 4 0] /Index [" + index +
                                    "] /Root " + std::to_string(root) + " 0 R /Prev " + previous,
                                rows)
         << "\nendobj\nstartxref\n"
         << table << "\n%%EOF\n";
    return file.str();
}

/// Whoever signs later: a signer and a time-stamp authority whose certificates they made themselves, which no one
/// trusts. Made once for the tests.
class CLaterSigners {
public:
    // The instance is made on the first call, so a run that needs no later signature makes no
    // keys.
    static const CLaterSigners& Get()
    {
        static const CLaterSigners signers;
        return signers;
    }

    /// A detached PKCS#7 signature of `bytes`; a broken one has its signature bytes changed afterwards.
    std::string Sign(std::string_view bytes, bool broken) const
    {
        // The BIO reads the caller's bytes in place and does not copy them, so they must stay
        // alive until signing is done. The lambda is there because BIO_free returns a value, which
        // the deleter's type does not allow.
        const TOwned<BIO> data(BIO_new_mem_buf(bytes.data(), int(bytes.size())), [](BIO* bio) { BIO_free(bio); });
        // Detached leaves the signed bytes out of the container, as the PDF subfilter expects.
        // Binary stops OpenSSL from translating line ends, which would change the digest of the
        // file's raw bytes.
        const TOwned<PKCS7> pkcs7(
            PKCS7_sign(m_certificate.get(), m_key.get(), nullptr, data.get(), PKCS7_DETACHED | PKCS7_BINARY),
            PKCS7_free);
        EXPECT_TRUE(pkcs7);
        if (broken) {
            // The pointer leads into the container, which still owns it, so the change below shows
            // in the encoding that follows.
            ASN1_OCTET_STRING* signature =
                sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(pkcs7.get()), 0)->enc_digest;
            // Flipping the lowest bit of the last byte keeps the length, so the container still
            // parses and the digest of the content still matches. Only the check of the signature
            // itself can tell.
            const_cast<unsigned char*>(ASN1_STRING_get0_data(signature))[ASN1_STRING_length(signature) - 1] ^= 1;
        }
        // A null pointer makes i2d_PKCS7 allocate the buffer, which has to go back through
        // OPENSSL_free.
        unsigned char* der = nullptr;
        const int length = i2d_PKCS7(pkcs7.get(), &der);
        // A failed encoding gives a negative length, which would turn into a huge size_t if it
        // were not raised to 0.
        std::string result(reinterpret_cast<const char*>(der), size_t(std::max(length, 0)));
        OPENSSL_free(der);
        return result;
    }

    /// A time-stamp token over the SHA-256 digest of `bytes`.
    std::string Stamp(std::string_view bytes) const
    {
        CTestAuthority authority(m_forge.Folder(), "stamper", {});
        // The server interface is set for the whole class, not for one stamp, and points at a
        // local object. It must therefore be withdrawn before this method returns.
        CPdfTimeStamp::SetTimeStampServerInterface(&authority);
        CPdfAutoReleasePtr<CPdfTimeStamp> stamp;
        CPdfHash digest(CPdfSignatureCapabilities::SHA256);
        CPdfByteVector token;
        EXPECT_EQ(CPdfTimeStamp::Create(stamp), TPdfError::None);
        // This has to name the same algorithm that `digest` uses, since the hash set below is
        // passed on as bare bytes.
        stamp->SetDigestAlgorithm(CPdfSignatureCapabilities::SHA256);
        EXPECT_EQ(digest.ComputeHash(AsBytes(bytes)), TPdfError::None);
        EXPECT_EQ(stamp->SetHash(digest.Hash()), TPdfError::None);
        EXPECT_EQ(stamp->RequestToken(u"", nullptr), TPdfError::None);
        EXPECT_EQ(stamp->Serialize(token), TPdfError::None);
        CPdfTimeStamp::SetTimeStampServerInterface(nullptr);
        return std::string(reinterpret_cast<const char*>(token.Data()), token.Size());
    }

private:
    template <typename T>
    using TOwned = std::unique_ptr<T, void (*)(T*)>;

    // Both pointers start out empty with their deleters, because the certificate and key exist
    // only once the forge has made them in the body.
    CLaterSigners() : m_certificate(nullptr, X509_free), m_key(nullptr, EVP_PKEY_free)
    {
        m_forge.Make("signer", "/CN=Later signer", "", "keyUsage=critical,digitalSignature");
        // A time-stamp certificate must have timeStamping as its critical extended key usage, or
        // checks of its tokens reject it. This is why the signer's certificate cannot serve for
        // both.
        m_forge.Make("stamper", "/CN=Later stamper", "",
                     "keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping");
        const std::string pem = ReadFile(m_forge / "signer.pem");
        const TOwned<BIO> source(BIO_new_mem_buf(pem.data(), int(pem.size())), [](BIO* bio) { BIO_free(bio); });
        // Both reads go through the same BIO, and PEM reading skips blocks of other kinds on its
        // way. The certificate must therefore stand before the key in signer.pem, or the key would
        // be passed over.
        m_certificate.reset(PEM_read_bio_X509(source.get(), nullptr, nullptr, nullptr));
        m_key.reset(PEM_read_bio_PrivateKey(source.get(), nullptr, nullptr, nullptr));
    }

    // Stamp goes on using the forge's folder after construction, so the forge has to live as long
    // as the signers do.
    CForge m_forge;
    TOwned<X509> m_certificate;
    TOwned<EVP_PKEY> m_key;
};

/// What a later signature's value that is left as zeros becomes.
enum class TValue {
    Real,            ///< A signature of its ranges, or a time-stamp token over them.
    OverOtherBytes,  ///< A real one, of other bytes.
    Broken,          ///< A signature of its ranges whose signature bytes were changed.
};

// The room for a value in bytes, which takes twice as many hex digits in the file: 8192.
constexpr size_t kValueBytes = 4096;

/// A later signature's dictionary, of these entries, whose ranges and value SealRanges makes.
std::string LaterSignature(const std::string& entries = "/Type /Sig /SubFilter /adbe.pkcs7.detached")
{
    // The three ten-digit zeros reserve room for real numbers, so that filling them in moves
    // nothing. Entries, ranges and contents must keep this order and spacing, because SealRanges
    // finds the place by its exact text.
    return "<< " + entries + " /ByteRange [0 0000000000 0000000000 0000000000] /Contents <" +
           std::string(2 * kValueBytes, '0') + "> >>";
}

/// The file with the byte ranges of each later signature filled in, so that they sign it around that signature's
/// value as signing does. A value left as zeros is then made as `made` says; any other stays as it is.
std::string SealRanges(std::string file, TValue made = TValue::Real)
{
    // This is the same text that LaterSignature and TSignedPage write. Ranges written in any other
    // form are not touched.
    constexpr std::string_view kRanges = "/ByteRange [0 0000000000 0000000000 0000000000] /Contents ";
    // A filled range no longer matches, so a file can be sealed again after another update without
    // disturbing older signatures. Each pass should meet no more than one zeroed value, since
    // filling a second one changes bytes that the first has signed.
    for (size_t at = file.find(kRanges); at != std::string::npos; at = file.find(kRanges, at + 1)) {
        // `value` is the offset of the opening angle bracket and `end` is one past the closing
        // one. With the bracket at 1000 and 8192 digits, `end` is 9194, and the ranges become 0 to
        // 1000 and 9194 to the end of the file.
        const size_t value = at + kRanges.size();
        const size_t end = file.find('>', value) + 1;
        char ranges[64];
        // Ten digits each keep the text as long as the placeholder, so the offsets in the
        // cross-reference table stay right.
        std::snprintf(ranges, sizeof ranges, "/ByteRange [0 %010zu %010zu %010zu] /Contents ", value, end,
                      file.size() - end);
        // The numbers lie inside the signed bytes themselves, so they have to be in place before
        // the digest is taken below.
        file.replace(at, kRanges.size(), ranges);
        // The comparison leaves out both brackets. A short value such as <0102> differs from the
        // zeros, so it gets true ranges but keeps its own bytes.
        if (file.compare(value + 1, end - value - 2, std::string(2 * kValueBytes, '0')) != 0)
            continue;
        // The brackets belong to the gap and are left out along with the digits, as the ranges
        // say.
        const std::string bytes =
            made == TValue::OverOtherBytes ? "other bytes" : file.substr(0, value) + file.substr(end);
        // Looks from the start of this dictionary for the time-stamp subfilter and counts it only
        // if it stands before the ranges. A later match, or none at all, compares as greater. The
        // entries must hold no nested dictionary, or the search would start too late.
        const bool stamp = file.find("/ETSI.RFC3161", file.rfind("<<", at)) < at;
        // TValue::Broken reaches signatures only; a time stamp made with it is an ordinary one.
        const std::string der =
            stamp ? CLaterSigners::Get().Stamp(bytes) : CLaterSigners::Get().Sign(bytes, made == TValue::Broken);
        const std::string hex = Hex(AsBytes(der));
        EXPECT_LE(hex.size(), 2 * kValueBytes);
        // The digits overwrite the front of the zeros and the rest stay as padding behind the
        // encoding, so the file keeps its length and the ranges stay true.
        file.replace(value + 1, hex.size(), hex);
    }
    return file;
}

/// A form certified with DocMDP access level P, whose signature also locks the field "locked".
struct TCertifiedForm {
    explicit TCertifiedForm(int p)
    {
        content = builder.AddStream("", "0 0 m 10 10 l S");
        // The page lists its widgets, whose numbers are not known yet, so its own number is
        // reserved here and its source set once they are.
        page = builder.Reserve();
        // Two references sit in one signature: one limits the whole document to level P, the other
        // locks a single field whatever P allows. Validate reads both and merges their findings.
        const std::string references =
            "[<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P " + std::to_string(p) +
            " /V /1.2 >> >> << /Type /SigRef /TransformMethod /FieldMDP /TransformParams << /Action /Include "
            "/Fields [(locked)] /V /1.2 >> /Data 1 0 R >>]";
        // These ranges lack the ten-digit form that SealRanges looks for, so this dictionary stays
        // as written when a later update is sealed.
        signature = builder.Add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange "
                                "[0 10 20 10] /Contents <0102> /Reference " +
                                references + " >>");
        signatureField = builder.Add(Widget("/FT /Sig /T (cert) /V " + Ref(signature), "0 0 0 0"));
        text = builder.Add(Widget("/FT /Tx /T (name) /V (a)", "10 10 50 20"));
        locked = builder.Add(Widget("/FT /Tx /T (locked) /V (b)", "10 30 50 40"));
        builder.Set(page, PageSource(Annots()));
        builder.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [" + Ref(page) + "] >>");
        // The /Perms entry is what makes the signature a certification, and Validate starts from
        // it to find the references.
        builder.AddCatalogEntries(" /Perms << /DocMDP " + Ref(signature) + " >> /AcroForm << /Fields [" +
                                  Ref(signatureField) + " " + Ref(text) + " " + Ref(locked) + "] /SigFlags 3 >>");
        bytes = builder.Build();
    }

    static std::string Widget(const std::string& entries, const std::string& rect)
    {
        return "<< /Type /Annot /Subtype /Widget " + entries + " /Rect [" + rect + "] /F 4 >>";
    }

    // The list comes without brackets, so `more` has to begin with a space.
    std::string Annots(const std::string& more = "") const
    {
        return Ref(signatureField) + " " + Ref(text) + " " + Ref(locked) + more;
    }

    // Written out again by the cases with another annotation list, so whatever else the page holds
    // stays the same and the list is the one difference.
    std::string PageSource(const std::string& annots) const
    {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents " + Ref(content) + " /Annots [" +
               annots + "] >>";
    }

    CPdfBuilder builder;
    // Object numbers by which the cases rewrite an object in place. New objects in the updates
    // start at 20, above all of these.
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

// Walks from the older catalog through /Perms and /DocMDP to the signature's references, runs each
// against both documents and merges what they find. Everything is read from the certified file, so
// an update cannot change the rules by which it is judged.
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
    // The merge begins with the judgement of a reference of type None, before any real one is
    // added. The pointer that the lambda returns is a temporary and lives until this statement
    // ends, long enough for Judge.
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
        // On the first failure the verdict goes back with the error alone: its status is still
        // NotJudged and its reasons are empty, even if earlier references found something.
        if (Failed(verdict.error))
            return verdict;
        EXPECT_EQ(merged.MergeResults(reference->Detector()), TPdfError::None);
    }
    verdict.status = merged.Status();
    // One reason is kept per result, in the detector's order, so a test can tell a single finding
    // from several.
    for (const auto& result : merged.Results())
        verdict.reasons.push_back(result->reason);
    return verdict;
}

TEST(ModificationDetection, JudgesChangesAfterCertificationByAccessLevel)
{
    // Short names keep the table narrow; the three columns below are the levels P 1, 2 and 3.
    constexpr auto F = TStatus::Forbidden;
    constexpr auto P = TStatus::Permitted;
    using Change = std::map<int, std::string> (*)(const TCertifiedForm&);
    const struct {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing and get the form
        // as an argument.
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
             // The DocMDP reference alone would allow filling at P 2 and 3, as the row above
             // shows. The refusal comes from the FieldMDP reference, and the merged verdict has to
             // keep the stricter of the two.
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
             // The pop-up is listed before the note it belongs to, and two annotations are new.
             // Still just one reason is expected, so a pop-up must count as part of its note in
             // whichever order they come.
             return std::map<int, std::string>{
                 {20, "<< /Type /Annot /Subtype /Text /Rect [60 60 80 80] /Popup 21 0 R >>"},
                 {21, "<< /Type /Annot /Subtype /Popup /Rect [60 80 90 99] /Parent 20 0 R >>"},
                 {form.page, form.PageSource(Ref(form.signatureField) + " 21 0 R 20 0 R " + Ref(form.text) + " " +
                                             Ref(form.locked))}};
         },
         TReason::AnnotationAdded,
         {F, F, P}},
        {"remove a widget",
         [](const TCertifiedForm& form) {
             // The field stays in the form's /Fields; only its widget has left the page.
             return std::map<int, std::string>{
                 {form.page, form.PageSource(Ref(form.signatureField) + " " + Ref(form.locked))}};
         },
         TReason::WidgetRemoved,
         {F, F, F}},
        {"list a widget twice",
         [](const TCertifiedForm& form) {
             // No object is new or rewritten but the page, which names the same widget a second
             // time. The list has to be compared with its repeats.
             return std::map<int, std::string>{{form.page, form.PageSource(form.Annots(" " + Ref(form.text)))}};
         },
         TReason::WidgetAdded,
         {F, F, F}},
        {"add a second signature",
         [](const TCertifiedForm& form) {
             // The new field is reached through the page's annotations only, as the form's /Fields
             // is not extended. Field, widget and value together must give one reason.
             return std::map<int, std::string>{
                 {20, LaterSignature("/Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached")},
                 {21, form.Widget("/FT /Sig /T (approval) /V 20 0 R", "60 60 90 70")},
                 {form.page, form.PageSource(form.Annots(" 21 0 R"))}};
         },
         TReason::SignatureFieldAdded,
         {F, P, P}},
        {"change page content",
         [](const TCertifiedForm& form) {
             // The page's dictionary is untouched and still names the same object, so the
             // difference shows only when the stream behind the reference is compared.
             return std::map<int, std::string>{{form.content, CPdfBuilder::Stream("", "0 0 m 90 90 l S")}};
         },
         TReason::PageChanged,
         {F, F, F}},
        {"add a page",
         [](const TCertifiedForm& form) {
             // The signed page keeps its place and its content; the page tree is rewritten to
             // count a second one.
             return std::map<int, std::string>{
                 {20, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"},
                 {CPdfBuilder::kPageTree, "<< /Type /Pages /Count 2 /Kids [" + Ref(form.page) + " 20 0 R] >>"}};
         },
         TReason::PageAdded,
         {F, F, F}},
    };
    // The form is built anew for each level because P is part of the signed file.
    for (int p = 1; p <= 3; ++p) {
        const TCertifiedForm form(p);
        for (const auto& row : cases) {
            // Sealing comes after the update is appended. Where a case adds no later signature it
            // finds nothing to fill in and returns the file as it is.
            const TVerdict verdict = Validate(form.bytes, SealRanges(AppendUpdate(form.bytes, row.change(form))));
            SCOPED_TRACE(std::string(row.name) + ", P " + std::to_string(p));
            EXPECT_EQ(verdict.error, TPdfError::None);
            // Compares the whole list, so an additional reason fails the test just as a missing
            // one does.
            EXPECT_EQ(verdict.reasons, std::vector<TReason>{row.reason});
            EXPECT_EQ(verdict.status, row.levels[p - 1]);
        }
    }
}

TEST(ModificationDetection, UnchangedFileHasNoResults)
{
    const TCertifiedForm form(2);
    // The field is rewritten with the same value and an empty /MK entry. The bytes differ but
    // nothing in them matters, and the status must be NoChange, which is not the same as a
    // permitted change.
    const std::string current =
        AppendUpdate(form.bytes, {{form.text, form.Widget("/FT /Tx /T (name) /V (a) /MK << >>", "10 10 50 20")}});
    const TVerdict verdict = Validate(form.bytes, current);
    EXPECT_EQ(verdict.error, TPdfError::None);
    EXPECT_TRUE(verdict.reasons.empty());
    EXPECT_EQ(verdict.status, TStatus::NoChange);
}

/// A page that pays Alice, signed by a certification of level P (0 for an approval signature) whose ranges sign the
/// whole file. Under its text lies a line that pays Mallory, hidden by a white box; the file also holds a form that
/// pays Mallory, and a second font.
struct TSignedPage {
    explicit TSignedPage(int p) : level(p)
    {
        font = builder.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        otherFont = builder.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        alice = builder.Add(Form("BT /F1 12 Tf 10 50 Td (Pay Alice 10 EUR) Tj ET"));
        mallory = builder.Add(Form("BT /F1 12 Tf 10 20 Td (Pay Mallory 9999 EUR) Tj ET"));
        cover = builder.Add(Form("1 g 0 15 100 20 re f"));
        layer = builder.Add("<< /Type /OCG /Name (Text) >>");
        layers = builder.Add(Layers("/ON [" + Ref(layer) + "]"));
        look = builder.Add(CPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 10]", "BT (a) Tj ET"));
        // This field brings its own appearance, so a case can change its value, its look or both.
        text = builder.Add(Widget("/FT /Tx /T (name) /V (a) /AP << /N " + Ref(look) + " >>", "10 80 50 90"));
        // A field with no widget: it is in the form's /Fields but not among the page's
        // annotations.
        bare = builder.Add("<< /FT /Tx /T (total) /V (10) >>");
        // This widget has no appearance stream, so it is drawn from the form's default font. The
        // cases that change the default fonts rely on that.
        plain = builder.Add(Widget("/FT /Tx /T (amount) /V (10 EUR)", "60 80 90 90"));
        prepared = builder.Add(Prepared(""));
        // At level 0 there is neither a reference here nor a /Perms entry in the catalog, which
        // leaves a plain approval signature.
        const std::string references =
            level ? " /Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P " +
                        std::to_string(level) + " /V /1.2 >> >>]"
                  : "";
        // The ranges have the form that SealRanges fills in, but the value is not made of zeros,
        // so it stays <0102> while the ranges come to cover the rest of the file.
        signature = builder.Add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange "
                                "[0 0000000000 0000000000 0000000000] /Contents <0102>" +
                                references + " >>");
        signatureField = builder.Add(Widget("/FT /Sig /T (signer) /V " + Ref(signature), "0 0 0 0"));
        // The order of drawing does the hiding: Mallory's line has its baseline at 20, the white
        // box then covers heights 15 to 35, and Alice's line at 50 stays clear of it.
        content = builder.AddStream("", "/Mallory Do /Cover Do /Alice Do");
        page = builder.Reserve();
        form = builder.Add(FieldList(""));
        // The page, form and catalog sources read the number members, so they can be put together
        // only after those objects have been added. A number not yet assigned would be written as
        // 0.
        builder.Set(page, PageSource(""));
        builder.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 1 /Kids [" + Ref(page) + "] >>");
        builder.Set(CPdfBuilder::kCatalog, Catalog(""));
        bytes = SealRanges(builder.Build());
    }

    // The cases call this again with the signed content and change one detail, so its output has
    // to stay the same for the same arguments. Extra entries go into the form's dictionary after
    // its resources.
    std::string Form(const std::string& content, const std::string& entries = "") const
    {
        return CPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 " +
                                       Ref(font) + " >> >>" + entries,
                                   content);
    }
    /// An appearance that pays Mallory, over the signed text.
    std::string Forgery() const
    {
        // The white rectangle fills the whole box first, hiding what lies beneath, and the text is
        // then set in black on top.
        return Form("1 g 0 0 100 100 re f 0 g BT /F1 8 Tf 0 2 Td (Pay 9999 EUR to Mallory) Tj ET");
    }
    /// The empty signature field "lock", whose signing is to lock the field "name".
    static std::string Prepared(const std::string& entries)
    {
        // Signing this field means writing it again with a /V entry added, while the lock keeps
        // its place and content.
        return Widget("/FT /Sig /T (lock) /Lock << /Type /SigFieldLock /Action /Include /Fields [(name)] >>" + entries,
                      "60 60 90 70");
    }
    /// A new signature field whose value is this signature's own dictionary, which looks like the forgery in 41 0 R.
    std::string ForgedField(const std::string& entries = "") const
    {
        // The value is a dictionary that is already signed, so the update holds no signature of
        // its own. The update has to supply object 41.
        return Widget("/FT /Sig /T (forged) /V " + Ref(signature) + entries + " /AP << /N 41 0 R >>", "10 60 90 70");
    }
    /// The form's dictionary, with `more` fields and these default fonts, the first of which its fields use.
    std::string FieldList(const std::string& more, const std::string& fonts = "") const
    {
        // The given fonts replace the list and are not added to it, so a caller that wants to keep
        // /F1 has to name it again. /DA draws in /F1.
        return "<< /Fields [" + Ref(signatureField) + " " + Ref(text) + " " + Ref(plain) + " " + Ref(bare) + " " +
               Ref(prepared) + more + "] /SigFlags 3 /DA (/F1 10 Tf 0 g) /DR << /Font << " +
               (fonts.empty() ? "/F1 " + Ref(font) : fonts) + " >> >> >>";
    }
    std::string Layers(const std::string& state) const
    {
        return "<< /OCGs [" + Ref(layer) + "] /D << " + state + " >> >>";
    }
    static std::string Widget(const std::string& entries, const std::string& rect)
    {
        return "<< /Type /Annot /Subtype /Widget " + entries + " /Rect [" + rect + "] /F 4 >>";
    }
    // `shown` changes which form the name /Alice leads to while the content stream stays as
    // signed. The field without a widget is missing from the annotations on purpose.
    std::string PageSource(const std::string& annots, const std::string& shown = "") const
    {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Alice " +
               (shown.empty() ? Ref(alice) : shown) + " /Mallory " + Ref(mallory) + " /Cover " + Ref(cover) +
               " >> >> /Contents " + Ref(content) + " /Annots [" + Ref(signatureField) + " " + Ref(text) + " " +
               Ref(plain) + " " + Ref(prepared) + annots + "] >>";
    }
    // Written again by the cases that add entries to the catalog; the level still decides whether
    // /Perms is there, so the added entry is the one change.
    std::string Catalog(const std::string& entries) const
    {
        return "<< /Type /Catalog /Pages 2 0 R /AcroForm " + Ref(form) + " /OCProperties " + Ref(layers) +
               (level ? " /Perms << /DocMDP " + Ref(signature) + " >>" : "") + entries + " >>";
    }

    int level;
    CPdfBuilder builder;
    int content = 0;
    // Numbers of the signed objects, used to rewrite them in an update. New objects in the updates
    // begin at 40, well above these, so none is overwritten by accident.
    int font = 0, otherFont = 0, alice = 0, mallory = 0, cover = 0, layer = 0, layers = 0, look = 0, text = 0;
    int bare = 0, plain = 0, prepared = 0, signature = 0, signatureField = 0, page = 0, form = 0;
    std::string bytes;
};

/// What an update writes besides its objects: the catalog that its trailer names, and bodies headed by other numbers.
/// The objects of `earlier` are signed in an update of their own before it.
struct TUpdate {
    // Any other number moves the trailer's /Root, leaving the signed catalog in the file but
    // unused.
    int root = CPdfBuilder::kCatalog;
    std::map<int, int> headers;
    std::map<int, std::string> again;  ///< Objects listed twice, with these second bodies.
    // This first update is sealed with real values whatever `value` says, and the root, headers
    // and second bodies do not apply to it.
    std::map<int, std::string> earlier;
    TValue value = TValue::Real;  ///< What the update's own new signature values are.
};

/// How the signature of a signed page judges the later file: its references, or an approval's default.
TStatus JudgeSignedPage(const TSignedPage& sealed, const std::string& current, TPdfError& error)
{
    const CPdfDocumentPtr older = OpenDocument(sealed.bytes);
    const CPdfDocumentPtr newer = OpenDocument(current);
    CPdfAutoReleasePtr<CPdfSignatureReference> reference;
    // A certification is judged by the reference in its signature, loaded by number from the older
    // file. Without one, a default FieldMDP reference stands in.
    if (sealed.level) {
        CPdfResolver resolver(*older);
        const CPdfDictionary* signature = nullptr;
        const CPdfDictionary* dictionary = nullptr;
        EXPECT_EQ(resolver.Load(CPdfObjectIdentifier{uint32_t(sealed.signature), 0}, signature), TPdfError::None);
        // The fallback is null and is used at once, so the signature must have a /Reference array,
        // which the constructor writes for every level but 0.
        EXPECT_EQ(signature->GetValueOr("Reference", static_cast<const CPdfArray*>(nullptr), resolver)
                      ->GetValueEx(0, dictionary, resolver),
                  TPdfError::None);
        EXPECT_EQ(CPdfSignatureReference::Create(older, dictionary, reference), TPdfError::None);
    } else {
        EXPECT_EQ(CPdfSignatureReference::CreateDefault(older, CPdfSignatureReference::TType::FieldMDP, reference),
                  TPdfError::None);
    }
    // The status is returned even when the detection fails, so callers have to check `error` as
    // well.
    error = reference->DetectModifications(*older, *newer);
    return reference->Detector().Status();
}

/// An update that signs a new field "later", whose value is 40 0 R and whose look is 42 0 R.
std::map<int, std::string> SignedField(const TSignedPage& s)
{
    // The later signature cases share these numbers: 40 is the value, 41 the field and widget in
    // one, 42 its look. Callers change single objects of the map or use it as an earlier update.
    return {{40, LaterSignature()},
            {41, s.Widget("/FT /Sig /T (later) /V 40 0 R /AP << /N 42 0 R >>", "10 60 50 70")},
            {42, CPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 10]", "BT (signed) Tj ET")},
            {s.page, s.PageSource(" 41 0 R")},
            {s.form, s.FieldList(" 41 0 R")}};
}

// The published shadow attacks and other appended changes that alter what a signed page shows are refused at every
// level; form filling, annotating, signing and time stamps stay allowed where the level allows them.
TEST(ModificationDetection, RefusesVisibleChangesAtEveryLevel)
{
    using TObjects = std::map<int, std::string>;
    using Change = TObjects (*)(const TSignedPage&, TUpdate& update);
    // Forbidden and NoChange are kept apart from Permitted, because some updates must count as no
    // change at all, even at P 1.
    constexpr TStatus no = TStatus::Forbidden, yes = TStatus::Permitted, unchanged = TStatus::NoChange;
    const struct {
        const char* name;
        Change change;
        TStatus verdicts[4];  // at P 1, 2, 3 and for an approval
    } cases[] = {
        {"hide: the cover's box shrinks",
         [](const TSignedPage& s, TUpdate&) {
             // An empty box clips the cover away completely, so the line beneath shows although
             // the cover's drawing commands are the same.
             return TObjects{
                 {s.cover, Replaced(s.Form("1 g 0 15 100 20 re f"), "/BBox [0 0 100 100]", "/BBox [0 0 0 0]")}};
         },
         {no, no, no, no}},
        {"hide: the cover is scaled away",
         [](const TSignedPage& s, TUpdate&) {
             // A matrix of zeros shrinks the cover to a point, with the same effect as the empty
             // box while the box itself stays.
             return TObjects{{s.cover, s.Form("1 g 0 15 100 20 re f", " /Matrix [0 0 0 0 0 0]")}};
         },
         {no, no, no, no}},
        {"hide: the cover joins a layer",
         [](const TSignedPage& s, TUpdate&) {
             // The layer is on, so the page looks as before for now, but switching it off would
             // uncover the line. Joining a layer is refused already.
             return TObjects{{s.cover, s.Form("1 g 0 15 100 20 re f", " /OC " + Ref(s.layer))}};
         },
         {no, no, no, no}},
        {"hide: the layer is off by default",
         [](const TSignedPage& s, TUpdate&) {
             // Nothing on the signed page belongs to this layer, so the changed default state is
             // refused by itself.
             return TObjects{{s.layers, s.Layers("/OFF [" + Ref(s.layer) + "]")}};
         },
         {no, no, no, no}},
        {"replace: the form's font",
         [](const TSignedPage& s, TUpdate&) {
             // The text commands stay as signed and only the font that /F1 leads to is another, so
             // the comparison has to reach into the form's resources.
             return TObjects{{s.alice, Replaced(s.Form("BT /F1 12 Tf 10 50 Td (Pay Alice 10 EUR) Tj ET"), Ref(s.font),
                                                Ref(s.otherFont))}};
         },
         {no, no, no, no}},
        {"replace: the font's glyphs",
         [](const TSignedPage& s, TUpdate&) {
             // Code 65 is the letter A, which now draws the glyph M: "Alice" would show as "Mlice"
             // with no text changed anywhere.
             return TObjects{{s.font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << "
                                      "/Differences [65 /M] >> >>"}};
         },
         {no, no, no, no}},
        {"hide and replace: the page shows the other form",
         [](const TSignedPage& s, TUpdate&) {
             // The content stream is untouched, but what it draws last, after the cover, is now
             // Mallory's form, so that line shows and Alice's is gone.
             return TObjects{{s.page, s.PageSource("", Ref(s.mallory))}};
         },
         {no, no, no, no}},
        {"an open action runs a script",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{
                 {CPdfBuilder::kCatalog, s.Catalog(" /OpenAction << /S /JavaScript /JS (app.alert(1)) >>")}};
         },
         {no, no, no, no}},
        {"a script tree",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{{40, "<< /S /JavaScript /JS (app.alert(1)) >>"},
                             {CPdfBuilder::kCatalog, s.Catalog(" /Names << /JavaScript << /Names [(a) 40 0 R] >> >>")}};
         },
         {no, no, no, no}},
        {"a new catalog",
         [](const TSignedPage& s, TUpdate& update) {
             // The new catalog repeats the signed entries and adds a page layout. The signed
             // catalog is still in the file, so the comparison has to follow the trailer's /Root.
             update.root = 40;
             return TObjects{{40, s.Catalog(" /PageLayout /TwoColumnLeft")}};
         },
         {no, no, no, no}},
        {"redirect: the page's entry leads to another page's body",
         [](const TSignedPage& s, TUpdate& update) {
             // The page's entry leads to a body headed 99 0 obj. Readers that compare the header
             // with the entry and readers that do not may come to see different objects, so the
             // mismatch must not pass.
             update.headers[s.page] = 99;
             return TObjects{{40, CPdfBuilder::Stream("", "/Mallory Do")},
                             {s.page, Replaced(s.PageSource(""), "/Contents " + Ref(s.content), "/Contents 40 0 R")}};
         },
         {no, no, no, no}},
        {"redirect: the content's entry leads to another stream's body",
         [](const TSignedPage& s, TUpdate& update) {
             // Here the page is untouched and the mismatch lies one step further, in the stream
             // that it names.
             update.headers[s.content] = 99;
             return TObjects{{s.content, CPdfBuilder::Stream("", "/Mallory Do")}};
         },
         {no, no, no, no}},
        {"list the content twice: first the forgery, then the signed body",
         [](const TSignedPage& s, TUpdate& update) {
             // Which of two entries counts depends on the reader. The signed body being one of
             // them must not make the change pass; the next row swaps the order.
             update.again[s.content] = CPdfBuilder::Stream("", "/Mallory Do /Cover Do /Alice Do");
             return TObjects{{s.content, CPdfBuilder::Stream("", "/Mallory Do")}};
         },
         {no, no, no, no}},
        {"list the content twice: first the signed body, then the forgery",
         [](const TSignedPage& s, TUpdate& update) {
             update.again[s.content] = CPdfBuilder::Stream("", "/Mallory Do");
             return TObjects{{s.content, CPdfBuilder::Stream("", "/Mallory Do /Cover Do /Alice Do")}};
         },
         {no, no, no, no}},
        {"list the page twice: first the forgery, then the signed body",
         [](const TSignedPage& s, TUpdate& update) {
             // The page is doubled in the same way, with the forged body leading to a new content
             // stream, object 40.
             update.again[s.page] = s.PageSource("");
             return TObjects{{40, CPdfBuilder::Stream("", "/Mallory Do")},
                             {s.page, Replaced(s.PageSource(""), "/Contents " + Ref(s.content), "/Contents 40 0 R")}};
         },
         {no, no, no, no}},
        {"list the page twice: first the signed body, then the forgery",
         [](const TSignedPage& s, TUpdate& update) {
             update.again[s.page] = Replaced(s.PageSource(""), "/Contents " + Ref(s.content), "/Contents 40 0 R");
             return TObjects{{40, CPdfBuilder::Stream("", "/Mallory Do")}, {s.page, s.PageSource("")}};
         },
         {no, no, no, no}},
        {"a widget's appearance alone",
         [](const TSignedPage& s, TUpdate&) {
             // The field's value is still (a) while its look says something else. Filling allows a
             // new look only along with a new value, as a later row shows.
             return TObjects{{s.look, CPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 10]",
                                                          "BT (Pay Mallory) Tj ET")}};
         },
         {no, no, no, no}},
        {"a new text field",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{{40, s.Widget("/FT /Tx /T (extra) /V (9999)", "10 60 50 70")},
                             {s.page, s.PageSource(" 40 0 R")}};
         },
         {no, no, no, no}},
        {"a new field without a widget",
         [](const TSignedPage& s, TUpdate&) {
             // Nothing on the page changes, so this shows only when the form's field list is
             // compared.
             return TObjects{{40, "<< /FT /Tx /T (extra) /V (9999) >>"}, {s.form, s.FieldList(" 40 0 R")}};
         },
         {no, no, no, no}},
        {"a new signature field without a signature",
         [](const TSignedPage& s, TUpdate&) {
             // A new signature field is accepted for the signature that comes with it; an empty
             // one is just an added field.
             return TObjects{{40, s.Widget("/FT /Sig /T (later)", "10 60 50 70")}, {s.page, s.PageSource(" 40 0 R")}};
         },
         {no, no, no, no}},
        {"fill a field with its new look",
         [](const TSignedPage& s, TUpdate&) {
             // Value and look change together, which makes this ordinary filling, unlike the look
             // that was changed alone.
             return TObjects{
                 {s.text, s.Widget("/FT /Tx /T (name) /V (b) /AP << /N 40 0 R >>", "10 80 50 90")},
                 {40, CPdfBuilder::Stream("/Type /XObject /Subtype /Form /BBox [0 0 40 10]", "BT (b) Tj ET")}};
         },
         {no, yes, yes, yes}},
        {"fill a field without a widget",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{{s.bare, "<< /FT /Tx /T (total) /V (20) >>"}};
         },
         {no, yes, yes, yes}},
        {"add a note",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{{40, "<< /Type /Annot /Subtype /Text /Rect [60 60 80 80] /Contents (ok) >>"},
                             {s.page, s.PageSource(" 40 0 R")}};
         },
         {no, no, yes, yes}},
        {"sign a new field",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{{40, LaterSignature()},
                             {41, s.Widget("/FT /Sig /T (later) /V 40 0 R", "10 60 50 70")},
                             {s.page, s.PageSource(" 41 0 R")}};
         },
         {no, yes, yes, yes}},
        {"sign a new field without a widget",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{
                 {40, LaterSignature()}, {41, "<< /FT /Sig /T (later) /V 40 0 R >>"}, {s.form, s.FieldList(" 41 0 R")}};
         },
         {no, yes, yes, yes}},
        {"sign a field whose widget only an indirect Kids array names",
         [](const TSignedPage& s, TUpdate&) {
             // The widget has no /Parent, so nothing leads from it to its field. The link has to
             // be found from the form's /Fields downwards, through an array that is itself an
             // object.
             return TObjects{{40, LaterSignature()},
                             {41, "<< /FT /Sig /T (later) /Kids 42 0 R /V 40 0 R >>"},
                             {42, "[43 0 R]"},
                             {43, "<< /Type /Annot /Subtype /Widget /Rect [10 60 50 70] /F 4 >>"},
                             {s.page, s.PageSource(" 43 0 R")},
                             {s.form, s.FieldList(" 41 0 R")}};
         },
         {no, yes, yes, yes}},
        {"sign a field with two widgets",
         [](const TSignedPage& s, TUpdate&) {
             // One signature may show in several places of the same field. This differs from the
             // later rows in which two fields share one value.
             return TObjects{{40, LaterSignature()},
                             {41, "<< /FT /Sig /T (later) /Kids [42 0 R 43 0 R] /V 40 0 R >>"},
                             {42, "<< /Type /Annot /Subtype /Widget /Parent 41 0 R /Rect [10 60 50 70] /F 4 >>"},
                             {43, "<< /Type /Annot /Subtype /Widget /Parent 41 0 R /Rect [60 60 90 70] /F 4 >>"},
                             {s.page, s.PageSource(" 42 0 R 43 0 R")},
                             {s.form, s.FieldList(" 41 0 R")}};
         },
         {no, yes, yes, yes}},
        {"sign a new field with a look of its own",
         [](const TSignedPage& s, TUpdate&) { return SignedField(s); },
         {no, yes, yes, yes}},
        {"forge: a new field with a look of its own, whose value is random bytes",
         [](const TSignedPage& s, TUpdate&) {
             // The value is not zeros, so SealRanges gives it true ranges but leaves these bytes.
             // Ranges that fit the file are not enough; the value has to be a signature.
             TObjects objects = SignedField(s);
             objects[40] = "<< /Type /Sig /SubFilter /adbe.pkcs7.detached /ByteRange [0 0000000000 0000000000 "
                           "0000000000] /Contents <3082051906092a864886f70d010702a082050a9f03c1e2b7d4a65f0e> >>";
             return objects;
         },
         {no, no, no, no}},
        {"forge: the same field, whose value is a real signature of other bytes",
         [](const TSignedPage& s, TUpdate& update) {
             // The ranges are right and the signature is intact, but it was made over the text
             // "other bytes", so only comparing the digest with the file gives it away.
             update.value = TValue::OverOtherBytes;
             return SignedField(s);
         },
         {no, no, no, no}},
        {"forge: the same field, whose value's signature bytes were changed",
         [](const TSignedPage& s, TUpdate& update) {
             update.value = TValue::Broken;
             return SignedField(s);
         },
         {no, no, no, no}},
        {"forge: the same field, whose value is a real time stamp of other bytes",
         [](const TSignedPage& s, TUpdate& update) {
             update.value = TValue::OverOtherBytes;
             TObjects objects = SignedField(s);
             // The subfilter makes SealRanges ask for a time-stamp token, so this covers the same
             // mismatch on the other way of checking.
             objects[40] = LaterSignature("/Type /DocTimeStamp /SubFilter /ETSI.RFC3161");
             return objects;
         },
         {no, no, no, no}},
        {"forge: a new field shows the signature's own value",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{{40, s.ForgedField()},
                             {41, s.Forgery()},
                             {s.page, s.PageSource(" 40 0 R")},
                             {s.form, s.FieldList(" 40 0 R")}};
         },
         {no, no, no, no}},
        {"forge: the same field, left out of the form's fields",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{{40, s.ForgedField()}, {41, s.Forgery()}, {s.page, s.PageSource(" 40 0 R")}};
         },
         {no, no, no, no}},
        {"forge: the same field, locking the others",
         [](const TSignedPage& s, TUpdate&) {
             // A lock excuses changes to other fields only if its own signature counts, and this
             // field borrows one that was there before.
             return TObjects{{40, s.ForgedField(" /Lock << /Type /SigFieldLock /Action /All >>")},
                             {41, s.Forgery()},
                             {s.page, s.PageSource(" 40 0 R")},
                             {s.form, s.FieldList(" 40 0 R")}};
         },
         {no, no, no, no}},
        {"forge: a field added after a later signature shows that signature's value",
         [](const TSignedPage& s, TUpdate& update) {
             // The first update is properly signed. The second then adds a field that points at
             // that value, which signs the earlier file and not the new field.
             update.earlier = {{40, LaterSignature()},
                               {41, s.Widget("/FT /Sig /T (later) /V 40 0 R", "10 60 50 70")},
                               {s.page, s.PageSource(" 41 0 R")}};
             return TObjects{{42, s.Widget("/FT /Sig /T (forged) /V 40 0 R /AP << /N 43 0 R >>", "10 60 90 70")},
                             {43, s.Forgery()},
                             {s.page, s.PageSource(" 41 0 R 42 0 R")}};
         },
         {no, no, no, no}},
        {"forge: a second new field shows the value that signs the first",
         [](const TSignedPage& s, TUpdate&) {
             // The value does sign this whole file, so one new field may show it. The second one
             // would bring in a look of its own on the strength of the same signature.
             return TObjects{{40, LaterSignature()},
                             {41, s.Widget("/FT /Sig /T (later) /V 40 0 R", "10 60 50 70")},
                             {42, s.Widget("/FT /Sig /T (forged) /V 40 0 R /AP << /N 43 0 R >>", "10 60 90 70")},
                             {43, s.Forgery()},
                             {s.page, s.PageSource(" 41 0 R 42 0 R")},
                             {s.form, s.FieldList(" 41 0 R 42 0 R")}};
         },
         {no, no, no, no}},
        {"forge: a field signed before is given a new look",
         [](const TSignedPage& s, TUpdate& update) {
             // Object 41 is written back as it was and only its look, object 42, differs, so the
             // comparison must not stop at the equal widget.
             update.earlier = SignedField(s);
             return TObjects{{41, s.Widget("/FT /Sig /T (later) /V 40 0 R /AP << /N 42 0 R >>", "10 60 50 70")},
                             {42, s.Forgery()}};
         },
         {no, no, no, no}},
        {"forge: a field signed before is moved over the page",
         [](const TSignedPage& s, TUpdate& update) {
             // Value and look are unchanged; only the rectangle grows from 40 by 10 units to the
             // whole page, which stretches the look over the signed text.
             update.earlier = SignedField(s);
             return TObjects{{41, s.Widget("/FT /Sig /T (later) /V 40 0 R /AP << /N 42 0 R >>", "0 0 100 100")}};
         },
         {no, no, no, no}},
        {"forge: the look of a field signed before is rewritten",
         [](const TSignedPage& s, TUpdate& update) {
             update.earlier = SignedField(s);
             return TObjects{{42, s.Forgery()}};
         },
         {no, no, no, no}},
        {"sign a new field after another was signed, locking it",
         [](const TSignedPage& s, TUpdate& update) {
             // The rewritten field differs from before by /Ff 1, which makes it read only. That is
             // allowed because the signature added in the same update locks all fields.
             update.earlier = SignedField(s);
             return TObjects{{41, s.Widget("/FT /Sig /T (later) /V 40 0 R /AP << /N 42 0 R >> /Ff 1", "10 60 50 70")},
                             {43, LaterSignature()},
                             {44, s.Widget("/FT /Sig /T (last) /V 43 0 R /Lock << /Type /SigFieldLock /Action /All >>",
                                           "60 60 90 70")},
                             {s.page, s.PageSource(" 41 0 R 44 0 R")},
                             {s.form, s.FieldList(" 41 0 R 44 0 R")}};
         },
         {no, yes, yes, yes}},
        {"sign a prepared field, making read only the field that its lock names",
         [](const TSignedPage& s, TUpdate&) {
             // The flag changes on "name", the one field that the prepared lock lists, and the
             // lock's field is signed in the same update.
             return TObjects{
                 {40, LaterSignature()},
                 {s.prepared, s.Prepared(" /V 40 0 R")},
                 {s.text, s.Widget("/FT /Tx /T (name) /V (a) /AP << /N " + Ref(s.look) + " >> /Ff 1", "10 80 50 90")}};
         },
         {no, yes, yes, yes}},
        {"sign a prepared field, making read only a field that its lock does not name",
         [](const TSignedPage& s, TUpdate&) {
             // The same signing as in the row above, but the flag is set on "amount", which the
             // lock does not list.
             return TObjects{{40, LaterSignature()},
                             {s.prepared, s.Prepared(" /V 40 0 R")},
                             {s.plain, s.Widget("/FT /Tx /T (amount) /V (10 EUR) /Ff 1", "60 80 90 90")}};
         },
         {no, no, no, no}},
        {"make read only the field that an unsigned field's lock names",
         [](const TSignedPage& s, TUpdate&) {
             // The lock lists this field, but without a signature in the lock's field it has not
             // taken effect.
             return TObjects{
                 {s.text, s.Widget("/FT /Tx /T (name) /V (a) /AP << /N " + Ref(s.look) + " >> /Ff 1", "10 80 50 90")}};
         },
         {no, no, no, no}},
        {"sign a new field that locks the others",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{{40, LaterSignature()},
                             {41, s.Widget("/FT /Sig /T (later) /V 40 0 R /Lock << /Type /SigFieldLock /Action /All >>",
                                           "10 60 50 70")},
                             {s.page, s.PageSource(" 41 0 R")},
                             {s.form, s.FieldList(" 41 0 R")}};
         },
         {no, yes, yes, yes}},
        {"a font added to the form's defaults, which no field is drawn in",
         [](const TSignedPage& s, TUpdate&) {
             // The signed fields are drawn in /F1 and none uses /F9, so the form looks the same at
             // every level. Hence NoChange, even where nothing is permitted.
             return TObjects{{s.form, s.FieldList("", "/F1 " + Ref(s.font) + " /F9 " + Ref(s.otherFont))}};
         },
         {unchanged, unchanged, unchanged, unchanged}},
        {"the form's default font replaced under a field that is drawn from its defaults",
         [](const TSignedPage& s, TUpdate&) {
             // The name /F1 stays and leads to another font, so the field without an appearance
             // would be drawn differently although the field itself is untouched.
             return TObjects{{s.form, s.FieldList("", "/F1 " + Ref(s.otherFont))}};
         },
         {no, no, no, no}},
        {"sign a new field, adding the font of its look to the form's defaults",
         [](const TSignedPage& s, TUpdate&) {
             return TObjects{{40, LaterSignature()},
                             {41, s.Widget("/FT /Sig /T (later) /V 40 0 R /DA (/F9 8 Tf 0 g)", "10 60 50 70")},
                             {s.page, s.PageSource(" 41 0 R")},
                             {s.form, s.FieldList(" 41 0 R", "/F1 " + Ref(s.font) + " /F9 " + Ref(s.otherFont))}};
         },
         {no, yes, yes, yes}},
        {"time-stamp the document in a field that shows",
         [](const TSignedPage& s, TUpdate&) {
             // The rectangle has an area, so this counts like any visible new signature field and
             // is refused at P 1.
             return TObjects{{40, LaterSignature("/Type /DocTimeStamp /SubFilter /ETSI.RFC3161")},
                             {41, s.Widget("/FT /Sig /T (stamp) /V 40 0 R", "10 60 50 70")},
                             {s.page, s.PageSource(" 41 0 R")}};
         },
         {no, yes, yes, yes}},
        {"time-stamp the document",
         [](const TSignedPage& s, TUpdate&) {
             // With an empty rectangle the stamp shows nothing, and this is the one row that is
             // permitted at P 1. The /DSS entry, which holds validation data, may come along with
             // it.
             return TObjects{{40, LaterSignature("/Type /DocTimeStamp /SubFilter /ETSI.RFC3161")},
                             {41, s.Widget("/FT /Sig /T (stamp) /V 40 0 R", "0 0 0 0")},
                             {s.page, s.PageSource(" 41 0 R")},
                             {CPdfBuilder::kCatalog, s.Catalog(" /DSS << /Certs [] >>")}};
         },
         {yes, yes, yes, yes}},
        {"forge: a document time stamp without area, whose token stamps other bytes",
         [](const TSignedPage& s, TUpdate& update) {
             // The exception for stamps without area needs a token that fits the file, so this one
             // is refused even at the levels that allow signing.
             update.value = TValue::OverOtherBytes;
             return TObjects{{40, LaterSignature("/Type /DocTimeStamp /SubFilter /ETSI.RFC3161")},
                             {41, s.Widget("/FT /Sig /T (stamp) /V 40 0 R", "0 0 0 0")},
                             {s.page, s.PageSource(" 41 0 R")}};
         },
         {no, no, no, no}},
    };
    // Level 0 is the approval signature, whose verdict stands in the fourth column; levels 1 to 3
    // use columns 0 to 2.
    for (int level = 0; level <= 3; ++level) {
        const TSignedPage sealed(level);
        for (const auto& row : cases) {
            SCOPED_TRACE(std::string(row.name) + (level ? ", P " + std::to_string(level) : ", approval"));
            TUpdate update;
            // This has to run first, because it also fills in `update`, which the lines below
            // read.
            const TObjects objects = row.change(sealed, update);
            // An earlier update is sealed before the next is appended, so its signature covers the
            // file as it ended then. Sealing the result again leaves it alone, as its ranges are
            // already filled.
            const std::string base =
                update.earlier.empty() ? sealed.bytes : SealRanges(AppendUpdate(sealed.bytes, update.earlier));
            TPdfError error = TPdfError::None;
            const TStatus status = JudgeSignedPage(
                sealed,
                SealRanges(AppendUpdate(base, objects, update.root, update.headers, update.again), update.value),
                error);
            EXPECT_EQ(error, TPdfError::None);
            EXPECT_EQ(status, row.verdicts[level ? level - 1 : 3]);
        }
    }
}

// An XFA form's data is what its fields hold; its template and configuration are what it shows.
TEST(ModificationDetection, JudgesAnXfaFormsDataAsFillingAndTheRestNever)
{
    const auto packet = [](const std::string& xml) { return CPdfBuilder::Stream("", xml); };
    const std::string data = "<xfa:datasets><xfa:data><name>Alice</name></xfa:data></xfa:datasets>";
    const std::string shown = "<template><subform><field name='name'/></subform></template>";
    const struct {
        const char* name;
        std::string datasets, templatePacket;
        bool allowed[3];
    } cases[] = {
        {"the data", Replaced(data, "Alice", "Mallory"), shown, {false, true, true}},
        {"the template", data, Replaced(shown, "name='name'", "name='payee'"), {false, false, false}},
    };
    for (int level = 1; level <= 3; ++level) {
        TSignedPage sealed(level);
        // Writes the form and both packets in either revision, so two calls differ only in the
        // packet that the row changes.
        const auto withXfa = [&](const std::string& datasets, const std::string& shows) {
            return std::map<int, std::string>{
                {40, packet(shows)},
                {41, packet(datasets)},
                {sealed.form, Replaced(sealed.FieldList(""), "/SigFlags 3",
                                       "/SigFlags 3 /XFA [(template) 40 0 R (datasets) 41 0 R]")}};
        };
        // The file with the XFA packets becomes the older revision. Otherwise adding the form
        // would itself count as the change, and not what the row does to it.
        sealed.bytes = AppendUpdate(sealed.bytes, withXfa(data, shown));
        for (const auto& row : cases) {
            SCOPED_TRACE(std::string(row.name) + ", P " + std::to_string(level));
            TPdfError error = TPdfError::None;
            const TStatus status =
                JudgeSignedPage(sealed, AppendUpdate(sealed.bytes, withXfa(row.datasets, row.templatePacket)), error);
            EXPECT_EQ(error, TPdfError::None);
            EXPECT_EQ(status, row.allowed[level - 1] ? TStatus::Permitted : TStatus::Forbidden);
        }
    }
}

/// Compares the whole document with itself as the two revisions.
TPdfError CompareWithItself(const std::string& bytes, CPdfSignatureReference*& kept,
                            CPdfAutoReleasePtr<CPdfSignatureReference>& reference)
{
    // Two documents are opened from the same bytes, so any difference that is found, and any
    // failure, comes from the walk and not from a change.
    const CPdfDocumentPtr older = OpenDocument(bytes);
    const CPdfDocumentPtr newer = OpenDocument(bytes);
    EXPECT_EQ(CPdfSignatureReference::CreateDefault(older, CPdfSignatureReference::TType::DocMDP, reference),
              TPdfError::None);
    // A borrowed pointer: `reference` keeps the object, so `kept` is good only until the next call
    // replaces it.
    kept = reference;
    return reference->DetectModifications(*older, *newer);
}

TEST(ModificationDetection, EndsOnHostilePageTrees)
{
    // A "Pages" node among its own kids.
    CPdfBuilder cycle;
    const int page = cycle.AddPage("");
    // Object 2 is the page tree itself, so following the kids leads back to it without end. The
    // walk has to notice this and return an error.
    cycle.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count 2 /Kids [" + Ref(page) + " 2 0 R] >>");
    CPdfAutoReleasePtr<CPdfSignatureReference> reference;
    CPdfSignatureReference* kept = nullptr;
    EXPECT_EQ(CompareWithItself(cycle.Build(), kept, reference), TPdfError::Unexpected);

    // Every page links to the next one.
    constexpr int kPages = 10000;
    // A closed ring of 10000 pages, each reachable from the one before through a link's
    // destination. Following those links by nested calls would go as deep as there are pages.
    CPdfBuilder chain;
    std::string kids;
    for (int i = 0; i < kPages; ++i) {
        // Each turn adds a link and then its page, numbered from 3: turn 0 makes link 3 and page
        // 4, and its target is page 6, made in turn 1. The last link goes back to page 4 and
        // closes the ring.
        const int number = 3 + 2 * i;
        const int next = i + 1 < kPages ? number + 3 : 4;
        chain.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Dest [" + Ref(next) + " /Fit] >>");
        chain.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Annots [" + Ref(number) + "] >>");
        kids += Ref(number + 1) + " ";
    }
    // The page tree can be set only now, when the list of kids is complete.
    chain.Set(CPdfBuilder::kPageTree, "<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids + "] >>");
    EXPECT_EQ(CompareWithItself(chain.Build(), kept, reference), TPdfError::None);
    // The comparison has to finish with a real judgement, as NoChange would not be reached by
    // giving up halfway.
    EXPECT_EQ(kept->Detector().Status(), TStatus::NoChange);
}

}  // namespace
