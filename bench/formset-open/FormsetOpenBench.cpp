// Opening a formset: the browser asks SetupPagesDxe's ExtractConfig for
// every varstore of the formset, whole (OFFSET 0, the varstore's size), and
// ExtractConfig answers through the routing protocol's BlockToConfig.
// Compared here, in instructions (callgrind): all of ExtractConfig, the
// BlockToConfig it calls included, against the routing's own BlockToConfig
// of the same request and the same bytes. Not counted on either side: the
// emulated machine's pool and variable services, which stand in for the
// firmware's, and the host heap's own work. Each formset is opened on a
// fresh machine, as the first after a boot: its first request pays for
// whatever the driver prepares on its first call. Advanced has the target;
// Main and Security are shown beside it.
#include <BenchRow.h>
#include <Callgrind.h>

#include <host/Hii.h>
#include <host/HiiConfigStrings.h>
#include <host/Machine.h>
#include <host/Variables.h>

#include <hii/Ifr.h>

#include <Library/MemoryAllocationLib.h>

#include "entry/SetupPagePrivate.h"
#include "entry/SetupPagesDxe.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr UINT32 kNonVolatile =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr double kTarget = 1.5;

struct Formset {
  const char *Name;
  SetupPages::SETUP_FORMSET_INDEX Index;
};
constexpr Formset kFormsets[] = {
    {"Advanced", SetupPages::SetupFormsetAdvanced},
    {"Main", SetupPages::SetupFormsetMain},
    {"Security", SetupPages::SetupFormsetSecurity},
};

struct VarStore {
  std::string Name;
  EFI_GUID Guid;
  UINT16 Size;
};

std::vector<VarStore> VarStoresOf(SetupPages::SETUP_FORMSET_INDEX Index) {
  const UINT8 *Array = SetupPages::SetupFormsetTable[Index].IfrPackages;
  UINT32 Length = 0;
  std::memcpy(&Length, Array, sizeof Length);
  auto Parsed = hii::ParsePackageArray(std::span<const UINT8>(Array, Length));
  std::vector<VarStore> Stores;
  if (!Parsed) {
    std::fprintf(stderr, "formset-open: %s\n", Parsed.Error().ToString().c_str());
    return Stores;
  }
  for (const hii::FormSet *Set : Parsed->FormSets()) {
    for (const hii::VarStore &Store : Set->VarStores) {
      Stores.push_back({Store.Name, Store.Guid, Store.Size});
    }
  }
  return Stores;
}

std::u16string Wide(const std::string &Text) {
  return std::u16string(Text.begin(), Text.end());
}

// The browser's request for a whole varstore.
std::u16string WholeRequest(const VarStore &Store, const EFI_DEVICE_PATH_PROTOCOL *Path) {
  char Block[40];
  std::snprintf(Block, sizeof Block, "&OFFSET=0000&WIDTH=%04x", unsigned(Store.Size));
  return host::HiiConfigHdr(Store.Guid, Wide(Store.Name), Path) + Wide(Block);
}

// Under callgrind: the driver started on a fresh machine, every varstore of
// the formset given a variable of its size where the entry wrote none, then
// the requests, each measured once through ExtractConfig and once through
// BlockToConfig alone.
int Measure(const Formset &Opened) {
  host::Machine Machine;
  host::HiiServices Hii = host::InstallHii(Machine);
  if (SetupPagesDxeEntry(Machine.NewImageHandle("SetupPagesDxe"), Machine.SystemTable()) != EFI_SUCCESS) {
    std::fprintf(stderr, "formset-open: SetupPagesDxe's entry failed\n");
    return 1;
  }
  const SetupPages::SETUP_PAGE_PRIVATE &Record = SetupPages::gModule.Private[Opened.Index];
  const auto *Path = static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
      Machine.Protocols().Interface(Record.DriverHandle, gEfiDevicePathProtocolGuid));
  const EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = Hii.ConfigRouting();

  const std::vector<VarStore> Stores = VarStoresOf(Opened.Index);
  for (const VarStore &Store : Stores) {
    if (!Machine.Variables().Find(Wide(Store.Name), Store.Guid)) {
      Machine.Variables().Put(Wide(Store.Name), Store.Guid, kNonVolatile,
                              std::vector<uint8_t>(Store.Size, 0));
    }
  }
  for (const VarStore &Store : Stores) {
    const std::u16string Request = WholeRequest(Store, Path);
    const std::vector<uint8_t> Bytes = Machine.Variables().Find(Wide(Store.Name), Store.Guid)->Data;
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    EFI_STATUS Status;
    {
      bench::callgrind::Region Counted("extract " + Store.Name);
      Status = Record.ConfigAccess.ExtractConfig(&Record.ConfigAccess, Request.c_str(), &Progress, &Results);
    }
    if (Status == EFI_SUCCESS) {
      FreePool(Results);
      Results = nullptr;
      bench::callgrind::Region Counted("block " + Store.Name);
      Status =
          Routing->BlockToConfig(Routing, Request.c_str(), Bytes.data(), Bytes.size(), &Results, &Progress);
    }
    if (Status != EFI_SUCCESS) {
      std::fprintf(stderr, "formset-open: %s: status %#llx\n", Store.Name.c_str(),
                   static_cast<unsigned long long>(Status));
      return 1;
    }
    FreePool(Results);
  }
  return 0;
}

struct Opening {
  uint64_t Extract = 0;
  uint64_t Block = 0;
  double Worst = 0;
  std::string WorstName;
  size_t Stores = 0;
  double Ratio() const { return double(Extract) / double(Block); }
};

// The measurement of one formset under callgrind; false when it failed.
bool Open(const Formset &Opened, Opening &Out) {
  std::string Self = "formset-open";
  std::string Name = Opened.Name;
  char *Argv[] = {Self.data(), Name.data(), nullptr};
  const auto Counts = bench::callgrind::MeasureInChild(
      Argv, {"host::MemoryServices::AllocatePool(*", "host::MemoryServices::FreePool(*",
             "host::VariableStore::GetVariable(*", "_int_malloc", "_int_free"});
  if (!Counts) {
    return false;
  }
  const std::vector<VarStore> Stores = VarStoresOf(Opened.Index);
  for (const VarStore &Store : Stores) {
    const auto E = Counts->find("extract " + Store.Name);
    const auto B = Counts->find("block " + Store.Name);
    if (E == Counts->end() || B == Counts->end() || B->second == 0) {
      std::fprintf(stderr, "formset-open: %s: no count for %s\n", Opened.Name, Store.Name.c_str());
      return false;
    }
    const double Ratio = double(E->second) / double(B->second);
    std::fprintf(stderr, "formset-open: %-9s %-40s %5u B  ExtractConfig %8llu  BlockToConfig %8llu  %.3f\n",
                 Opened.Name, Store.Name.c_str(), unsigned(Store.Size),
                 static_cast<unsigned long long>(E->second), static_cast<unsigned long long>(B->second),
                 Ratio);
    Out.Extract += E->second;
    Out.Block += B->second;
    if (Ratio > Out.Worst) {
      Out.Worst = Ratio;
      Out.WorstName = Store.Name;
    }
  }
  Out.Stores = Stores.size();
  return true;
}

std::string Describe(const Opening &O) {
  return bench::Times(O.Ratio()) + " (" + std::to_string(O.Extract) + " / " + std::to_string(O.Block) +
         " instructions, " + std::to_string(O.Stores) + " varstores; the worst " + bench::Times(O.Worst) +
         ", " + O.WorstName + ")";
}

} // namespace

int main(int argc, char **argv) {
  if (bench::callgrind::Active()) {
    for (const Formset &F : kFormsets) {
      if (argc > 1 && std::strcmp(argv[1], F.Name) == 0) {
        return Measure(F);
      }
    }
    return 1;
  }
  std::map<std::string, Opening> Openings;
  for (const Formset &F : kFormsets) {
    if (!Open(F, Openings[F.Name])) {
      return 1;
    }
  }
  const std::string How = "callgrind instructions on the host machine, each formset the first opened after a "
                          "boot (the machine's pool and variable services and the host heap not counted)";
  const Opening &Advanced = Openings["Advanced"];
  bench::PrintRow({"Opening Advanced: ExtractConfig with the routing vs the routing's BlockToConfig alone",
                   Describe(Advanced), "≤ " + bench::Times(kTarget), bench::AtMost(Advanced.Ratio(), kTarget),
                   How});
  bench::PrintRow({"Opening Main, Security: the same",
                   "Main " + Describe(Openings["Main"]) + "; Security " + Describe(Openings["Security"]), "",
                   "", How});
  return 0;
}
