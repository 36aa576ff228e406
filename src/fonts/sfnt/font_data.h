#pragma once

// The bytes of font tables. Unlike the rest of the engine, the code in namespace sfntly throws: FontError for a damaged
// font and std::bad_alloc when memory runs out. Whoever calls it from outside does so through Guarded.

#include "core/containers/vector.h"

#include <new>

namespace sfntly {

/// Tables may overlap and glyphs may repeat, so a small hostile font could ask for a subset of any size.
constexpr size_t kMaxDataLength = 256 << 20;

struct FontError {};

inline void Require(bool condition)
{
    if (!condition)
        throw FontError();
}

/// For the result of a collection's operation.
inline void Allocate(TPdfError error)
{
    if (Failed(error))
        throw std::bad_alloc();
}

/// What `step` answers, or false when it throws.
template <typename Step>
bool Guarded(Step step)
{
    try {
        return step();
    } catch (const FontError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

/// As Guarded, but a lack of memory is NoMemory, and a damaged font or a false answer Unsupported.
template <typename Step>
TPdfError GuardedError(Step step)
{
    try {
        return step() ? TPdfError::None : TPdfError::Unsupported;
    } catch (const FontError&) {
        return TPdfError::Unsupported;
    } catch (const std::bad_alloc&) {
        return TPdfError::NoMemory;
    }
}

/// A view of big-endian data. Every access outside it throws.
class ReadableFontData {
public:
    ReadableFontData() = default;
    ReadableFontData(TPdfBytes bytes) : m_bytes(bytes) {}

    TPdfBytes Bytes() const { return m_bytes; }
    size_t Length() const { return m_bytes.size(); }
    bool Contains(size_t offset, size_t length) const { return offset <= Length() && length <= Length() - offset; }

    ReadableFontData Slice(size_t offset) const { return Slice(offset, Length() - offset); }
    ReadableFontData Slice(size_t offset, size_t length) const;

    uint32_t Read(size_t offset, size_t byteCount) const;
    uint8_t ReadU8(size_t offset) const { return uint8_t(Read(offset, 1)); }
    uint16_t ReadU16(size_t offset) const { return uint16_t(Read(offset, 2)); }
    int16_t ReadS16(size_t offset) const { return int16_t(Read(offset, 2)); }
    uint32_t ReadU32(size_t offset) const { return Read(offset, 4); }

private:
    TPdfBytes m_bytes;
};

/// Big-endian data that grows at its end, up to kMaxDataLength. A value too large for its field throws.
class WritableFontData {
public:
    WritableFontData() = default;
    explicit WritableFontData(ReadableFontData source) { Append(source); }

    /// Valid until the data grows.
    ReadableFontData Data() const { return TPdfBytes(m_bytes); }
    size_t Length() const { return m_bytes.Size(); }
    CPdfByteVector TakeBytes() { return std::move(m_bytes); }

    /// These overwrite bytes that exist.
    void Write(size_t offset, size_t value, size_t byteCount);
    void WriteU16(size_t offset, size_t value) { Write(offset, value, 2); }
    void WriteU32(size_t offset, size_t value) { Write(offset, value, 4); }

    void Append(ReadableFontData data);
    void Append(size_t value, size_t byteCount);
    void AppendU8(size_t value) { Append(value, 1); }
    void AppendU16(size_t value) { Append(value, 2); }
    void AppendU32(size_t value) { Append(value, 4); }

    /// Appends zeros until the length is a multiple of `alignment`.
    void Pad(size_t alignment);

private:
    CPdfByteVector m_bytes;
};

}  // namespace sfntly
