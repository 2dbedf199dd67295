// SHA-256 (FIPS 180-4) of a buffer, for the launcher's allow-list.
#pragma once

#include <Uefi.h>

inline constexpr UINTN SHA256_DIGEST_SIZE = 32;

VOID Sha256(const VOID *Data, UINTN Size, UINT8 Digest[SHA256_DIGEST_SIZE]);
