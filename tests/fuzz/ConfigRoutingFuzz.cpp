// libFuzzer target: the configuration-string parsers of the emulated
// machine's routing protocol, BlockToConfig and ConfigToBlock, through
// which every varstore of the drivers passes on the host. The input's first
// byte is the size of the block (0 to 255), the rest one character per byte
// (a zero byte ends the string early). The string goes to BlockToConfig as a
// request for a block whose every byte is non-zero, and to ConfigToBlock as
// a configuration for a zeroed block of that size. Besides the sanitizers
// (neither writes outside its block), every input must leave:
//   - Progress inside the string it was given, the string unchanged;
//   - BlockToConfig: a result exactly when it succeeds, a terminated pool
//     string beginning "GUID="; that result, given back to ConfigToBlock for
//     a zeroed block of the same size, is either taken whole (every byte it
//     sets equal to the source block's) or refused as malformed (the
//     trailing '&' a request may carry), never found too large;
//   - ConfigToBlock: success, a malformed string, or a block too small with
//     the size it needs above the one given;
//   - no pool allocated and no fault of the machine.
#include "FuzzChecks.h"

#include <host/Hii.h>
#include <host/Machine.h>

#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct World {
  std::unique_ptr<host::Machine> Machine = std::make_unique<host::Machine>();
  const EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = nullptr;
};
World *gWorld = nullptr;

void Start() {
  gWorld = new World;
  host::Machine &M = *gWorld->Machine;
  gWorld->Routing = host::InstallHii(M).ConfigRouting();
  if (EFI_ERROR(LibraryInitialize(M.NewImageHandle(), M.SystemTable()))) {
    fuzz::Fail("the library did not start");
  }
  M.Memory().MarkAllLivePermanent();
}

// A block of Size bytes in a buffer of exactly that size (so that a write
// past it is the sanitizer's to see).
std::unique_ptr<UINT8[]> NewBlock(size_t Size, bool Patterned) {
  std::unique_ptr<UINT8[]> Block(new UINT8[Size == 0 ? 1 : Size]);
  for (size_t Index = 0; Index < Size; Index++) {
    Block[Index] = Patterned ? UINT8((Index * 37 + 11) | 1) : 0;
  }
  return Block;
}

// ConfigToBlock of a configuration into a zeroed block of Size bytes.
struct BlockOutcome {
  std::unique_ptr<UINT8[]> Block;
  UINTN BlockSize = 0; // as ConfigToBlock left it
  EFI_STRING Progress = nullptr;
  EFI_STATUS Status = EFI_SUCCESS;
};
BlockOutcome ToBlock(const CHAR16 *Configuration, size_t Size) {
  BlockOutcome Out;
  Out.Block = NewBlock(Size, false);
  Out.BlockSize = Size;
  Out.Status = gWorld->Routing->ConfigToBlock(gWorld->Routing, Configuration, Out.Block.get(), &Out.BlockSize,
                                              &Out.Progress);
  return Out;
}

void CheckBlockToConfig(const std::u16string &Input, size_t Size) {
  const EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = gWorld->Routing;
  std::unique_ptr<UINT8[]> Source = NewBlock(Size, true);
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = nullptr;
  const EFI_STATUS Status =
      Routing->BlockToConfig(Routing, Input.c_str(), Source.get(), Size, &Config, &Progress);
  fuzz::ExpectInside(Progress, Input);
  fuzz::Expect(EFI_ERROR(Status) == (Config == nullptr),
               "a result without success, or success without a result");
  if (Config == nullptr) {
    return;
  }
  const std::u16string Result(Config);
  std::optional<host::Allocation> Block = gWorld->Machine->Memory().Find(Config);
  fuzz::Expect(Block && Block->Address == Config && Block->Size >= (Result.size() + 1) * sizeof(CHAR16),
               "the result is not a terminated pool string of its own");
  fuzz::Expect(Result.rfind(u"GUID=", 0) == 0, "the result does not begin with GUID=");

  const BlockOutcome Back = ToBlock(Config, Size);
  fuzz::Expect(Back.Status == EFI_SUCCESS || Back.Status == EFI_INVALID_PARAMETER,
               "the answer to a request does not fit the block it was made from");
  if (Back.Status == EFI_SUCCESS) {
    for (size_t Index = 0; Index < Size; Index++) {
      fuzz::Expect(Back.Block[Index] == 0 || Back.Block[Index] == Source[Index],
                   "the answer carries bytes the block does not hold");
    }
  }
  FreePool(Config);
}

void CheckConfigToBlock(const std::u16string &Input, size_t Size) {
  const BlockOutcome Taken = ToBlock(Input.c_str(), Size);
  fuzz::ExpectInside(Taken.Progress, Input);
  fuzz::Expect(Taken.Status == EFI_SUCCESS || Taken.Status == EFI_INVALID_PARAMETER ||
                   Taken.Status == EFI_BUFFER_TOO_SMALL,
               "ConfigToBlock answered with another status");
  if (Taken.Status == EFI_BUFFER_TOO_SMALL) {
    fuzz::Expect(Taken.BlockSize > Size, "too small, yet the size needed is not above the one given");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (gWorld == nullptr) {
    Start();
  }
  if (Size == 0) {
    return 0;
  }
  const size_t BlockSize = Data[0];
  std::u16string Input(Data + 1, Data + Size);
  const std::u16string Copy = Input;

  CheckBlockToConfig(Input, BlockSize);
  CheckConfigToBlock(Input, BlockSize);
  fuzz::Expect(Input == Copy, "a parser changed its string");

  fuzz::ExpectMachineClean(*gWorld->Machine);
  return 0;
}
