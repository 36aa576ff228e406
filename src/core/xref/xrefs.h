#pragma once

#include "core/containers/map.h"
#include "core/objects/object.h"

class CPdfFile;
class CPdfXRefSections;

/// The cross-reference of a file: where each object lies, and the newest trailer. Its owner does the locking.
/// An end position says how much of the file makes up the document; 0 means all of it.
class CPdfXRefs {
public:
    struct TXRef {
        /// The object's offset from the file's header, or its index in an object stream.
        uint64_t position = 0;
        bool compressed = false;

        /// The number of the object stream; otherwise the stream length that the repair scan measured, or 0.
        uint32_t number = 0;
    };

    struct TEntry {
        CPdfObjectIdentifier id;
        TXRef xref;
    };

    /// Reads the chain of sections of a file whose header has been read. When that is damaged and repair is allowed,
    /// rebuilds the cross-reference. An empty file gives no entries and no trailer. `sections`, when given, holds the
    /// sections read before from the same bytes, and keeps those read now.
    TPdfError Load(CPdfFile& file, uint64_t endPosition = 0, CPdfXRefSections* sections = nullptr);

    /// Reads the chain and never repairs. Without "startxref" it takes the last trailer, and guesses that the catalog
    /// is the file's first object.
    TPdfError LoadChain(CPdfFile& file, uint64_t endPosition = 0, CPdfXRefSections* sections = nullptr);

    /// Finds the objects by reading the file from its header up to the first thing that is neither object nor table.
    /// Members of object streams are found where a cross-reference stream that the scan meets lists them. Ends the
    /// permission to repair.
    TPdfError Rebuild(CPdfFile& file, uint64_t endPosition = 0);

    bool IsRepairAllowed() const { return m_isRepairAllowed; }
    void DisallowRepair() { m_isRepairAllowed = false; }
    bool IsRebuilt() const { return m_isRebuilt; }

    /// Whether a table of the chain had to be numbered anew to be read (see CPdfXRefTableLoader::IsRenumbered).
    bool IsRenumbered() const { return m_isRenumbered; }

    /// Null when number and generation have no entry. Valid until the entries change.
    const TXRef* Find(CPdfObjectIdentifier id) const;

    /// In order of number, then generation. Free objects have none.
    std::span<const TEntry> Entries() const { return m_entries; }

    /// An identifier that is present keeps its entry. Cheap in ascending order only.
    TPdfError AddEntry(CPdfObjectIdentifier id, const TXRef& xref);

    CPdfDictionary* Trailer() const { return m_trailer; }
    void SetTrailer(CPdfDictionaryPtr trailer) { m_trailer = std::move(trailer); }

    /// One past the highest number that the file holds an object for or that its trailer's Size covers: a reference
    /// to a number from here on names nothing in the file.
    uint32_t EndOfNumbers() const;

    /// Drops the entries and the trailer.
    void Reset();

private:
    TPdfError LoadSections(CPdfFile& file, CPdfXRefSections* sections);
    TPdfError LoadLastTrailer(CPdfFile& file, uint64_t endPosition);
    TPdfError RaiseTrailerSize();

    CPdfVector<TEntry> m_entries;
    CPdfDictionaryPtr m_trailer;
    bool m_isRepairAllowed = true;
    bool m_isRebuilt = false;
    bool m_isRenumbered = false;
};

/// The sections of one file by their position, as read, for the cross-references of its revisions: each revision's
/// chain is the tail of a later one's, and would otherwise be read again for each. Only sections that stand alone
/// are kept, a table that points at a stream beside it aside. One thread uses it, while the file is unchanged.
class CPdfXRefSections {
public:
    struct TSection {
        CPdfVector<CPdfXRefs::TEntry> entries;
        CPdfDictionaryPtr trailer;
        bool isRenumbered = false;
    };

    /// Null when the section at that position was not kept.
    const TSection* Find(uint64_t position) const;

    /// NoMemory. A position that is kept stays as it is.
    TPdfError Keep(uint64_t position, std::span<const CPdfXRefs::TEntry> entries, const CPdfDictionary& trailer,
                   bool isRenumbered);

private:
    CPdfMap<uint64_t, TSection> m_sections;
};
