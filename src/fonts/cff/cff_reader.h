#pragma once

// The structures of the Compact Font Format, read in place. Every access is checked against the bytes given.

#include "core/containers/vector.h"

#include <optional>

/// Reads big-endian numbers in sequence. A read past the end gives 0 and marks the cursor as failed for good.
class CCffCursor {
public:
    explicit CCffCursor(TPdfBytes data, size_t position = 0) : m_data(data), m_position(position) {}

    uint32_t Read(size_t byteCount);
    uint8_t ReadCard8() { return uint8_t(Read(1)); }
    uint16_t ReadCard16() { return uint16_t(Read(2)); }

    size_t Position() const { return m_position; }
    bool AtEnd() const { return m_position >= m_data.size(); }
    bool HasFailed() const { return m_hasFailed; }

private:
    TPdfBytes m_data;
    size_t m_position;
    bool m_hasFailed = false;
};

/// The value of an integer of one or two bytes, whose first byte is 32 to 254, as DICTs and charstrings both write
/// them. `second` is not read for a first byte below 247.
int32_t PdfCffSmallInteger(uint8_t first, uint8_t second);

/// An INDEX: a numbered list of byte strings.
class CCffIndex {
public:
    /// None unless the whole INDEX lies inside the data.
    static std::optional<CCffIndex> Read(TPdfBytes data, size_t position);

    size_t Count() const { return m_count; }
    uint8_t OffSize() const { return m_offSize; }

    /// The INDEX as it is stored, and the position in the data that follows it.
    TPdfBytes Bytes() const { return m_bytes; }
    size_t End() const { return m_position + m_bytes.size(); }

    /// None for a number beyond the count, and for offsets that are out of order or outside the INDEX.
    std::optional<TPdfBytes> Object(size_t number) const;

private:
    size_t ObjectStart(size_t number) const;

    TPdfBytes m_bytes;
    size_t m_position = 0;
    uint16_t m_count = 0;
    uint8_t m_offSize = 0;
};

/// A DICT operator. Those of two bytes have the escape byte in the upper half.
enum class TCffOperator : uint16_t {
    Charset = 15,
    Encoding = 16,
    CharStrings = 17,
    Private = 18,
    Subrs = 19,
    CharstringType = 0x0C06,
    SyntheticBase = 0x0C14,
    ROS = 0x0C1E,
    FDArray = 0x0C24,
    FDSelect = 0x0C25,
};

struct TCffDictEntry {
    TCffOperator op;
    TPdfBytes operands;
    TPdfBytes bytes;  ///< The operands and the operator, as stored.

    /// None when there is no such operand, or it is a real number.
    std::optional<int32_t> Integer(size_t index = 0) const;
};

/// Walks over the entries of a DICT.
class CCffDictReader {
public:
    explicit CCffDictReader(TPdfBytes dict) : m_rest(dict) {}

    /// None at the end, and at bytes that make no entry.
    std::optional<TCffDictEntry> Next();

    /// After the walk: whether it ended at the end of the DICT.
    bool AtEnd() const { return m_rest.empty(); }

private:
    TPdfBytes m_rest;
};

/// The structures at the start of a font program.
struct TCffFontHead {
    TPdfBytes header;
    CCffIndex names;
    CCffIndex topDicts;  ///< The String INDEX follows it.
    TPdfBytes topDict;   ///< Of the first font.

    static std::optional<TCffFontHead> Read(TPdfBytes data);
};
