// The emulated machine's HII services against the table OVMF answered: every
// case must get OVMF's answer (OVMF-NOTES.md says what those are).
#include "DiffTestUtil.h"

#include <MachineTest.h>

// Set by CMakeLists.txt once the machine has its HII services.
#if defined(HII_DIFF_HOST_SERVICES)
#include <host/Hii.h>
#else
#define HII_DIFF_HOST_SERVICES 0
#endif

namespace {

class HostDifferentialTest : public MachineTest {};

TEST_F(HostDifferentialTest, HostHiiServicesAnswerAsOvmf) {
#if HII_DIFF_HOST_SERVICES
  host::InstallHii(Machine());
  // Found as a driver finds them.
  HII_DIFF_PROTOCOLS Protocols{};
  VOID *Found = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &Found));
  Protocols.Database = static_cast<EFI_HII_DATABASE_PROTOCOL *>(Found);
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &Found));
  Protocols.String = static_cast<EFI_HII_STRING_PROTOCOL *>(Found);
  ASSERT_STATUS(EFI_SUCCESS, BS->LocateProtocol(&gEfiHiiConfigRoutingProtocolGuid, nullptr, &Found));
  Protocols.ConfigRouting = static_cast<EFI_HII_CONFIG_ROUTING_PROTOCOL *>(Found);

  hiidiff::Lines Report;
  const HII_DIFF_OPTIONS Options = {hiidiff::Lines::Collect, &Report, FALSE};
  HII_DIFF_SUMMARY Summary{};
  EXPECT_STATUS(EFI_SUCCESS, HiiDiffRun(&Protocols, &gHiiDiffTable, &Options, &Summary)) << Report.Joined();
  EXPECT_NE(0u, Summary.Cases);
  EXPECT_EQ(0u, Summary.Mismatched);
#else
  GTEST_SKIP() << "the machine has no HII services yet (host/Hii.h, host::InstallHii and their sources in "
                  "host_machine)";
#endif
}

} // namespace
