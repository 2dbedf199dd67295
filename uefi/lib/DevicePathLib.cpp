// Device-path operations. Every function that walks a path validates it first
// and never reads a byte outside the nodes it has checked: a node header is
// read only when its 4 bytes lie within the limit, a node only when its whole
// length does.
#include <Library/DevicePathLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

namespace {

// Bytes before the name in a file path node: the 4-byte node header and nothing else, so a node
// holding the name "a" is 4 + 2 * 2 = 8 bytes with its terminator.
constexpr UINTN kFilePathHeaderSize = offsetof(FILEPATH_DEVICE_PATH, PathName);

// Size of a valid path within Limit bytes (end node included), or 0.
UINTN ValidatedSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN Limit) {
  if (DevicePath == nullptr) {
    return 0;
  }
  const UINT8 *Base = reinterpret_cast<const UINT8 *>(DevicePath);
  UINTN Offset = 0;
  for (;;) {
    // The subtraction cannot wrap: Offset starts at 0 and grows only by a Length already checked
    // against Limit - Offset, so it never passes Limit. Fewer than 4 bytes left means the path ran
    // out before its end node.
    if (Limit - Offset < END_DEVICE_PATH_LENGTH) {
      return 0;
    }
    const EFI_DEVICE_PATH_PROTOCOL *Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Base + Offset);
    UINTN Length = DevicePathNodeLength(Node);
    // The lower bound also guarantees progress: a node of length 0 would leave Offset where it is
    // and the loop would never finish.
    if (Length < END_DEVICE_PATH_LENGTH || Length > Limit - Offset) {
      return 0;
    }
    if (IsDevicePathEnd(Node)) {
      // The end-entire node is exactly a header.
      return Length == END_DEVICE_PATH_LENGTH ? Offset + Length : 0;
    }
    // The string must have room for its terminator and a whole number of characters. Length 6 is
    // the shortest accepted (an empty name) and 7 fails the remainder test. The length test comes
    // first so that the reads of the last two bytes stay behind the node header. Only the final
    // character is checked for zero.
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_FILEPATH_DP) {
      // A file path holds a terminated CHAR16 string.
      if (Length < kFilePathHeaderSize + sizeof(CHAR16) ||
          (Length - kFilePathHeaderSize) % sizeof(CHAR16) != 0 || Base[Offset + Length - 1] != 0 ||
          Base[Offset + Length - 2] != 0) {
        return 0;
      }
    }
    Offset += Length;
  }
}

// Zero means "no limit given" and becomes the library's maximum; a larger request is cut to that
// maximum, so no walk goes further than MAX_DEVICE_PATH_SIZE.
constexpr UINTN Limit(UINTN MaxSize) {
  return (MaxSize == 0 || MaxSize > MAX_DEVICE_PATH_SIZE) ? MAX_DEVICE_PATH_SIZE : MaxSize;
}

// The path of a single end node, used where EDK II appends to "nothing".
constexpr EFI_DEVICE_PATH_PROTOCOL mEndDevicePath = {
    END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {UINT8(END_DEVICE_PATH_LENGTH), 0}};

// A new path: First without its end node, then Middle (MiddleSize bytes, no end
// node), then Last (a valid path of LastSize bytes, end node included).
EFI_DEVICE_PATH_PROTOCOL *Concatenate(const EFI_DEVICE_PATH_PROTOCOL *First, UINTN FirstSize,
                                      const VOID *Middle, UINTN MiddleSize,
                                      const EFI_DEVICE_PATH_PROTOCOL *Last, UINTN LastSize) {
  // FirstSize must come from a successful validation, since a value below 4 would wrap here. A
  // First of 10 bytes, a Middle of 8 and a bare end node as Last give 10 - 4 + 8 + 4 = 18.
  UINTN Size = FirstSize - END_DEVICE_PATH_LENGTH + MiddleSize + LastSize;
  if (Size > MAX_DEVICE_PATH_SIZE) {
    return nullptr;
  }
  UINT8 *NewPath = static_cast<UINT8 *>(AllocatePool(Size));
  if (NewPath == nullptr) {
    return nullptr;
  }
  UINTN Offset = 0;
  CopyMem(NewPath, First, FirstSize - END_DEVICE_PATH_LENGTH);
  Offset += FirstSize - END_DEVICE_PATH_LENGTH;
  CopyMem(NewPath + Offset, Middle, MiddleSize);
  Offset += MiddleSize;
  CopyMem(NewPath + Offset, Last, LastSize);
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(NewPath);
}

} // namespace

BOOLEAN IsDevicePathValid(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, UINTN MaxSize) {
  return ValidatedSize(DevicePath, Limit(MaxSize)) != 0 ? TRUE : FALSE;
}

// Returns 0 for NULL as well as for a malformed path, so callers in this library use a zero size
// as their one validity test.
UINTN GetDevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  return ValidatedSize(DevicePath, MAX_DEVICE_PATH_SIZE);
}

// Steps by the length stored in the node, without a limit and without stopping at the end node.
// Callers should walk only a validated path and test for the end node before each step.
EFI_DEVICE_PATH_PROTOCOL *NextDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr) {
    return nullptr;
  }
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(
      const_cast<UINT8 *>(reinterpret_cast<const UINT8 *>(Node) + DevicePathNodeLength(Node)));
}

// The copy comes from pool and belongs to the caller. An invalid path yields NULL, the same result
// as a failed allocation.
EFI_DEVICE_PATH_PROTOCOL *DuplicateDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  UINTN Size = GetDevicePathSize(DevicePath);
  if (Size == 0) {
    return nullptr;
  }
  return static_cast<EFI_DEVICE_PATH_PROTOCOL *>(AllocateCopyPool(Size, DevicePath));
}

// A NULL argument counts as an empty path, so two NULLs give a new path of just the 4-byte end
// node. An argument that is present but malformed makes the call fail instead of being treated as
// empty. Neither input is changed or freed.
EFI_DEVICE_PATH_PROTOCOL *AppendDevicePath(const EFI_DEVICE_PATH_PROTOCOL *First,
                                           const EFI_DEVICE_PATH_PROTOCOL *Second) {
  if (First == nullptr) {
    return DuplicateDevicePath(Second != nullptr ? Second : &mEndDevicePath);
  }
  if (Second == nullptr) {
    return DuplicateDevicePath(First);
  }
  UINTN FirstSize = GetDevicePathSize(First);
  UINTN SecondSize = GetDevicePathSize(Second);
  if (FirstSize == 0 || SecondSize == 0) {
    return nullptr;
  }
  return Concatenate(First, FirstSize, nullptr, 0, Second, SecondSize);
}

EFI_DEVICE_PATH_PROTOCOL *AppendDevicePathNode(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                               const EFI_DEVICE_PATH_PROTOCOL *Node) {
  if (Node == nullptr) {
    return DuplicateDevicePath(DevicePath != nullptr ? DevicePath : &mEndDevicePath);
  }
  // Node stands alone, with no surrounding path to bound it, so its own header decides how many
  // bytes are copied. The caller must make sure that many are readable.
  UINTN NodeLength = DevicePathNodeLength(Node);
  if (NodeLength < END_DEVICE_PATH_LENGTH) {
    return nullptr;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Path = DevicePath != nullptr ? DevicePath : &mEndDevicePath;
  UINTN PathSize = GetDevicePathSize(Path);
  if (PathSize == 0) {
    return nullptr;
  }
  return Concatenate(Path, PathSize, Node, NodeLength, &mEndDevicePath, END_DEVICE_PATH_LENGTH);
}

EFI_DEVICE_PATH_PROTOCOL *FirmwareFileDevicePath(EFI_HANDLE Volume, const EFI_GUID *File) {
  if (Volume == nullptr || File == nullptr || gBS == nullptr) {
    return nullptr;
  }
  VOID *Interface = nullptr;
  // The volume must carry a device path, because the file node means nothing without it;
  // FileDevicePath, in contrast, carries on without one. The interface found here still belongs to
  // the handle and is only copied from.
  if (EFI_ERROR(gBS->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid, &Interface)) || Interface == nullptr) {
    return nullptr;
  }
  MEDIA_FW_VOL_FILEPATH_DEVICE_PATH Node;
  Node.Header.Type = MEDIA_DEVICE_PATH;
  Node.Header.SubType = MEDIA_PIWG_FW_FILE_DP;
  SetDevicePathNodeLength(&Node.Header, sizeof Node);
  CopyMem(&Node.FvFileName, File, sizeof Node.FvFileName);
  return AppendDevicePathNode(static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface), &Node.Header);
}

EFI_DEVICE_PATH_PROTOCOL *FileDevicePath(EFI_HANDLE Device, const CHAR16 *FileName) {
  if (FileName == nullptr) {
    return nullptr;
  }
  UINTN NameSize = StrSize(FileName);
  UINTN NodeLength = kFilePathHeaderSize + NameSize;
  // A node stores its length in 16 bits, so a longer name would be recorded with a truncated
  // length.
  if (NodeLength > 0xFFFF) {
    return nullptr;
  }

  // Without a device, or when the device has no path, the result is the file node and an end node
  // alone.
  const EFI_DEVICE_PATH_PROTOCOL *Path = &mEndDevicePath;
  if (Device != nullptr && gBS != nullptr) {
    VOID *Interface = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Device, &gEfiDevicePathProtocolGuid, &Interface)) &&
        Interface != nullptr) {
      Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(Interface);
    }
  }
  UINTN PathSize = GetDevicePathSize(Path);
  if (PathSize == 0) {
    return nullptr;
  }

  // The old end node's 4 bytes pay for the new one, so only the file node adds to the size.
  UINTN Size = PathSize + NodeLength;
  if (Size > MAX_DEVICE_PATH_SIZE) {
    return nullptr;
  }
  UINT8 *NewPath = static_cast<UINT8 *>(AllocatePool(Size));
  if (NewPath == nullptr) {
    return nullptr;
  }
  UINTN Offset = PathSize - END_DEVICE_PATH_LENGTH;
  CopyMem(NewPath, Path, Offset);
  EFI_DEVICE_PATH_PROTOCOL *Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(NewPath + Offset);
  Node->Type = MEDIA_DEVICE_PATH;
  Node->SubType = MEDIA_FILEPATH_DP;
  SetDevicePathNodeLength(Node, NodeLength);
  CopyMem(NewPath + Offset + kFilePathHeaderSize, FileName, NameSize);
  SetDevicePathEndNode(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(NewPath + Offset + NodeLength));
  return reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(NewPath);
}

BOOLEAN IsDevicePathEqual(const EFI_DEVICE_PATH_PROTOCOL *First, const EFI_DEVICE_PATH_PROTOCOL *Second) {
  UINTN FirstSize = GetDevicePathSize(First);
  UINTN SecondSize = GetDevicePathSize(Second);
  // Two malformed paths both have size 0 and are never equal, even when they are the same pointer.
  // Equal sizes also keep the comparison inside both paths.
  if (FirstSize == 0 || FirstSize != SecondSize) {
    return FALSE;
  }
  return CompareMem(First, Second, FirstSize) == 0 ? TRUE : FALSE;
}
