#pragma once

// The private data that applications keep with a form XObject: its "PieceInfo" dictionary holds, under each
// application's name, a dictionary with "LastModified" and "Private". The engine keeps its own under
// "com.ostrelva.pdf", with "ReuseID" true in the streams that its forms code generates. A value of one thread.
//
// The readers take what is missing or malformed for absent and answer only NoMemory and Canceled; the writer answers
// every failure and then stores nothing.

#include "core/objects/object.h"
#include "core/strings/date_time.h"

class CPdfDocument;

/// The application name of the engine's own entry.
inline constexpr std::string_view kPdfPieceInfoKey = "com.ostrelva.pdf";

/// One "PieceInfo" dictionary; null while there is none.
struct CPdfPieceInfo {
    CPdfDictionaryPtr dictionary;
};

/// Replaces the engine's entry by one stamped with the present local time, whose "Private" is a copy of `data`, or
/// null without. Other applications' entries stay.
TPdfError PdfSetPrivateData(CPdfPieceInfo& pieceInfo, const CPdfDictionary* data);

/// A copy of the owner's "PieceInfo", references followed; null when it has none that is a dictionary.
TPdfError PdfGetPrivateData(CPdfPieceInfo& pieceInfo, CPdfDocument& document, const CPdfDictionary& owner);

/// A copy of the engine entry's "Private", whatever its type; null without one.
TPdfError PdfGetPrivateDictionary(const CPdfPieceInfo& pieceInfo, CPdfDocument& document, CPdfObjectPtr& data);

/// When an application's entry was written; the undefined date without a readable one.
TPdfError PdfGetLastModified(const CPdfPieceInfo& pieceInfo, CPdfDocument& document, std::string_view key,
                             CPdfDateTime& date);
