// Known answers from outside the project: RFC 5869 for HKDF, the AES-256-GCM test cases that
// McGrew and Viega published with GCM for sealing, and values computed independently with Python
// (hmac, hashlib and the cryptography package) for the key, the verifier and a whole container.

#include "codec/document_codec.h"
#include "codec/document_codec_p.h"
#include "codec/document_crypto.h"
#include "codec/document_crypto_p.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace orvantel::codec {
namespace {

using test::bytesOf;
using test::fromHex;
using test::toHex;

// The inputs and the expected output are hex text and go through fromHex or are compared with
// toHex, while length counts raw bytes.
struct HkdfVector {
    const char* name;
    std::string ikm, salt, info;
    std::size_t length;
    const char* okm;
};

// The lengths make the expansion run over several 32-byte SHA-256 outputs and cut the last one: 42
// is 32 + 10, and 82 is 32 + 32 + 18. The second case has 80-byte inputs, so its salt exceeds the
// 64-byte HMAC block and has to be hashed before it serves as a key.
const HkdfVector rfc5869[] = {
    {"case_1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c", "f0f1f2f3f4f5f6f7f8f9", 42,
     "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
    {"case_2",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f"
     "303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f",
     "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182838485868788898a8b8c8d8e8f"
     "909192939495969798999a9b9c9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
     "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
     "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     82,
     "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
     "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
    {"case_3_empty_salt_and_info", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
     "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
};

TEST(CryptoKnownAnswers, HkdfSha256MatchesRfc5869) {
    for (const auto& v : rfc5869) {
        SCOPED_TRACE(v.name);
        const auto okm = detail::hkdfSha256(fromHex(v.ikm), fromHex(v.salt), fromHex(v.info), v.length);
        ASSERT_TRUE(okm.has_value());
        EXPECT_EQ(toHex(*okm), v.okm);
    }
}

TEST(CryptoKnownAnswers, DocumentKeyIsHkdfWithEmptyInfo) {
    const Bytes salt = fromHex("000102030405060708090a0b0c0d0e0f");
    // The span has a fixed extent and does not own its bytes, so salt must hold at least
    // saltLength bytes and outlive it.
    const auto saltSpan = std::span<const std::uint8_t, saltLength>(salt.data(), saltLength);
    // The empty password must still give a key, not an error or an empty buffer.
    EXPECT_EQ(toHex(deriveDocumentKey({}, saltSpan)),
              "3ee396ec3bbebdca1be1f03a94b59f63c8bcb37e481f5182ecd2ef487873b3c8");
    // The same salt with another password must give another key. Both expected values are 64 hex
    // digits, a 32-byte key as AES-256 needs.
    EXPECT_EQ(toHex(deriveDocumentKey(bytesOf("correct horse battery staple"), saltSpan)),
              "60276b8aa723edcb70d2156039671d2453f11407e749cbcddd79ecd49b75eaf3");
}

// The verifier takes no salt, so one password gives the same 32 bytes in each container.
TEST(CryptoKnownAnswers, VerifierIsSha256OfVerificationTextAndPassword) {
    // The text is hashed into the verifier. Changing it would make containers written before the
    // change report an incorrect password, even for the right one.
    EXPECT_EQ(verificationText, "OrvantelVerify/v01");
    EXPECT_EQ(toHex(computePasswordVerifier({})), "effe996e80ab52c164be234c0ec162d84e8beeb7a696918a9f0269b52e8cc136");
    EXPECT_EQ(toHex(computePasswordVerifier(bytesOf("correct horse battery staple"))),
              "6b9a312fb55bcfe3681f798032f368e31fed3f42c7da79ba52a6309b7f79d316");
}

// The fields are hex text. The nonce is 12 bytes and the tag 16, so a sealed box is 28 bytes
// longer than its plaintext.
struct GcmVector {
    const char* name;
    const char *key, *nonce, *plaintext, *ciphertext, *tag;
};

// Test cases 13 to 15 of McGrew and Viega's GCM paper (AES-256, 96-bit nonce, no additional data).
const GcmVector gcmVectors[] = {
    {"case_13_empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case_14_one_block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case_15_four_blocks", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
};

// Sealing normally has to use a fresh nonce, which no fixed answer could match, so this goes
// through the variant that accepts one. Reusing a nonce under the same key breaks GCM, which makes
// that variant unfit for real documents.
TEST(CryptoKnownAnswers, SealingMatchesPublishedGcmVectors) {
    for (const auto& v : gcmVectors) {
        SCOPED_TRACE(v.name);
        const Bytes key = fromHex(v.key);
        const Bytes nonce = fromHex(v.nonce);
        const auto sealed = detail::sealPayloadWithNonce(
            fromHex(v.plaintext), key, std::span<const std::uint8_t, nonceLength>(nonce.data(), nonceLength));
        ASSERT_TRUE(sealed.ok());
        // The sealed box is nonce, ciphertext and tag in that order. For case 14 that is 12 + 16 +
        // 16 = 44 bytes, or 88 hex digits.
        EXPECT_EQ(toHex(sealed.value()), std::string(v.nonce) + v.ciphertext + v.tag);

        // Opening receives only the key, because it reads the nonce and the tag out of the sealed
        // box.
        const auto opened = openPayload(sealed.value(), key);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(toHex(opened.value()), v.plaintext);
    }
}

TEST(CryptoKnownAnswers, WholeContainerMatchesAnIndependentImplementation) {
    const Bytes salt = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes nonce = fromHex("a0a1a2a3a4a5a6a7a8a9aaab");
    // With salt and nonce both given, the result is fully determined and can be compared byte for
    // byte.
    const auto container = detail::encryptDocumentWith(
        "Hello, Orvantel!\n", "correct horse battery staple",
        std::span<const std::uint8_t, saltLength>(salt.data(), saltLength),
        std::span<const std::uint8_t, nonceLength>(nonce.data(), nonceLength));
    ASSERT_TRUE(container.ok());
    // The adjacent literals join into one string that spells out the file layout: 4 + 16 + 32 + 12
    // + 17 + 16 = 97 bytes. GCM keeps the length, so the 17-byte text gives 17 bytes of
    // ciphertext. A mismatch here means that existing documents would no longer be readable.
    EXPECT_EQ(toHex(container.value()),
              "564b5437"                                                         // magic
              "000102030405060708090a0b0c0d0e0f"                                 // salt
              "6b9a312fb55bcfe3681f798032f368e31fed3f42c7da79ba52a6309b7f79d316" // verifier
              "a0a1a2a3a4a5a6a7a8a9aaab"                                         // nonce
              "c152298432c6733d47458b22d48096b6b5"                               // ciphertext
              "a3ba67e43ec5fbf2e3aa0e21ae6b227f");                               // tag
}

} // namespace
} // namespace orvantel::codec
