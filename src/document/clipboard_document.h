#pragma once

// The carrier of a copied annotation: a small document without a file of its own, whose bytes are one complete PDF
// file. Its "Root" is no catalog but a dictionary of three entries:
//
//     << /U 1.0        the user unit of the page that the annotation was copied from
//        /R 90         the rotation under which that page was shown, 0 to 359
//        /A 5 0 R >>   the annotation dictionary, with every object that it reaches except pages
//
// It lives over a temporary environment of the document that it comes from or goes to, so it never touches that
// document's files. It is made for one copy or one paste, on the caller's thread.

#include "document/document_base.h"

class CPdfClipboardDocument final : public CPdfDocumentBase {
public:
    /// An empty document to copy into. Unexpected without an environment.
    static TPdfError Create(CPdfDocumentEnvironment* environment, CPdfAutoReleasePtr<CPdfClipboardDocument>& result);

    /// Opens the bytes of a copy; NotPdf and the other errors of opening. Unexpected without an environment.
    static TPdfError CreateFromBytes(TPdfBytes bytes, CPdfDocumentEnvironment* environment,
                                     CPdfAutoReleasePtr<CPdfClipboardDocument>& result);

    /// Makes the object the carrier dictionary.
    TPdfError SetRoot(CPdfObjectIdentifier id);

    /// The carrier dictionary's identifier: the one set last, or the file's "Root".
    TPdfError GetRootId(CPdfObjectIdentifier& id) const;

    /// The document as a whole PDF file.
    TPdfError SaveToBuffer(CPdfByteVector& bytes);

    explicit CPdfClipboardDocument(CPdfDocumentEnvironment* environment) : CPdfDocumentBase(environment) {}

private:
    ~CPdfClipboardDocument() override = default;

    static TPdfError Make(CPdfDocumentEnvironment* environment, bool writable,
                          CPdfAutoReleasePtr<CPdfClipboardDocument>& result);

    CPdfObjectIdentifier m_rootId;
};
