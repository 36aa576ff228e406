#pragma once

#include "core/containers/vector.h"
#include "core/ref.h"
#include "fonts/range_map.h"

#include <array>

/// Splits shown bytes into codes, and maps each code to 16-bit units: one CID, or UTF-16 text.
/// One thread builds a CMap; after that any number may decode with it.
class CPdfCMap : public CPdfRefObjectBase {
public:
    enum class TWritingMode { Horizontal, Vertical };

    /// Reads the code at the start of `data` and answers its length in bytes. The answer is 0 when no code can be
    /// read, or when the units do not fit; `count` then still tells their number. Empty `units` ask for the count only.
    virtual size_t Decode(std::string_view data, std::span<char16_t> units, size_t& count) const = 0;
    virtual TWritingMode WritingMode() const = 0;

    /// Whether a code is decoded and has a mapping: units, of which the first is not 0, or none, where the map says
    /// that the code stands for no text.
    bool DecodeMapped(std::string_view data, std::span<char16_t> units, size_t& count) const
    {
        return Decode(data, units, count) != 0 && (count == 0 || units.empty() || units[0] != 0);
    }

    /// Decodes the two bytes of a code, such as a CID in the Unicode map of a character collection.
    bool DecodeTwoBytes(uint16_t code, std::span<char16_t> units, size_t& count) const;
};

/// Two-byte codes that are their own CIDs.
class CPdfCMapIdentity : public CPdfCMap {
public:
    size_t Decode(std::string_view data, std::span<char16_t> units, size_t& count) const final;
};

class CPdfCMapIdentityH final : public CPdfCMapIdentity {
public:
    TWritingMode WritingMode() const override { return TWritingMode::Horizontal; }
};

class CPdfCMapIdentityV final : public CPdfCMapIdentity {
public:
    TWritingMode WritingMode() const override { return TWritingMode::Vertical; }
};

/// A CMap made of ranges. The shortest code inside a codespace range is read, the newest mapping of a code wins, and
/// a code without one gives the unit 0. A mapping that does not suit the CMap's kind is Unexpected.
class CPdfGenericCMap final : public CPdfCMap {
public:
    enum class TKind { CID, Unicode };

    /// How the codes of a mapping are written. <20> and <0020> may be different codes, but many files write one for
    /// the other, so each stands in where the other has no mapping.
    enum class TCodeForm { OneByte, Longer };

    static constexpr size_t kMaxCodeLength = 4;
    static TCodeForm CodeForm(size_t byteCount) { return byteCount == 1 ? TCodeForm::OneByte : TCodeForm::Longer; }

    explicit CPdfGenericCMap(TKind kind) : m_kind(kind) {}

    size_t Decode(std::string_view data, std::span<char16_t> units, size_t& count) const override;
    TWritingMode WritingMode() const override { return m_writingMode; }
    void SetWritingMode(TWritingMode mode) { m_writingMode = mode; }
    TKind Kind() const { return m_kind; }
    bool IsUnicode() const { return m_kind == TKind::Unicode; }

    /// The bounds apply to the code as one number, not byte by byte.
    TPdfError AddCodespaceRange(uint32_t low, uint32_t high, size_t byteCount);
    void ClearCodespaceRanges() { m_codespaces = {}; }

    /// The codes map to consecutive CIDs; those of a notdef range all map to the one CID.
    TPdfError AddCIDRange(uint32_t low, uint32_t high, uint32_t cid, TCodeForm form);
    TPdfError AddNotdefRange(uint32_t low, uint32_t high, uint32_t cid);

    /// Each further code of a range counts up the last unit of the text. A reversed range is skipped.
    TPdfError AddBfRange(uint32_t low, uint32_t high, std::string_view utf16BE, TCodeForm form);

    /// For a code of a simple font.
    TPdfError AddBfChar(uint32_t code, std::u16string_view text);

    /// Adds the ranges and takes the writing mode of a finished CMap, whose mappings are shared and not copied.
    TPdfError Include(const CPdfGenericCMap& other);

private:
    /// The units of the code `origin`, which stays the same when the range is cut.
    struct TReplacement {
        uint32_t origin;
        uint32_t firstUnit;
        uint32_t unitCount;
    };

    struct TMappings {
        const TReplacement* Find(uint32_t code, TCodeForm form) const;

        CPdfRangeMap<TReplacement> oneByteRanges;
        CPdfRangeMap<TReplacement> longerRanges;
        CPdfRangeMap<char16_t> notdefRanges;
        CPdfVector<char16_t> units;
    };

    using TLayer = CPdfAutoReleasePtr<CPdfRefObject<TMappings>>;

    size_t ReadCode(std::string_view data, uint32_t& code) const;
    std::u16string_view Lookup(uint32_t code, TCodeForm form, uint32_t& increment) const;
    TPdfError CheckCIDRange(uint32_t low, uint32_t high, uint32_t cid) const;
    TPdfError InsertRange(uint32_t low, uint32_t high, std::u16string_view units, TCodeForm form);
    TPdfError OwnLayer(TMappings*& result);

    TKind m_kind;
    TWritingMode m_writingMode = TWritingMode::Horizontal;
    std::array<CPdfRangeMap<bool>, kMaxCodeLength> m_codespaces;  ///< By byte count, from 1. The values say nothing.

    /// Oldest first. Only the last can be this CMap's own; the others are final.
    CPdfVector<TLayer> m_layers;
    bool m_ownsLastLayer = false;
};
