/*
 * Checks MD5, RC4, the AES functions and the AES stream filters against published test vectors and
 * against the output of the openssl command. Much of the input is cut into two parts, so that the
 * state carried from one call to the next is tested along with the result. In the filter tests
 * RunSplit joins the output from before and after the cut into one result, which must not depend
 * on where the cut lies. Encryption and decryption use the same object identifier, because with a
 * 128-bit file key it goes into the object key.
 */
#include "filters/security/crypt_filters.h"
#include "filters/security/md5.h"
#include "support/check.h"
#include "support/command.h"
#include "support/filter_harness.h"
#include "support/test_environment.h"

namespace {

// The span points into the string itself, so a cipher writes its result there. It holds good as
// long as the string lives and is not resized.
std::span<uint8_t> Writable(std::string& text)
{
    return {reinterpret_cast<uint8_t*>(text.data()), text.size()};
}

// Copies exactly one block and checks nothing, so the input must have at least block.size() bytes;
// anything after them is ignored.
TAesBlock BlockOf(std::string_view bytes)
{
    TAesBlock block;
    std::copy_n(bytes.begin(), block.size(), block.begin());
    return block;
}

enum class TPadding { None, Pkcs5 };

// The key length picks the cipher: 16 bytes in cbc mode give "-aes-128-cbc". Without padding, the
// data for cbc and ecb must be whole blocks, or openssl refuses it.
std::string EncryptedByOpenssl(const std::string& mode, std::string_view key, std::string_view iv,
                               std::string_view data, TPadding padding = TPadding::None)
{
    std::vector<std::string> command = {
        "openssl", "enc", "-aes-" + std::to_string(8 * key.size()) + "-" + mode, "-K", ToHex(key), "-iv", ToHex(iv)};
    if (padding == TPadding::None)
        command.push_back("-nopad");
    return CommandOutput(command, data);
}

/// Writes the input in two pieces, with an empty one between them.
TFilterResult RunSplit(CPdfFilter& filter, std::string_view input, size_t split)
{
    REQUIRE_OK(filter.Write(AsBytes(input.substr(0, split)), false));
    TPdfBytes first;
    REQUIRE_OK(filter.Read(first));
    // The first output is copied into a string before the filter gets more input, so the result
    // does not depend on how long the view from Read stays valid.
    const std::string start(AsText(first));
    REQUIRE_OK(filter.Write({}, false));
    TFilterResult result = RunFilter(filter, input.substr(split));
    // The status comes from the second part alone, since errors in the first have already been
    // caught by REQUIRE_OK. Only the bytes need joining.
    result.bytes.insert(0, start);
    return result;
}

// The identifier equals the one that the encrypting test uses. A different one would give another
// object key for 128-bit file keys.
TFilterResult DecryptSplit(std::string_view fileKey, std::string_view input, size_t split)
{
    CPdfFilterPtr filter;
    REQUIRE_OK(CPdfAESDecryptFilter::Create(AsBytes(fileKey), {0x010203, 0x0405}, filter));
    return RunSplit(*filter, input, split);
}

}  // namespace

TEST(Md5, MatchesRfc1321)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        // The 80 digits are hashed as 40 and 40, so the second piece has to complete a 64-byte
        // block that the first one began. The empty text gives two empty pieces.
        const size_t half = text.size() / 2;
        EXPECT_EQ(AsText(CPdfMd5::Of({AsBytes(text.substr(0, half)), AsBytes(text.substr(half))})), FromHex(digest));
    }
    // The padding takes one byte of the block, and then a whole further block.
    for (const size_t size : {55, 56}) {
        // With 55 bytes, the marker byte and the eight length bytes fill 64 exactly. With 56 the
        // sum is 65, so the length moves to a second block.
        const std::string text = RandomBytes(size);
        EXPECT_EQ(AsText(CPdfMd5::Of({AsBytes(text)})), CommandOutput({"openssl", "md5", "-binary"}, text));
    }
}

TEST(Rc4, MatchesRfc6229)
{
    const struct {
        std::string_view key, atStart, at4096;
    } cases[] = {
        {"0102030405", "b2396305f03dc027ccc3524a0a1118a8", "ff25b58995996707e51fbdf08b34d875"},
        {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b97", "a36a4c301ae8ac13610ccbc12256cacc"},
    };
    for (const auto& [key, atStart, at4096] : cases) {
        // RC4 XORs its key stream into the data, so applying it to zeros leaves the key stream
        // itself, which is what the RFC lists.
        std::string stream(4096 + 16, '\0');
        CPdfRC4 cipher(AsBytes(FromHex(key)));
        // The uneven cut after 7 bytes shows that the cipher goes on in its key stream on the
        // second call. Starting again would spoil both of the compared stretches.
        cipher.Apply(Writable(stream).first(7));
        cipher.Apply(Writable(stream).subspan(7));
        EXPECT_EQ(stream.substr(0, 16), FromHex(atStart));
        EXPECT_EQ(stream.substr(4096), FromHex(at4096));
    }
}

TEST(Aes, MatchesFips197)
{
    const std::string key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const TAesBlock plain = BlockOf(FromHex("00112233445566778899aabbccddeeff"));
    const std::pair<size_t, std::string_view> cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                                                         {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                                                         {32, "8ea2b7ca516745bfeafc49904b496089"}};
    // The three key sizes use the first 16, 24 or 32 bytes of the same key. Each block is
    // encrypted and decrypted in place.
    for (const auto& [size, encrypted] : cases) {
        TAesKey schedule;
        TAesBlock block = plain;
        AesSetEncryptKey(AsBytes(key).data(), size, schedule);
        AesEncryptBlock(block.data(), block.data(), schedule);
        EXPECT_EQ(AsText(block), FromHex(encrypted));
        // The size is given in bits here, 128 for 16 bytes, whereas the modes test passes bytes to
        // the same function. Both forms have to work.
        AesSetDecryptKey(AsBytes(key).data(), 8 * size, schedule);
        AesDecryptBlock(block.data(), block.data(), schedule);
        EXPECT_EQ(block, plain);
    }
}

TEST(Aes, RefusesBadKeysAndBrokenBlocks)
{
    uint8_t bytes[32] = {};
    TAesKey schedule;
    TAesBlock iv{};
    // 20 bytes and 160 bits are the same length, which AES does not have. It is refused in either
    // unit.
    EXPECT_EQ(AesSetEncryptKey(bytes, 20, schedule), TAesResult::Failure);
    EXPECT_EQ(AesSetDecryptKey(bytes, 160, schedule), TAesResult::Failure);
    // No key has been set successfully so far, so the schedule must refuse to work instead of
    // encrypting with whatever it holds.
    EXPECT_EQ(AesEncryptBlock(bytes, bytes, schedule), TAesResult::Failure);
    EXPECT_EQ(AesDecryptCbc(bytes, bytes, iv, schedule), TAesResult::Failure);
    ASSERT_EQ(AesSetEncryptKey(bytes, 16, schedule), TAesResult::Success);
    // 17 bytes are not a whole number of blocks. Empty input is, and succeeds; neither call may
    // change the chaining block, which is checked last.
    EXPECT_EQ(AesEncryptCbc({bytes, 17}, bytes, iv, schedule), TAesResult::Failure);
    EXPECT_EQ(AesEncryptCbc({}, bytes, iv, schedule), TAesResult::Success);
    EXPECT_EQ(iv, TAesBlock());
}

TEST(Aes, ModesMatchOpensslInPlaceAndOverSeveralCalls)
{
    using TCrypt = std::function<TAesResult(TPdfBytes, uint8_t*, TAesBlock&, TAesKey&)>;
    // ECB has no chaining, so the wrapper takes the block that the common signature asks for and
    // drops it.
    const auto ecb = [](auto crypt) {
        return [crypt](TPdfBytes in, uint8_t* out, TAesBlock&, TAesKey& key) { return crypt(in, out, key); };
    };
    // The caller supplies the step of the counter. This one raises the last byte without a carry,
    // which is enough here because the IV ends in zero and 1024 bytes use only 64 blocks.
    const TCrypt ctr = [](TPdfBytes in, uint8_t* out, TAesBlock& counter, TAesKey& key) {
        return AesCryptCtr(
            in, out, counter, [](TAesBlock& block) { ++block.back(); }, key);
    };
    const struct {
        std::string name;
        TCrypt encrypt, decrypt;
        // A cut at 48 falls between blocks, as cbc and ecb need. A cut at 21 falls five bytes into
        // the second block, so the next call must resume there from what the chain and the
        // schedule hold.
        size_t split;
    } modes[] = {
        {"cbc", AesEncryptCbc, AesDecryptCbc, 48},
        {"ecb", ecb(AesEncryptEcb), ecb(AesDecryptEcb), 48},
        {"cfb", AesEncryptCfb, AesDecryptCfb, 21},
        {"ofb", AesCryptOfb, AesCryptOfb, 21},
        {"ctr", ctr, ctr, 21},
    };
    const std::string plain = RandomBytes(1024);
    const std::string iv = RandomBytes(15, 2) + '\0';
    for (const auto& mode : modes) {
        for (const size_t keySize : {16, 24, 32}) {
            const std::string key = RandomBytes(keySize, 3);
            std::string data = plain;
            const auto run = [&](const TCrypt& crypt, auto setKey) {
                // Each direction starts with a fresh schedule and the original IV. Both parts then
                // share them, which is how the chaining passes over the cut.
                TAesKey schedule;
                TAesBlock chain = BlockOf(iv);
                setKey(AsBytes(key).data(), keySize, schedule);
                for (const std::span part : {Writable(data).first(mode.split), Writable(data).subspan(mode.split)})
                    EXPECT_EQ(crypt(part, part.data(), chain, schedule), TAesResult::Success);
            };
            run(mode.encrypt, AesSetEncryptKey);
            EXPECT_TRUE(data == EncryptedByOpenssl(mode.name, key, iv, plain)) << mode.name << keySize;
            // CFB, OFB and CTR run the block cipher forwards in both directions, so they need the
            // encryption schedule for decrypting too. Only the modes cut at whole blocks, cbc and
            // ecb, take the decryption schedule.
            run(mode.decrypt, mode.split % kAesBlockSize == 0 ? AesSetDecryptKey : AesSetEncryptKey);
            EXPECT_TRUE(data == plain) << mode.name << keySize;
        }
    }
}

TEST(AesFilters, MatchOpensslAtEverySplit)
{
    const std::string key128 = RandomBytes(16);
    const std::string key256 = RandomBytes(32);
    // For the 128-bit file key, the object key is the MD5 of that key, the low three bytes of the
    // object number, the low two of the generation, both lowest byte first, and "sAlT". So
    // 0x010203 and 0x0405 become 3 2 1 5 4. The 256-bit key is used as it is.
    const std::pair<std::string, std::string> keys[] = {
        {key128, CommandOutput({"openssl", "md5", "-binary"}, key128 + "\3\2\1\5\4sAlT")}, {key256, key256}};
    for (const auto& [fileKey, objectKey] : keys) {
        // Padding is added even to whole blocks: 32 bytes become 48, and the IV in front makes 64.
        // Empty input still gives the IV and one block of padding.
        for (const size_t size : {0, 3, 32, 37}) {
            const std::string plain = RandomBytes(size, 4);
            std::string encrypted;
            for (size_t split = 0; split <= size; ++split) {
                CPdfFilterPtr filter;
                ASSERT_OK(
                    CPdfAESEncryptFilter::Create(&TestEnvironment(), AsBytes(fileKey), {0x010203, 0x0405}, filter));
                // Each filter must choose a new IV, so the same plain text never comes out equal
                // to the previous round. In the first round the comparison is with an empty
                // string.
                const std::string previous = std::exchange(encrypted, RunSplit(*filter, plain, split).bytes);
                EXPECT_NE(encrypted, previous);
                // The IV cannot be foreseen, so it is taken from the start of the output and
                // handed to openssl to repeat the encryption.
                const std::string iv = encrypted.substr(0, 16);
                EXPECT_EQ(encrypted, iv + EncryptedByOpenssl("cbc", objectKey, iv, plain, TPadding::Pkcs5));
            }
            for (size_t split = 0; split <= encrypted.size(); ++split)
                EXPECT_EQ(DecryptSplit(fileKey, encrypted, split), TFilterResult{plain}) << size << ' ' << split;
        }
    }
}

TEST(AesFilters, JudgeTheEndOfTheDataTheSameAtEverySplit)
{
    const std::string key = RandomBytes(32);
    const std::string iv = RandomBytes(16, 2);
    // openssl adds no padding here, so each 16-byte text brings its own last bytes, right or
    // wrong.
    const auto encrypted = [&](std::string_view block) { return iv + EncryptedByOpenssl("cbc", key, iv, block); };
    // The expected text is empty too: even when the whole input came with the first write, the
    // filter may not hand out the last block before it knows that the data ends there.
    const TFilterResult failure{"", TPdfError::Unexpected};
    // A last byte that cannot be a padding length, such as "!" (33), leaves the block whole. A 3
    // after the bytes 2 and 3 claims three equal bytes that are not there, and fails. Of the bytes
    // beyond the last whole block, a line end is passed over, but "four" is an error.
    const std::pair<std::string, TFilterResult> cases[] = {
        {"", {}},
        {iv.substr(0, 5), failure},
        {iv, {}},
        {iv + "four", failure},
        {encrypted("without padding!"), {"without padding!"}},
        {encrypted("wrong padding\2\3\3"), failure},
        {encrypted("line end after\2\2") + "\r\n", {"line end after"}},
    };
    for (const auto& [input, expected] : cases) {
        for (size_t split = 0; split <= input.size(); ++split)
            EXPECT_EQ(DecryptSplit(key, input, split), expected) << ToHex(input) << ' ' << split;
    }
    CPdfFilterPtr filter;
    EXPECT_EQ(CPdfAESDecryptFilter::Create(AsBytes("short"), {1, 0}, filter), TPdfError::InvalidArgument);
}
