// Bounded walks over HII data that comes from outside (the HII database, a
// package array): the packages of a package list or package array, and the
// opcodes of a form package. A package or opcode whose length is shorter than
// its header (0 included) or runs past what holds it ends the walk and marks
// it malformed, so no walk loops or reads past its buffer.
#pragma once

#include <Uefi.h>
#include <Uefi/UefiInternalFormRepresentation.h>

class HiiPackageWalk {
public:
  // Packages back to back in [Packages, Packages + Size).
  HiiPackageWalk(const VOID *Packages, UINTN Size);
  // The packages of an exported package list: the header's PackageLength,
  // bounded by the BufferSize the list was read into.
  static HiiPackageWalk OfList(const EFI_HII_PACKAGE_LIST_HEADER *List, UINTN BufferSize);
  // The packages of a package array as the build emits it (a UINT32 length
  // that counts itself, then the packages). Size bounds the array when the
  // caller knows it (a buffer of outside data); ~0 trusts the length field.
  static HiiPackageWalk OfArray(const UINT8 *Array, UINTN Size = ~UINTN(0));

  // The next package and its length. FALSE at the end, at an
  // EFI_HII_PACKAGE_END package and at a malformed package.
  BOOLEAN Next(const EFI_HII_PACKAGE_HEADER **Package, UINTN *Length);
  BOOLEAN Malformed() const { return mMalformed; }

private:
  const UINT8 *mAt;
  const UINT8 *mEnd;
  BOOLEAN mMalformed = FALSE;
};

class IfrOpcodeWalk {
public:
  // The opcodes of a form package (Length bytes from its header on).
  IfrOpcodeWalk(const EFI_HII_PACKAGE_HEADER *FormPackage, UINTN Length);
  // The opcodes in [Opcodes, Opcodes + Length): a stream without its package
  // header, as copied out of a form package.
  static IfrOpcodeWalk OfOpcodes(const VOID *Opcodes, UINTN Length);

  // The next opcode and its length. FALSE at the end and at a malformed
  // opcode. Depth() is then the scope depth the opcode stands at: 0 for the
  // form set, 1 for what its scope holds, and so on; an END opcode stands at
  // the depth of what it closes.
  BOOLEAN Next(const EFI_IFR_OP_HEADER **Op, UINTN *Length);
  UINTN Depth() const { return mDepth; }
  BOOLEAN Malformed() const { return mMalformed; }

private:
  const UINT8 *mAt;
  const UINT8 *mEnd;
  UINTN mDepth = 0;
  UINTN mNextDepth = 0;
  BOOLEAN mMalformed = FALSE;
};

// The opcodes of every form package of an exported package list, package
// after package (the same bounds as the two walks above). Package() and
// PackageLength() name the form package of the opcode Next returned last.
class IfrListWalk {
public:
  IfrListWalk(const EFI_HII_PACKAGE_LIST_HEADER *List, UINTN BufferSize);

  BOOLEAN Next(const EFI_IFR_OP_HEADER **Op, UINTN *Length);
  UINTN Depth() const { return mOpcodes.Depth(); }
  const EFI_HII_PACKAGE_HEADER *Package() const { return mPackage; }
  UINTN PackageLength() const { return mPackageLength; }
  // A package or an opcode was malformed (the walk ended there).
  BOOLEAN Malformed() const { return mPackages.Malformed() || mOpcodes.Malformed() || mMalformed; }

private:
  HiiPackageWalk mPackages;
  IfrOpcodeWalk mOpcodes;
  const EFI_HII_PACKAGE_HEADER *mPackage = nullptr;
  UINTN mPackageLength = 0;
  BOOLEAN mMalformed = FALSE;
};

// The fields of a buffer varstore opcode (EFI_IFR_VARSTORE), copied out of
// its packed bytes; Name points into the opcode, NameLength characters
// before its terminator.
struct IFR_VARSTORE_FIELDS {
  EFI_GUID Guid;
  EFI_VARSTORE_ID VarStoreId;
  UINT16 Size;
  const CHAR8 *Name;
  UINTN NameLength;
};
// FALSE when Op (Length bytes, as a walk above gave it) is not a buffer
// varstore, is too short for its fields, or its name has no terminator
// inside the opcode.
BOOLEAN IfrReadVarStore(const EFI_IFR_OP_HEADER *Op, UINTN Length, IFR_VARSTORE_FIELDS *Fields);
