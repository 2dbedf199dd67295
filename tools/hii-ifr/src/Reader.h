// Bounds-checked little-endian reads for the parsers. A failed check throws
// Failure, which the public entry points turn into a ParseError; nothing
// outside this library sees the exception.
#pragma once

#include <hii/Ifr.h>

#include <cstdio>
#include <string>

namespace hii::detail {

struct Failure {
  ParseError Error;
};

[[noreturn]] inline void Fail(size_t Offset, std::string Message) {
  throw Failure{ParseError{Offset, std::move(Message)}};
}

// "FORM opcode" style labels plus numbers for messages.
inline std::string Hex(UINT64 Value, int Digits = 0) {
  char Buffer[32];
  std::snprintf(Buffer, sizeof(Buffer), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Buffer;
}
inline std::string Dec(UINT64 Value) { return std::to_string(Value); }

// A window [Begin, End) of the buffer; Base is the offset of Data[0] as the
// caller reports it.
class Reader {
public:
  Reader(std::span<const UINT8> Data, size_t Base) : mData(Data), mBase(Base) {}

  size_t Size() const { return mData.size(); }
  // Offset of position Pos as reported in errors.
  size_t At(size_t Pos) const { return mBase + Pos; }

  void Need(size_t Pos, size_t Count, const char *What) const {
    if (Pos > mData.size() || Count > mData.size() - Pos) {
      Fail(At(Pos), std::string(What) + ": needs " + Dec(Count) + " bytes, " +
                        Dec(Pos > mData.size() ? 0 : mData.size() - Pos) + " left");
    }
  }
  UINT8 U8(size_t Pos, const char *What) const {
    Need(Pos, 1, What);
    return mData[Pos];
  }
  UINT16 U16(size_t Pos, const char *What) const {
    Need(Pos, 2, What);
    return UINT16(mData[Pos] | (mData[Pos + 1] << 8));
  }
  UINT32 U24(size_t Pos, const char *What) const {
    Need(Pos, 3, What);
    return UINT32(mData[Pos]) | (UINT32(mData[Pos + 1]) << 8) | (UINT32(mData[Pos + 2]) << 16);
  }
  UINT32 U32(size_t Pos, const char *What) const {
    Need(Pos, 4, What);
    return UINT32(mData[Pos]) | (UINT32(mData[Pos + 1]) << 8) | (UINT32(mData[Pos + 2]) << 16) |
           (UINT32(mData[Pos + 3]) << 24);
  }
  UINT64 Number(size_t Pos, size_t Count, const char *What) const {
    Need(Pos, Count, What);
    UINT64 Value = 0;
    for (size_t Index = 0; Index < Count && Index < 8; Index++) {
      Value |= UINT64(mData[Pos + Index]) << (8 * Index);
    }
    return Value;
  }
  EFI_GUID Guid(size_t Pos, const char *What) const {
    Need(Pos, 16, What);
    EFI_GUID Value{};
    Value.Data1 = U32(Pos, What);
    Value.Data2 = U16(Pos + 4, What);
    Value.Data3 = U16(Pos + 6, What);
    for (size_t Index = 0; Index < 8; Index++) {
      Value.Data4[Index] = mData[Pos + 8 + Index];
    }
    return Value;
  }
  std::span<const UINT8> Bytes(size_t Pos, size_t Count, const char *What) const {
    Need(Pos, Count, What);
    return mData.subspan(Pos, Count);
  }
  Reader Sub(size_t Pos, size_t Count, const char *What) const {
    Need(Pos, Count, What);
    return Reader(mData.subspan(Pos, Count), mBase + Pos);
  }

private:
  std::span<const UINT8> mData;
  size_t mBase;
};

// Runs Body, turning a Failure into the error result.
template <typename T, typename F> Result<T> Catch(F &&Body) {
  try {
    return Result<T>(Body());
  } catch (Failure &Caught) {
    return Result<T>(std::move(Caught.Error));
  }
}

} // namespace hii::detail
