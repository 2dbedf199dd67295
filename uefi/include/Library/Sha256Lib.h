// SHA-256 (FIPS 180-4) and PBKDF2-HMAC-SHA256 (RFC 8018): the digests the
// launcher's allow-list compares and the password store's salted, iterated
// hashes. Every state that held key material is zeroed before it goes.
#pragma once

#include <Uefi.h>

inline constexpr UINTN SHA256_DIGEST_SIZE = 32;
inline constexpr UINTN SHA256_BLOCK_SIZE = 64;

struct SHA256_CONTEXT {
  UINT32 State[8];
  UINT64 Length; // bytes hashed so far
  UINT8 Block[SHA256_BLOCK_SIZE];
  UINTN Used;
};

VOID Sha256Init(SHA256_CONTEXT &Context);
VOID Sha256Update(SHA256_CONTEXT &Context, const VOID *Data, UINTN Size);
// The digest; the context is wiped.
VOID Sha256Final(SHA256_CONTEXT &Context, UINT8 (&Digest)[SHA256_DIGEST_SIZE]);
// The digest of one buffer.
VOID Sha256(const VOID *Data, UINTN Size, UINT8 (&Digest)[SHA256_DIGEST_SIZE]);

// The first SHA256_DIGEST_SIZE bytes of PBKDF2 with HMAC-SHA256 of Key
// (KeySize bytes) over Salt, Iterations rounds (at least 1).
VOID Pbkdf2Sha256(const VOID *Key, UINTN KeySize, const UINT8 *Salt, UINTN SaltSize, UINT32 Iterations,
                  UINT8 (&Derived)[SHA256_DIGEST_SIZE]);
