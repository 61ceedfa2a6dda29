/*
 * Seals byte strings and opens them again with one shared key, checking both the round trip and
 * the exact error of each kind of failure. A sealed box starts with its nonce and also carries the
 * ciphertext and a tag, so a box too short for nonce and tag gives a size error, while damage or
 * another key shows up as an authentication failure. Further tests cover the derivation of keys
 * and verifiers from a password, the length limits of HKDF and the freshness of random bytes.
 */
#include "codec/document_crypto.h"
#include "codec/document_crypto_p.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace orvantel::codec {
namespace {

using test::bytesOf;

const Bytes key = test::pseudoRandomBytes(keyLength, 42);

CodecError expectedError(CryptoErrorCode code) { return cryptoError(code); }

TEST(DocumentCrypto, ErrorsCarryTheCryptoDomainAndDistinctDescriptions) {
    std::set<std::string> descriptions;
    for (auto code : {incorrectParameterSize, authenticationFailure, cipherFailure}) {
        const CodecError error = cryptoError(code);
        EXPECT_EQ(error.domain, "Crypto");
        EXPECT_EQ(error.code, static_cast<int>(code));
        EXPECT_FALSE(error.description.empty());
        // A set keeps one copy of equal strings, so its size reaches 3 only if no two codes share
        // a description.
        descriptions.insert(error.description);
    }
    EXPECT_EQ(descriptions.size(), 3u);
}

TEST(DocumentCrypto, EmptyPlaintextSealsToTheSmallestBox) {
    const auto sealed = sealPayload({}, key);
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(sealed.value().size(), minimumSealedBoxLength);
    const auto opened = openPayload(sealed.value(), key);
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(opened.value().empty());
}

TEST(DocumentCrypto, SealingTwiceGivesDifferentBoxesThatBothOpen) {
    const Bytes plaintext = bytesOf("the same words twice");
    const auto first = sealPayload(plaintext, key);
    const auto second = sealPayload(plaintext, key);
    ASSERT_TRUE(first.ok() && second.ok());
    // The nonce leads the box. A fresh one for each sealing is what makes two boxes of the same
    // text differ under the same key.
    EXPECT_NE(Bytes(first.value().begin(), first.value().begin() + nonceLength),
              Bytes(second.value().begin(), second.value().begin() + nonceLength));
    EXPECT_NE(first.value(), second.value());
    for (const auto* box : {&first.value(), &second.value()}) {
        const auto opened = openPayload(*box, key);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(test::stringOf(opened.value()), "the same words twice");
    }
}

TEST(DocumentCrypto, AnyChangedByteFailsAuthentication) {
    const auto sealed = sealPayload(bytesOf("forty bytes of plaintext for tampering."), key);
    ASSERT_TRUE(sealed.ok());
    // Walks over nonce, ciphertext and tag, changing one bit in a new copy each time, so no part
    // of the box may escape authentication.
    for (std::size_t i = 0; i < sealed.value().size(); ++i) {
        Bytes tampered = sealed.value();
        tampered[i] ^= 0x80;
        const auto opened = openPayload(tampered, key);
        ASSERT_FALSE(opened.ok()) << "byte " << i;
        EXPECT_EQ(opened.error(), expectedError(authenticationFailure)) << "byte " << i;
    }
}

TEST(DocumentCrypto, WrongKeyFailsAuthentication) {
    const auto sealed = sealPayload(bytesOf("secret"), key);
    ASSERT_TRUE(sealed.ok());
    Bytes otherKey = key;
    otherKey[0] ^= 1;
    const auto opened = openPayload(sealed.value(), otherKey);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), expectedError(authenticationFailure));
}

TEST(DocumentCrypto, BoxShorterThanNonceAndTagIsTheSizeError) {
    // 27 is the longest size that must be refused: a 12-byte nonce and a 16-byte tag need 28.
    for (std::size_t size : {0u, 1u, 12u, 27u}) {
        const auto opened = openPayload(Bytes(size, 0), key);
        ASSERT_FALSE(opened.ok()) << size;
        EXPECT_EQ(opened.error(), expectedError(incorrectParameterSize)) << size;
    }
    // 28 zero bytes pass the length check and get as far as the tag, which does not match.
    const auto smallest = openPayload(Bytes(minimumSealedBoxLength, 0), key);
    ASSERT_FALSE(smallest.ok());
    EXPECT_EQ(smallest.error(), expectedError(authenticationFailure));
}

TEST(DocumentCrypto, KeyOfTheWrongLengthIsRefused) {
    const Bytes shortKey(16, 1);
    const auto sealed = sealPayload(bytesOf("x"), shortKey);
    ASSERT_FALSE(sealed.ok());
    EXPECT_EQ(sealed.error(), expectedError(cipherFailure));
    // 40 bytes are enough for nonce and tag, so this error must come from the 16-byte key and not
    // from the box.
    const auto opened = openPayload(Bytes(40, 0), shortKey);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), expectedError(cipherFailure));
}

TEST(DocumentCrypto, KeyDependsOnSaltAndVerifierDoesNot) {
    const Bytes password = bytesOf("hunter2");
    Salt saltA{}, saltB{};
    // Only the last salt byte differs, so a derivation that ignored the end of the salt would be
    // noticed.
    saltB[15] = 1;
    EXPECT_NE(deriveDocumentKey(password, saltA), deriveDocumentKey(password, saltB));
    EXPECT_EQ(deriveDocumentKey(password, saltA), deriveDocumentKey(password, saltA));
    EXPECT_EQ(deriveDocumentKey(password, saltA).size(), keyLength);
    EXPECT_NE(computePasswordVerifier(password), computePasswordVerifier(bytesOf("hunter3")));
}

TEST(DocumentCrypto, HkdfRefusesLengthsItCannotDeliver) {
    EXPECT_FALSE(detail::hkdfSha256(bytesOf("ikm"), {}, {}, 0).has_value());
    // HKDF can deliver at most 255 hash blocks, with SHA-256 255 * 32 = 8160 bytes. One byte more
    // is refused, and so is a length of zero.
    EXPECT_TRUE(detail::hkdfSha256(bytesOf("ikm"), {}, {}, 255 * 32).has_value());
    EXPECT_FALSE(detail::hkdfSha256(bytesOf("ikm"), {}, {}, 255 * 32 + 1).has_value());
}

TEST(DocumentCrypto, RandomBytesAreFreshEachTime) {
    const auto a = randomBytes(32);
    const auto b = randomBytes(32);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value().size(), 32u);
    EXPECT_NE(a.value(), b.value());
}

} // namespace
} // namespace orvantel::codec
