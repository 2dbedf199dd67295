// SHA-256 and PBKDF2-HMAC-SHA256 of the library against the standards'
// examples: the allow-list's digests and the password store's hashes.
#include <Library/Sha256Lib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Hex(const UINT8 *Digest) {
  std::string Out;
  char Two[3];
  for (UINTN Index = 0; Index < SHA256_DIGEST_SIZE; ++Index) {
    std::snprintf(Two, sizeof Two, "%02x", Digest[Index]);
    Out += Two;
  }
  return Out;
}

TEST(Sha256Test, TheStandardsExamplesAndTheBlockEdges) {
  const struct {
    std::string Message;
    const char *Digest;
  } Cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Message.size());
    UINT8 Digest[SHA256_DIGEST_SIZE];
    Sha256(C.Message.data(), C.Message.size(), Digest);
    EXPECT_EQ(C.Digest, Hex(Digest));
  }
}

// PBKDF2-HMAC-SHA256's first 32 bytes, as RFC 8018 defines it (the values
// are those the widely used implementations give); a key longer than a
// block is hashed first.
TEST(Sha256Test, Pbkdf2OfKnownKeysSaltsAndRounds) {
  const struct {
    std::string Key, Salt;
    UINT32 Rounds;
    const char *Derived;
  } Cases[] = {
      {"password", "salt", 1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
      {"password", "salt", 2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
      {"password", "salt", 4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
      {std::string(100, 'p'), "salt", 3, "f598272d35e2ca276ac07694cf01636c4d643ad3075956477cfdd83eda46d9f6"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Key.substr(0, 24) + " " + std::to_string(C.Rounds));
    UINT8 Derived[SHA256_DIGEST_SIZE];
    Pbkdf2Sha256(C.Key.data(), C.Key.size(), reinterpret_cast<const UINT8 *>(C.Salt.data()), C.Salt.size(), C.Rounds,
                 Derived);
    EXPECT_EQ(C.Derived, Hex(Derived));
  }
}

} // namespace
