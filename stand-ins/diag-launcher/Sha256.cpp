#include "Sha256.h"

#include <Library/BaseMemoryLib.h>

namespace {

constexpr UINT32 K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

constexpr UINT32 Rotate(UINT32 Value, unsigned Count) {
  return (Value >> Count) | (Value << (32 - Count));
}

VOID Compress(UINT32 State[8], const UINT8 Block[64]) {
  UINT32 W[64];
  for (unsigned I = 0; I < 16; ++I) {
    W[I] = (UINT32(Block[4 * I]) << 24) | (UINT32(Block[4 * I + 1]) << 16) | (UINT32(Block[4 * I + 2]) << 8) |
           UINT32(Block[4 * I + 3]);
  }
  for (unsigned I = 16; I < 64; ++I) {
    const UINT32 S0 = Rotate(W[I - 15], 7) ^ Rotate(W[I - 15], 18) ^ (W[I - 15] >> 3);
    const UINT32 S1 = Rotate(W[I - 2], 17) ^ Rotate(W[I - 2], 19) ^ (W[I - 2] >> 10);
    W[I] = W[I - 16] + S0 + W[I - 7] + S1;
  }
  UINT32 A = State[0], B = State[1], C = State[2], D = State[3], E = State[4], F = State[5], G = State[6],
         H = State[7];
  for (unsigned I = 0; I < 64; ++I) {
    const UINT32 T1 = H + (Rotate(E, 6) ^ Rotate(E, 11) ^ Rotate(E, 25)) + ((E & F) ^ (~E & G)) + K[I] + W[I];
    const UINT32 T2 = (Rotate(A, 2) ^ Rotate(A, 13) ^ Rotate(A, 22)) + ((A & B) ^ (A & C) ^ (B & C));
    H = G;
    G = F;
    F = E;
    E = D + T1;
    D = C;
    C = B;
    B = A;
    A = T1 + T2;
  }
  State[0] += A;
  State[1] += B;
  State[2] += C;
  State[3] += D;
  State[4] += E;
  State[5] += F;
  State[6] += G;
  State[7] += H;
}

} // namespace

VOID Sha256(const VOID *Data, UINTN Size, UINT8 Digest[SHA256_DIGEST_SIZE]) {
  UINT32 State[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                     0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  UINTN Done = 0;
  for (; Size - Done >= 64; Done += 64) {
    Compress(State, Bytes + Done);
  }
  // The last bytes, the 0x80 mark, zeros and the length in bits.
  UINT8 Tail[128];
  ZeroMem(Tail, sizeof Tail);
  const UINTN Left = Size - Done;
  if (Left != 0) {
    CopyMem(Tail, Bytes + Done, Left);
  }
  Tail[Left] = 0x80;
  const UINTN TailSize = Left < 56 ? 64 : 128;
  const UINT64 Bits = UINT64(Size) * 8;
  for (unsigned I = 0; I < 8; ++I) {
    Tail[TailSize - 1 - I] = UINT8(Bits >> (8 * I));
  }
  Compress(State, Tail);
  if (TailSize == 128) {
    Compress(State, Tail + 64);
  }
  for (unsigned I = 0; I < 8; ++I) {
    Digest[4 * I] = UINT8(State[I] >> 24);
    Digest[4 * I + 1] = UINT8(State[I] >> 16);
    Digest[4 * I + 2] = UINT8(State[I] >> 8);
    Digest[4 * I + 3] = UINT8(State[I]);
  }
}
