// Host-only exceptions the machine throws to give control back to the test.
#pragma once

#include <Uefi.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace host {

// The machine cannot go on in a way a real machine would (a wait that nothing
// can ever end, a service called without a machine, a failed set-up step).
class MachineError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// What ResetSystem was asked to do.
struct ResetRecord {
  EFI_RESET_TYPE Type = EfiResetCold;
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<uint8_t> Data;  // ResetData as passed (DataSize bytes)
  std::u16string Description; // the string that starts ResetData, if any
  uint64_t Time = 0;          // virtual clock at the call
  uint32_t Boot = 0;          // boot the reset ended
};

std::string ToString(const ResetRecord &Record);

// ResetSystem never returns: it throws this. Machine::RunUntilReset (and the
// test fixture's ExpectReset) catch it; anywhere else it ends the test with
// its message.
class ResetException : public std::exception {
public:
  explicit ResetException(ResetRecord Record);
  const char *what() const noexcept override { return mMessage.c_str(); }
  const ResetRecord &Record() const { return mRecord; }

private:
  ResetRecord mRecord;
  std::string mMessage;
};

} // namespace host
