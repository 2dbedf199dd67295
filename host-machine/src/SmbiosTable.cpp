// SMBIOS structure tables for tests.
#include <host/SmbiosTable.h>

#include <stdexcept>

namespace host {

namespace {

void PutLittleEndian(uint8_t *Field, uint64_t Value, size_t Size) {
  for (size_t Index = 0; Index < Size; Index++) {
    Field[Index] = uint8_t(Value >> (8 * Index));
  }
}

} // namespace

SmbiosRecord::SmbiosRecord(uint8_t Type, uint16_t Handle, uint8_t Length)
    : mFormatted(Length < 4 ? 4 : Length, 0) {
  mFormatted[0] = Type;
  mFormatted[1] = Length;
  PutLittleEndian(&mFormatted[2], Handle, 2);
}

uint8_t *SmbiosRecord::At(size_t Offset, size_t Size) {
  if (Offset > mFormatted.size() || Size > mFormatted.size() - Offset) {
    throw std::out_of_range("SMBIOS record field at " + std::to_string(Offset) + " of " +
                            std::to_string(Size) + " bytes: the formatted part has " +
                            std::to_string(mFormatted.size()));
  }
  return mFormatted.data() + Offset;
}

SmbiosRecord &SmbiosRecord::Number(size_t Offset, uint64_t Value, size_t Size) {
  PutLittleEndian(At(Offset, Size), Value, Size);
  return *this;
}

SmbiosRecord &SmbiosRecord::Byte(size_t Offset, uint8_t Value) {
  return Number(Offset, Value, 1);
}
SmbiosRecord &SmbiosRecord::Word(size_t Offset, uint16_t Value) {
  return Number(Offset, Value, 2);
}
SmbiosRecord &SmbiosRecord::Dword(size_t Offset, uint32_t Value) {
  return Number(Offset, Value, 4);
}
SmbiosRecord &SmbiosRecord::Qword(size_t Offset, uint64_t Value) {
  return Number(Offset, Value, 8);
}

SmbiosRecord &SmbiosRecord::Bytes(size_t Offset, const std::vector<uint8_t> &Values) {
  uint8_t *Field = At(Offset, Values.size());
  for (size_t Index = 0; Index < Values.size(); Index++) {
    Field[Index] = Values[Index];
  }
  return *this;
}

SmbiosRecord &SmbiosRecord::String(size_t Offset, std::string_view Text) {
  if (Text.empty()) {
    return Byte(Offset, 0);
  }
  if (Text.find('\0') != std::string_view::npos || mStrings.size() == 255) {
    throw std::invalid_argument("an SMBIOS string holds no NUL, a set at most 255 strings");
  }
  Byte(Offset, uint8_t(mStrings.size() + 1));
  mStrings.emplace_back(Text);
  return *this;
}

SmbiosRecord &SmbiosRecord::Shorten(uint8_t Length) {
  if (Length < 4 || Length > mFormatted.size()) {
    throw std::out_of_range("a record is shortened to between 4 bytes and its length");
  }
  mFormatted.resize(Length);
  mFormatted[1] = Length;
  return *this;
}

SmbiosRecord &SmbiosRecord::LengthByte(uint8_t Length) {
  mFormatted[1] = Length;
  return *this;
}

SmbiosRecord &SmbiosRecord::RawStrings(std::vector<uint8_t> Bytes) {
  mRawStrings = std::move(Bytes);
  return *this;
}

std::vector<uint8_t> SmbiosRecord::Encode() const {
  std::vector<uint8_t> Bytes = mFormatted;
  if (mRawStrings) {
    Bytes.insert(Bytes.end(), mRawStrings->begin(), mRawStrings->end());
    return Bytes;
  }
  for (const std::string &Text : mStrings) {
    Bytes.insert(Bytes.end(), Text.begin(), Text.end());
    Bytes.push_back(0);
  }
  if (mStrings.empty()) {
    Bytes.push_back(0);
  }
  Bytes.push_back(0);
  return Bytes;
}

std::vector<uint8_t> SmbiosTableOf(const std::vector<SmbiosRecord> &Records, bool EndOfTable) {
  std::vector<uint8_t> Table;
  for (const SmbiosRecord &Record : Records) {
    const std::vector<uint8_t> Bytes = Record.Encode();
    Table.insert(Table.end(), Bytes.begin(), Bytes.end());
  }
  if (EndOfTable) {
    const std::vector<uint8_t> End = SmbiosRecord(127, 0xFEFF, 4).Encode();
    Table.insert(Table.end(), End.begin(), End.end());
  }
  return Table;
}

} // namespace host
