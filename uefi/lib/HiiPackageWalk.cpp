#include <Library/HiiPackageWalk.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>

HiiPackageWalk::HiiPackageWalk(const VOID *Packages, UINTN Size)
    : mAt(static_cast<const UINT8 *>(Packages)), mEnd(static_cast<const UINT8 *>(Packages) + Size) {
  if (Packages == nullptr) {
    mEnd = mAt;
  }
}

HiiPackageWalk HiiPackageWalk::OfList(const EFI_HII_PACKAGE_LIST_HEADER *List, UINTN BufferSize) {
  if (List == nullptr || BufferSize < sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    HiiPackageWalk Walk(nullptr, 0);
    Walk.mMalformed = List != nullptr;
    return Walk;
  }
  UINT32 Length = 0;
  CopyMem(&Length, &List->PackageLength, sizeof Length);
  const BOOLEAN Bad = Length < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || Length > BufferSize;
  HiiPackageWalk Walk(List + 1, Bad ? 0 : Length - sizeof(EFI_HII_PACKAGE_LIST_HEADER));
  Walk.mMalformed = Bad;
  return Walk;
}

HiiPackageWalk HiiPackageWalk::OfArray(const UINT8 *Array, UINTN Size) {
  UINT32 Length = 0;
  if (Array == nullptr || Size < sizeof Length) {
    HiiPackageWalk Walk(nullptr, 0);
    Walk.mMalformed = Array != nullptr;
    return Walk;
  }
  CopyMem(&Length, Array, sizeof Length);
  const BOOLEAN Bad = Length < sizeof Length || Length > Size;
  HiiPackageWalk Walk(Array + sizeof Length, Bad ? 0 : Length - sizeof Length);
  Walk.mMalformed = Bad;
  return Walk;
}

BOOLEAN HiiPackageWalk::Next(const EFI_HII_PACKAGE_HEADER **Package, UINTN *Length) {
  if (mMalformed || UINTN(mEnd - mAt) < sizeof(EFI_HII_PACKAGE_HEADER)) {
    return FALSE;
  }
  EFI_HII_PACKAGE_HEADER Header;
  CopyMem(&Header, mAt, sizeof Header);
  const UINTN PackageLength = HiiPackageLength(Header);
  if (PackageLength < sizeof Header || PackageLength > UINTN(mEnd - mAt)) {
    mMalformed = TRUE;
    return FALSE;
  }
  if (Header.Type == EFI_HII_PACKAGE_END) {
    mAt = mEnd;
    return FALSE;
  }
  *Package = reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(mAt);
  *Length = PackageLength;
  mAt += PackageLength;
  return TRUE;
}

IfrOpcodeWalk::IfrOpcodeWalk(const EFI_HII_PACKAGE_HEADER *FormPackage, UINTN Length) {
  const UINT8 *Start = reinterpret_cast<const UINT8 *>(FormPackage);
  if (FormPackage == nullptr || Length < sizeof(EFI_HII_PACKAGE_HEADER)) {
    mAt = mEnd = Start;
    mMalformed = FormPackage != nullptr;
    return;
  }
  mAt = Start + sizeof(EFI_HII_PACKAGE_HEADER);
  mEnd = Start + Length;
}

IfrOpcodeWalk IfrOpcodeWalk::OfOpcodes(const VOID *Opcodes, UINTN Length) {
  IfrOpcodeWalk Walk(nullptr, 0);
  if (Opcodes != nullptr) {
    Walk.mAt = static_cast<const UINT8 *>(Opcodes);
    Walk.mEnd = Walk.mAt + Length;
  }
  return Walk;
}

BOOLEAN IfrOpcodeWalk::Next(const EFI_IFR_OP_HEADER **Op, UINTN *Length) {
  if (mMalformed || UINTN(mEnd - mAt) < sizeof(EFI_IFR_OP_HEADER)) {
    return FALSE;
  }
  const auto *Header = reinterpret_cast<const EFI_IFR_OP_HEADER *>(mAt);
  const UINTN OpLength = IfrOpLength(*Header);
  if (OpLength < sizeof(EFI_IFR_OP_HEADER) || OpLength > UINTN(mEnd - mAt)) {
    mMalformed = TRUE;
    return FALSE;
  }
  mDepth = mNextDepth;
  if (Header->OpCode == EFI_IFR_END_OP && mDepth > 0) {
    mDepth--;
  }
  mNextDepth = mDepth + (IfrOpOpensScope(*Header) ? 1 : 0);
  *Op = Header;
  *Length = OpLength;
  mAt += OpLength;
  return TRUE;
}

IfrListWalk::IfrListWalk(const EFI_HII_PACKAGE_LIST_HEADER *List, UINTN BufferSize)
    : mPackages(HiiPackageWalk::OfList(List, BufferSize)), mOpcodes(nullptr, 0) {}

BOOLEAN IfrListWalk::Next(const EFI_IFR_OP_HEADER **Op, UINTN *Length) {
  for (;;) {
    if (mPackage != nullptr && mOpcodes.Next(Op, Length)) {
      return TRUE;
    }
    if (mOpcodes.Malformed()) {
      mMalformed = TRUE;
      return FALSE;
    }
    const EFI_HII_PACKAGE_HEADER *Package = nullptr;
    UINTN PackageLength = 0;
    do {
      if (!mPackages.Next(&Package, &PackageLength)) {
        return FALSE;
      }
    } while (Package->Type != EFI_HII_PACKAGE_FORMS);
    mPackage = Package;
    mPackageLength = PackageLength;
    mOpcodes = IfrOpcodeWalk(Package, PackageLength);
  }
}

BOOLEAN IfrReadVarStore(const EFI_IFR_OP_HEADER *Op, UINTN Length, IFR_VARSTORE_FIELDS *Fields) {
  constexpr UINTN kNameOffset = offsetof(EFI_IFR_VARSTORE, Name);
  if (Op == nullptr || Fields == nullptr || Op->OpCode != EFI_IFR_VARSTORE_OP || Length <= kNameOffset) {
    return FALSE;
  }
  const auto *Bytes = reinterpret_cast<const UINT8 *>(Op);
  CopyMem(&Fields->Guid, Bytes + offsetof(EFI_IFR_VARSTORE, Guid), sizeof Fields->Guid);
  CopyMem(&Fields->VarStoreId, Bytes + offsetof(EFI_IFR_VARSTORE, VarStoreId), sizeof Fields->VarStoreId);
  CopyMem(&Fields->Size, Bytes + offsetof(EFI_IFR_VARSTORE, Size), sizeof Fields->Size);
  Fields->Name = reinterpret_cast<const CHAR8 *>(Bytes + kNameOffset);
  const UINTN Room = Length - kNameOffset;
  Fields->NameLength = AsciiStrnLenS(Fields->Name, Room);
  return Fields->NameLength < Room;
}
