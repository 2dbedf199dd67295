// libFuzzer target: SetupPagesDxe's walk of a package array for the
// varstores its form packages declare (PackageArrayDeclaresVarStore, the
// walk behind IsDeclaredVarStore). Each input is the packages of an array;
// the target puts the array's length in front, in a buffer of exactly that
// size. Besides the sanitizers (no byte outside the array is read), every
// input must give:
//   - a varstore found only where the input holds its GUID and its name
//     with the terminator;
//   - when the IFR reader of tools/hii-ifr reads the whole array, the same
//     answer: TRUE for every buffer varstore it finds (name terminated
//     inside its opcode), and for the fixed question exactly when one of
//     them is ZY_BootOptions under the setup variable GUID;
//   - the same answer from the walk of the array's varstore span alone
//     (FindVarStoreSpan, SpanDeclaresVarStore: what IsDeclaredVarStore
//     walks once it knows where a formset's varstores lie).
#include "entry/SetupPagePrivate.h"

#include <Guid/SetupVariables.h>

#include <hii/Ifr.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

struct Declared {
  EFI_GUID Guid;
  std::string Name;
};

[[noreturn]] void Fail(const char *What, const Declared &Store) {
  std::fprintf(stderr, "package walk fuzz: %s (varstore \"%s\")\n", What, Store.Name.c_str());
  std::abort();
}

bool Holds(std::span<const uint8_t> Input, const void *Bytes, size_t Size) {
  const auto *Begin = static_cast<const uint8_t *>(Bytes);
  return std::search(Input.begin(), Input.end(), Begin, Begin + Size) != Input.end();
}

// The name as a UCS-2 name would carry it: each byte as the character.
std::u16string WideName(const Declared &Store) {
  std::u16string Name;
  for (unsigned char C : Store.Name) {
    Name += char16_t(C);
  }
  return Name;
}

// The walk's answer for one varstore.
bool Walk(const uint8_t *Array, const Declared &Store) {
  return SetupPages::PackageArrayDeclaresVarStore(Array, &Store.Guid, WideName(Store).c_str()) != FALSE;
}

// The same from the varstore span of the array.
bool WalkSpan(const SetupPages::SETUP_VARSTORE_SPAN &Span, const uint8_t *Array, const Declared &Store) {
  return SetupPages::SpanDeclaresVarStore(Span, Array, &Store.Guid, WideName(Store).c_str()) != FALSE;
}

// Every VARSTORE opcode of a tree whose name is terminated inside it.
void Collect(const std::vector<hii::IfrOp> &Ops, std::vector<Declared> &Out) {
  constexpr size_t kNameOffset = offsetof(EFI_IFR_VARSTORE, Name);
  for (const hii::IfrOp &Op : Ops) {
    if (Op.OpCode == EFI_IFR_VARSTORE_OP && Op.Bytes.size() > kNameOffset) {
      const auto End = std::find(Op.Bytes.begin() + kNameOffset, Op.Bytes.end(), 0);
      if (End != Op.Bytes.end()) {
        Declared Store;
        std::memcpy(&Store.Guid, Op.Bytes.data() + offsetof(EFI_IFR_VARSTORE, Guid), sizeof(EFI_GUID));
        Store.Name.assign(Op.Bytes.begin() + kNameOffset, End);
        Out.push_back(Store);
      }
    }
    Collect(Op.Children, Out);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size > 0xFFFFFF) {
    return 0;
  }
  const uint32_t Total = uint32_t(Size + sizeof(uint32_t));
  std::unique_ptr<uint8_t[]> Array(new uint8_t[Total]);
  std::memcpy(Array.get(), &Total, sizeof Total);
  if (Size != 0) {
    std::memcpy(Array.get() + sizeof Total, Data, Size);
  }
  const std::span<const uint8_t> Input(Data, Size);

  const Declared Fixed = {gSetupVariableGuid, "ZY_BootOptions"};
  std::vector<Declared> Asked = {Fixed};
  std::vector<Declared> Found;
  hii::Result<hii::PackageSet> Parsed = hii::ParsePackageArray(std::span<const UINT8>(Array.get(), Total));
  if (Parsed) {
    for (const hii::FormPackage &Forms : Parsed->FormPackages) {
      Collect(Forms.Ops, Found);
    }
    Asked.insert(Asked.end(), Found.begin(), Found.end());
  }

  const SetupPages::SETUP_VARSTORE_SPAN Span = SetupPages::FindVarStoreSpan(Array.get());
  if (Span.First != nullptr &&
      (Span.First < Array.get() || Span.End > Array.get() + Total || Span.End <= Span.First)) {
    std::fprintf(stderr, "package walk fuzz: the varstore span lies outside the array\n");
    std::abort();
  }
  for (const Declared &Store : Asked) {
    const bool Answer = Walk(Array.get(), Store);
    if (Answer != WalkSpan(Span, Array.get(), Store)) {
      Fail("the walk of the varstore span answers otherwise", Store);
    }
    if (Answer && (!Holds(Input, &Store.Guid, sizeof(EFI_GUID)) ||
                   !Holds(Input, Store.Name.c_str(), Store.Name.size() + 1))) {
      Fail("found where the input holds no such GUID and name", Store);
    }
    if (Parsed) {
      const bool Expected = std::any_of(Found.begin(), Found.end(), [&](const Declared &F) {
        return std::memcmp(&F.Guid, &Store.Guid, sizeof(EFI_GUID)) == 0 && F.Name == Store.Name;
      });
      if (Answer != Expected) {
        Fail(Expected ? "the IFR reader finds it, the walk does not"
                      : "the walk finds it, the IFR reader does not",
             Store);
      }
    }
  }
  return 0;
}
