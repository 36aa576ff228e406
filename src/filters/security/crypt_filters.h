#pragma once

// The filters that encrypt or decrypt one string or stream of the indirect object `id`, given the file key.

#include "core/objects/object_identifier.h"
#include "filters/buffering_filter.h"
#include "filters/security/aes.h"
#include "filters/security/rc4.h"

class IPdfEnvironment;

class CPdfIdentityFilter final : public CPdfBufferingFilter {
public:
    TPdfError Write(TPdfBytes data, bool /*final*/) override { return m_output.Append(data); }
};

/// Serves both directions.
class CPdfRC4Filter final : public CPdfBufferingFilter {
public:
    /// Unexpected for a key of more than 16 bytes.
    static TPdfError Create(TPdfBytes fileKey, CPdfObjectIdentifier id, CPdfFilterPtr& result);

    explicit CPdfRC4Filter(TPdfBytes objectKey) : m_cipher(objectKey) {}

    TPdfError Write(TPdfBytes data, bool final) override;

private:
    CPdfRC4 m_cipher;
};

/// AES in CBC mode with PKCS #5 padding, behind the initialisation vector. Creation answers Unexpected for a key of
/// more than 32 bytes, and InvalidArgument for one that leads to neither AES-128 nor AES-256.
class CPdfAESFilter : public CPdfBufferingFilter {
protected:
    using TSetKey = TAesResult (*)(const uint8_t*, size_t, TAesKey&);
    using TCrypt = TAesResult (*)(TPdfBytes, uint8_t*, TAesBlock&, const TAesKey&);

    TPdfError SetKey(TPdfBytes fileKey, CPdfObjectIdentifier id, TSetKey setKey);

    /// Moves bytes from `data` into the pending block, and answers whether that is full.
    bool FillPending(TPdfBytes& data);

    /// Outputs all the blocks that `data` completes, and keeps the rest of it pending.
    TPdfError CryptBlocks(TPdfBytes data, TCrypt crypt);

    TAesKey m_schedule;
    TAesBlock m_chain{};
    TAesBlock m_pending{};
    size_t m_pendingCount = 0;
};

/// No bytes decrypt to nothing; otherwise Unexpected without one whole block, and for inconsistent padding. A last byte
/// that cannot be padding stays, and a broken block at the end is dropped.
class CPdfAESDecryptFilter final : public CPdfAESFilter {
public:
    static TPdfError Create(TPdfBytes fileKey, CPdfObjectIdentifier id, CPdfFilterPtr& result);

    TPdfError Write(TPdfBytes data, bool final) override;

private:
    TPdfError RemovePadding();

    bool m_hasVector = false;

    /// The block decrypted last is held back, because it may be the one with the padding.
    bool m_hasLastBlock = false;
    TAesBlock m_lastBlock{};
};

class CPdfAESEncryptFilter final : public CPdfAESFilter {
public:
    /// The environment gives the random vector: InvalidArgument without one.
    static TPdfError Create(const IPdfEnvironment* environment, TPdfBytes fileKey, CPdfObjectIdentifier id,
                            CPdfFilterPtr& result);

    TPdfError Write(TPdfBytes data, bool final) override;

private:
    bool m_wroteVector = false;
};
