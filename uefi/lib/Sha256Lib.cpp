#include <Library/Sha256Lib.h>

#include <Library/BaseMemoryLib.h>

namespace {

constexpr UINT32 kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr UINT32 Rotr(UINT32 Value, unsigned Bits) { return (Value >> Bits) | (Value << (32 - Bits)); }

VOID Compress(UINT32 (&State)[8], const UINT8 *Block) {
  UINT32 W[64];
  for (UINTN Index = 0; Index < 16; Index++) {
    W[Index] = UINT32(Block[4 * Index]) << 24 | UINT32(Block[4 * Index + 1]) << 16 |
               UINT32(Block[4 * Index + 2]) << 8 | UINT32(Block[4 * Index + 3]);
  }
  for (UINTN Index = 16; Index < 64; Index++) {
    const UINT32 S0 = Rotr(W[Index - 15], 7) ^ Rotr(W[Index - 15], 18) ^ (W[Index - 15] >> 3);
    const UINT32 S1 = Rotr(W[Index - 2], 17) ^ Rotr(W[Index - 2], 19) ^ (W[Index - 2] >> 10);
    W[Index] = W[Index - 16] + S0 + W[Index - 7] + S1;
  }
  UINT32 A = State[0], B = State[1], C = State[2], D = State[3], E = State[4], F = State[5], G = State[6],
         H = State[7];
  for (UINTN Index = 0; Index < 64; Index++) {
    const UINT32 T1 = H + (Rotr(E, 6) ^ Rotr(E, 11) ^ Rotr(E, 25)) + ((E & F) ^ (~E & G)) + kRound[Index] + W[Index];
    const UINT32 T2 = (Rotr(A, 2) ^ Rotr(A, 13) ^ Rotr(A, 22)) + ((A & B) ^ (A & C) ^ (B & C));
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
  SecureZeroMem(W, sizeof W);
}

// HMAC-SHA256 of Message under a key already reduced to one block.
VOID Hmac(const UINT8 (&KeyBlock)[SHA256_BLOCK_SIZE], const VOID *Message, UINTN Size,
          const VOID *Message2, UINTN Size2, UINT8 (&Mac)[SHA256_DIGEST_SIZE]) {
  UINT8 Pad[SHA256_BLOCK_SIZE];
  SHA256_CONTEXT Context;
  for (UINTN Index = 0; Index < SHA256_BLOCK_SIZE; Index++) {
    Pad[Index] = KeyBlock[Index] ^ 0x36;
  }
  Sha256Init(Context);
  Sha256Update(Context, Pad, sizeof Pad);
  Sha256Update(Context, Message, Size);
  Sha256Update(Context, Message2, Size2);
  UINT8 Inner[SHA256_DIGEST_SIZE];
  Sha256Final(Context, Inner);
  for (UINTN Index = 0; Index < SHA256_BLOCK_SIZE; Index++) {
    Pad[Index] = KeyBlock[Index] ^ 0x5C;
  }
  Sha256Init(Context);
  Sha256Update(Context, Pad, sizeof Pad);
  Sha256Update(Context, Inner, sizeof Inner);
  Sha256Final(Context, Mac);
  SecureZeroMem(Pad, sizeof Pad);
  SecureZeroMem(Inner, sizeof Inner);
}

} // namespace

VOID Sha256Init(SHA256_CONTEXT &Context) {
  constexpr UINT32 kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  ZeroMem(&Context, sizeof Context);
  CopyMem(Context.State, kInitial, sizeof kInitial);
}

VOID Sha256Update(SHA256_CONTEXT &Context, const VOID *Data, UINTN Size) {
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  Context.Length += Size;
  while (Size > 0) {
    const UINTN Take = SHA256_BLOCK_SIZE - Context.Used < Size ? SHA256_BLOCK_SIZE - Context.Used : Size;
    CopyMem(Context.Block + Context.Used, Bytes, Take);
    Context.Used += Take;
    Bytes += Take;
    Size -= Take;
    if (Context.Used == SHA256_BLOCK_SIZE) {
      Compress(Context.State, Context.Block);
      Context.Used = 0;
    }
  }
}

VOID Sha256Final(SHA256_CONTEXT &Context, UINT8 (&Digest)[SHA256_DIGEST_SIZE]) {
  const UINT64 Bits = Context.Length * 8;
  const UINT8 One = 0x80;
  Sha256Update(Context, &One, 1);
  const UINT8 Zero = 0;
  while (Context.Used != SHA256_BLOCK_SIZE - 8) {
    Sha256Update(Context, &Zero, 1);
  }
  UINT8 Length[8];
  for (UINTN Index = 0; Index < 8; Index++) {
    Length[Index] = UINT8(Bits >> (56 - 8 * Index));
  }
  Sha256Update(Context, Length, sizeof Length);
  for (UINTN Index = 0; Index < 8; Index++) {
    Digest[4 * Index] = UINT8(Context.State[Index] >> 24);
    Digest[4 * Index + 1] = UINT8(Context.State[Index] >> 16);
    Digest[4 * Index + 2] = UINT8(Context.State[Index] >> 8);
    Digest[4 * Index + 3] = UINT8(Context.State[Index]);
  }
  SecureZeroMem(&Context, sizeof Context);
}

VOID Pbkdf2Sha256(const VOID *Key, UINTN KeySize, const UINT8 *Salt, UINTN SaltSize, UINT32 Iterations,
                  UINT8 (&Derived)[SHA256_DIGEST_SIZE]) {
  UINT8 KeyBlock[SHA256_BLOCK_SIZE] = {};
  if (KeySize > SHA256_BLOCK_SIZE) {
    SHA256_CONTEXT Context;
    UINT8 Digest[SHA256_DIGEST_SIZE];
    Sha256Init(Context);
    Sha256Update(Context, Key, KeySize);
    Sha256Final(Context, Digest);
    CopyMem(KeyBlock, Digest, sizeof Digest);
    SecureZeroMem(Digest, sizeof Digest);
  } else if (KeySize != 0) {
    CopyMem(KeyBlock, Key, KeySize);
  }
  const UINT8 BlockIndex[4] = {0, 0, 0, 1};
  UINT8 U[SHA256_DIGEST_SIZE];
  Hmac(KeyBlock, Salt, SaltSize, BlockIndex, sizeof BlockIndex, U);
  CopyMem(Derived, U, sizeof U);
  for (UINT32 Round = 1; Round < Iterations; Round++) {
    Hmac(KeyBlock, U, sizeof U, nullptr, 0, U);
    for (UINTN Index = 0; Index < SHA256_DIGEST_SIZE; Index++) {
      Derived[Index] ^= U[Index];
    }
  }
  SecureZeroMem(U, sizeof U);
  SecureZeroMem(KeyBlock, sizeof KeyBlock);
}

VOID Sha256(const VOID *Data, UINTN Size, UINT8 (&Digest)[SHA256_DIGEST_SIZE]) {
  SHA256_CONTEXT Context;
  Sha256Init(Context);
  Sha256Update(Context, Data, Size);
  Sha256Final(Context, Digest);
}
