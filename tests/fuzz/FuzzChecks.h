// What the fuzz targets share: how a broken invariant ends the run (libFuzzer
// then keeps the input as a crash), and the checks every target makes of
// the emulated machine after each input.
#pragma once

#include <Library/UefiBootServicesTableLib.h>
#include <host/Hii.h>
#include <host/Machine.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace fuzz {

// Ends the run: the invariant, then every fault the machine recorded.
[[noreturn]] inline void Fail(const std::string &What) {
  std::fprintf(stderr, "broken invariant: %s\n", What.c_str());
  if (host::Machine *M = host::Machine::CurrentOrNull()) {
    for (const std::string &Fault : M->Faults()) {
      std::fprintf(stderr, "  machine fault: %s\n", Fault.c_str());
    }
  }
  std::abort();
}

inline void Expect(bool Holds, const std::string &What) {
  if (!Holds) {
    Fail(What);
  }
}

// Progress points into the string it was given, its terminator included.
inline void ExpectInside(const CHAR16 *Progress, const std::u16string &Input) {
  const CHAR16 *Start = Input.c_str();
  Expect(Progress >= Start && Progress <= Start + std::char_traits<char16_t>::length(Start),
         "Progress outside the string");
}

// After an input: no pool buffer overrun, no fault, no pool left allocated
// (what the target keeps for every input is marked permanent); the record
// of freed buffers is dropped for the next input.
inline void ExpectMachineClean(host::Machine &M) {
  M.Memory().CheckGuards();
  Expect(M.Faults().empty(), "the machine recorded a fault");
  Expect(M.Memory().LiveAllocations().empty(), "pool left allocated");
  M.Memory().ForgetFreedBuffers();
}

// A machine with the HII services and the library started, made once for a
// target's whole run: what it allocated while starting is kept out of the
// leak checks.
struct HiiWorld {
  std::unique_ptr<host::Machine> Machine = std::make_unique<host::Machine>();
  std::optional<host::HiiServices> Hii;
};

inline HiiWorld *StartHiiWorld() {
  auto *World = new HiiWorld;
  host::Machine &M = *World->Machine;
  World->Hii.emplace(host::InstallHii(M));
  if (EFI_ERROR(LibraryInitialize(M.NewImageHandle(), M.SystemTable()))) {
    Fail("the library did not start");
  }
  M.Memory().MarkAllLivePermanent();
  return World;
}

} // namespace fuzz
