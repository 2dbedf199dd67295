// The SMM request channel: the region allocator's marks in the published
// table after every step, the wiping of what a message left, the two
// messages' layouts and answers, and tables without a usable pool.
#include "SetupPagesTest.h"

#include "flags/SmmChannel.h"

#include <Guid/SetupSmmMessages.h>

#include <algorithm>
#include <cstring>

namespace setuptest {
namespace {

using Bytes = std::vector<uint8_t>;
using host::SmmRegion;

// Nonzero, so bytes that a claim or a release has zeroed can be told from bytes nobody touched.
constexpr uint8_t kFill = 0xA5;
// Nonzero but with bit 0 clear: a cleared attribute is visible, and the published value does not
// look like a claim mark, which has 1 in its low half.
constexpr UINT64 kPublishedAttribute = EFI_MEMORY_WB;
constexpr EFI_STATUS kHandlerStatus = EFI_WARN_STALE_DATA; // a status no sender presets

// What a factory-data handler saw.
struct FactorySeen {
  // A copy, because the message's region is wiped once the exchange is over.
  FACTORY_DATA_REQUEST Request{};
  std::optional<std::u16string> Text; // the string at StringAddress
  std::optional<size_t> TextRegion;   // the table entry holding it
};

class SmmChannelTest : public SetupPagesTest {
protected:
  void SetUp() override {
    SetupPagesTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, SetupPages::StartLibrary(ImageHandle, ST));
  }
  host::SmmServices &Smm() { return host::SmmOf(Machine()); }
  // Regions of the given page counts, free, with a published attribute.
  void Publish(std::initializer_list<UINT64> Pages) {
    std::vector<SmmRegion> Entries;
    for (UINT64 Count : Pages) {
      Entries.push_back({Count, EfiConventionalMemory, kPublishedAttribute});
    }
    Smm().PublishRegions(Entries, kFill);
  }
  // A handler for the factory-data message that answers kHandlerStatus.
  void AnswerFactoryRequests() {
    Smm().RegisterHandler(gFactoryDataCommGuid, [this](Bytes &Data) {
      FactorySeen Seen;
      std::memcpy(&Seen.Request, Data.data(), sizeof Seen.Request);
      if (Seen.Request.StringAddress != 0) {
        // The address is an ordinary pointer in the test process. The text is copied at once,
        // since its region is wiped as well before the test can look at it.
        const auto *Text = reinterpret_cast<const CHAR16 *>(uintptr_t(Seen.Request.StringAddress));
        Seen.Text = std::u16string(Text);
        // The length includes the terminator, at two bytes a character, so the lookup covers the
        // whole string and not just its start.
        Seen.TextRegion = Smm().RegionOf(Text, (Seen.Text->size() + 1) * 2);
      }
      Factory.push_back(Seen);
      const EFI_STATUS Answer = kHandlerStatus;
      // Overwrites the Status field alone, so the other fields reach the sender as it sent them.
      std::memcpy(Data.data() + offsetof(FACTORY_DATA_REQUEST, Status), &Answer, sizeof Answer);
    });
  }
  // Every pool entry free by type; the claimed ones with their mark cleared
  // and their used bytes wiped; entry 0 and unclaimed entries as published.
  void ExpectPoolFree(const std::vector<std::pair<size_t, size_t>> &Used) {
    // Used pairs an entry's index with the bytes claimed in it: {2, 6} says that six bytes of
    // entry 2 were in use. An entry becomes free in two steps, its type when a message is sent and
    // its mark and contents on release, so both are checked. A table must have been published, as
    // its entry count is read here.
    const size_t Count = Smm().Table()->NumberOfEntries;
    for (size_t Index = 0; Index < Count; Index++) {
      SCOPED_TRACE("entry " + std::to_string(Index));
      const EFI_MEMORY_DESCRIPTOR &Entry = Smm().Entry(Index);
      EXPECT_EQ(UINT32(EfiConventionalMemory), Entry.Type);
      auto It = std::find_if(Used.begin(), Used.end(), [&](auto &U) { return U.first == Index; });
      std::span<uint8_t> Region = Smm().Region(Index);
      if (It == Used.end()) {
        EXPECT_EQ(kPublishedAttribute, Entry.Attribute);
        EXPECT_TRUE(std::all_of(Region.begin(), Region.end(), [](uint8_t B) { return B == kFill; }));
        continue;
      }
      EXPECT_EQ(0u, Entry.Attribute);
      EXPECT_TRUE(std::all_of(Region.begin(), Region.begin() + It->second, [](uint8_t B) { return B == 0; }))
          << "the used bytes are wiped";
      // A claim may fill its region completely, as the 4096-byte string does, and then there is no
      // byte behind it to look at.
      if (It->second < Region.size()) {
        EXPECT_EQ(kFill, Region[It->second]) << "and no more";
      }
    }
  }

  // A message of MessageLength bytes behind the header, sent whole from entry Region.
  static void ExpectMessage(const host::SmmExchange &Sent, const EFI_GUID &Guid, UINTN MessageLength,
                            size_t Region) {
    EXPECT_EQ(Guid, Sent.HeaderGuid);
    EXPECT_EQ(MessageLength, Sent.MessageLength);
    // The size passed to the protocol covers header and message: 24 + 2 = 26 bytes for a jumper
    // query and 24 + 24 = 48 for a factory-data request. These are also the used bytes given for
    // entry 1 in the pool checks.
    EXPECT_EQ(SMM_COMMUNICATE_HEADER_SIZE + MessageLength, Sent.CommSize);
    EXPECT_EQ(Region, Sent.Region);
  }

  std::vector<FactorySeen> Factory;
};

TEST_F(SmmChannelTest, EveryExchangeLeavesThePoolFreeAndWiped) {
  Publish({1, 1, 2});
  host::InstallSmm(Machine());
  AnswerJumperQueries(Smm(), 1, 0);
  AnswerFactoryRequests();

  // Byte 0 holds the query and byte 1 receives the answer; the handler gives 1 for the support
  // query, so byte 1 changes from 0 to 1.
  UINT8 Jumper[2] = {PASSWORD_JUMPER_SUPPORT_QUERY, 0};
  SetupPages::SendPasswordJumperRequest(Jumper);
  EXPECT_EQ((Bytes{0, 1}), Bytes(Jumper, Jumper + 2));
  ASSERT_EQ(1u, Smm().Exchanges().size());
  ExpectMessage(Smm().Exchanges()[0], gPasswordJumperCommGuid, 2, 1); // entry 0 is never used
  ExpectPoolFree({{1, 26}});

  const std::u16string Text = u"FEATURE-BYTE 3X47";
  // The caller passes the address of its own string. The sender swaps in the address of a copy
  // inside the pool for the exchange and puts the caller's address back afterwards.
  FACTORY_DATA_REQUEST Request = {FACTORY_DATA_WRITE_FACTORY_CONFIG, {}, UINTN(Text.c_str()), 0};
  EXPECT_STATUS(kHandlerStatus, SetupPages::FactoryDataRequest(&Request));
  EXPECT_STATUS(kHandlerStatus, Request.Status);
  EXPECT_EQ(UINTN(Text.c_str()), Request.StringAddress) << "the caller's pointer is back";
  EXPECT_EQ(FACTORY_DATA_WRITE_FACTORY_CONFIG, Request.Function);
  ASSERT_EQ(2u, Smm().Exchanges().size());
  ExpectMessage(Smm().Exchanges()[1], gFactoryDataCommGuid, 24, 1); // first fit: entry 1 again
  ASSERT_EQ(1u, Factory.size());
  EXPECT_EQ(FACTORY_DATA_WRITE_FACTORY_CONFIG, Factory[0].Request.Function);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Factory[0].Request.Status) << "preset by the sender";
  EXPECT_EQ(Text, Factory[0].Text);
  // The message takes entry 1 and the string the next free one, so the message's region is claimed
  // before the string's.
  EXPECT_EQ(size_t(2), Factory[0].TextRegion) << "the string's copy in a region of its own";
  EXPECT_EQ(Smm().Entry(2).PhysicalStart, Factory[0].Request.StringAddress);
  // The text has 17 characters; with the terminator that makes 18 * 2 = 36 used bytes in entry 2.
  ExpectPoolFree({{1, 48}, {2, (Text.size() + 1) * 2}});
}

TEST_F(SmmChannelTest, TablesWithoutAPoolRefuseEveryRequest) {
  host::InstallSmm(Machine());
  AnswerJumperQueries(Smm(), 1, 1);
  AnswerFactoryRequests();
  const std::u16string Text = u"X";
  struct Case {
    const char *Name;
    std::optional<std::vector<SmmRegion>> Table;
  } Cases[] = {
      {"no table", std::nullopt},
      {"no entries", std::vector<SmmRegion>{}},
      {"entry 0 alone", std::vector<SmmRegion>{{4, EfiConventionalMemory, kPublishedAttribute}}},
  };
  // The case without a table has to run first: once a later case has published one, nothing here
  // takes it away again.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Table) {
      Smm().PublishRegions(*C.Table, kFill);
    }
    // 0x33 is neither 0 nor the handler's answer of 1, so finding it afterwards shows that nothing
    // wrote to the answer byte.
    UINT8 Jumper[2] = {PASSWORD_JUMPER_STATE_QUERY, 0x33};
    SetupPages::SendPasswordJumperRequest(Jumper);
    EXPECT_EQ((Bytes{1, 0x33}), Bytes(Jumper, Jumper + 2)) << "as the caller set it";
    // The odd status shows that the request gives up before it even presets the caller's record.
    FACTORY_DATA_REQUEST Request = {FACTORY_DATA_WRITE_BUILD_ID, {}, UINTN(Text.c_str()), 0x1234};
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, SetupPages::FactoryDataRequest(&Request));
    EXPECT_EQ(0x1234u, Request.Status) << "the record is unchanged";
    // Starts out non-null, so the null expected below proves that a failed claim clears the
    // caller's pointer.
    VOID *Buffer = &Request;
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, SetupPages::ClaimCommRegion(&Buffer, 1));
    EXPECT_EQ(nullptr, Buffer);
    // Without a published table there is nothing for ExpectPoolFree to read, and an empty one has
    // no entries to check.
    if (C.Table && !C.Table->empty()) {
      ExpectPoolFree({}); // entry 0 untouched
    }
  }
  EXPECT_TRUE(Smm().Exchanges().empty());
}

TEST_F(SmmChannelTest, OnePoolRegionCarriesTheMessageButNotItsString) {
  // Entry 0 is never handed out, so two entries make a pool of one region.
  Publish({1, 1});
  host::InstallSmm(Machine());
  AnswerJumperQueries(Smm(), 7, 0);
  AnswerFactoryRequests();
  UINT8 Jumper[2] = {PASSWORD_JUMPER_SUPPORT_QUERY, 0};
  SetupPages::SendPasswordJumperRequest(Jumper);
  EXPECT_EQ(7, Jumper[1]);

  const std::u16string Text = u"BUILD-1";
  FACTORY_DATA_REQUEST Request = {FACTORY_DATA_WRITE_BUILD_ID, {}, UINTN(Text.c_str()), 0};
  EXPECT_STATUS(kHandlerStatus, SetupPages::FactoryDataRequest(&Request));
  ASSERT_EQ(1u, Factory.size());
  // Failing to place the string does not stop the request: it goes out with address 0, and the
  // handler's status is still what the caller gets.
  EXPECT_EQ(0u, Factory[0].Request.StringAddress) << "the copy found no region: the handler decides";
  EXPECT_EQ(UINTN(Text.c_str()), Request.StringAddress);
  ExpectPoolFree({{1, 48}});
}

TEST_F(SmmChannelTest, AStringTooBigForAnyRegionGoesOutAsAddressZero) {
  Publish({1, 1, 1});
  host::InstallSmm(Machine());
  AnswerFactoryRequests();
  // 2047 characters and the terminator fill one page exactly; one more does not fit.
  for (size_t Length : {size_t(2047), size_t(2048)}) {
    SCOPED_TRACE(std::to_string(Length) + " characters");
    // Each length is checked against its own request only, so the record of the round before must
    // go.
    Factory.clear();
    const std::u16string Text(Length, u'F');
    FACTORY_DATA_REQUEST Request = {FACTORY_DATA_CHECK_FEATURE_BYTE, {}, UINTN(Text.c_str()), 0};
    EXPECT_STATUS(kHandlerStatus, SetupPages::FactoryDataRequest(&Request));
    ASSERT_EQ(1u, Factory.size());
    if (Length == 2047) {
      EXPECT_EQ(Text, Factory[0].Text);
      EXPECT_EQ(size_t(2), Factory[0].TextRegion);
      // (2047 + 1) * 2 = 4096 bytes, the whole of a one-page region, all of which must be wiped.
      // With 2048 characters it would take 4098 bytes, and no region here has them.
      ExpectPoolFree({{1, 48}, {2, 4096}});
    } else {
      EXPECT_EQ(0u, Factory[0].Request.StringAddress);
      EXPECT_EQ(std::nullopt, Factory[0].Text);
    }
  }
}

TEST_F(SmmChannelTest, WithoutAHandlerTheRequestReportsInvalidParameter) {
  Publish({1, 1, 1});
  host::InstallSmm(Machine());
  const std::u16string Text = u"FB";
  // The status starts as success, so the error expected below must come from the sender's preset,
  // which stays when no handler overwrites it.
  FACTORY_DATA_REQUEST Request = {FACTORY_DATA_CHECK_FEATURE_BYTE, {}, UINTN(Text.c_str()), EFI_SUCCESS};
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::FactoryDataRequest(&Request));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Request.Status);
  ASSERT_EQ(1u, Smm().Exchanges().size());
  EXPECT_FALSE(Smm().Exchanges()[0].Handled);
  // The string is copied and wiped even though nobody reads it: two characters and the terminator
  // take 6 bytes.
  ExpectPoolFree({{1, 48}, {2, 6}});
}

TEST_F(SmmChannelTest, WithoutTheProtocolNothingIsSent) {
  Publish({1, 1, 1});
  AnswerJumperQueries(Smm(), 1, 1); // registered, but the protocol is not installed
  UINT8 Jumper[2] = {PASSWORD_JUMPER_SUPPORT_QUERY, 0};
  SetupPages::SendPasswordJumperRequest(Jumper);
  EXPECT_EQ(0, Jumper[1]);
  const std::u16string Text = u"FB";
  FACTORY_DATA_REQUEST Request = {FACTORY_DATA_CHECK_FEATURE_BYTE, {}, UINTN(Text.c_str()), EFI_SUCCESS};
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::FactoryDataRequest(&Request));
  ExpectPoolFree({{1, 48}, {2, 6}});

  VOID *Buffer = nullptr;
  // Claims and sends by hand, because the two request functions do not show the status of the send
  // itself.
  ASSERT_STATUS(EFI_SUCCESS, SetupPages::ClaimCommRegion(&Buffer, 30));
  UINTN Size = 30;
  EXPECT_STATUS(EFI_NOT_FOUND, SetupPages::SendCommBuffer(Buffer, &Size));
  EXPECT_EQ(UINT32(EfiConventionalMemory), Smm().Entry(1).Type) << "freed by type all the same";
  // Sending has freed the region by type only; the release is still needed to clear its mark and
  // wipe its bytes.
  SetupPages::ReleaseCommRegions();
  EXPECT_TRUE(Smm().Exchanges().empty());
  // The protocol is still absent, yet the result is not EFI_NOT_FOUND: the missing size is noticed
  // before the protocol is looked for.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::SendCommBuffer(Buffer, nullptr));
}

// A communication protocol without Communicate counts as absent: nothing is
// sent through it, and it is not kept, so a sound one installed later is used.
TEST_F(SmmChannelTest, AProtocolWithoutCommunicateCountsAsAbsent) {
  Publish({1, 1, 1});
  AnswerFactoryRequests();
  // Static, so the installed pointer stays valid even if an assertion ends the test before the
  // uninstall.
  static EFI_SMM_COMMUNICATION_PROTOCOL Broken = {nullptr};
  const EFI_HANDLE Handle = Machine().InstallProtocol(gEfiSmmCommunicationProtocolGuid, &Broken);

  UINT8 Jumper[2] = {PASSWORD_JUMPER_SUPPORT_QUERY, 0};
  SetupPages::SendPasswordJumperRequest(Jumper);
  EXPECT_EQ(0, Jumper[1]);
  const std::u16string Text = u"FB";
  FACTORY_DATA_REQUEST Request = {FACTORY_DATA_CHECK_FEATURE_BYTE, {}, UINTN(Text.c_str()), EFI_SUCCESS};
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::FactoryDataRequest(&Request)) << "the preset status";
  VOID *Buffer = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, SetupPages::ClaimCommRegion(&Buffer, 30));
  UINTN Size = 30;
  EXPECT_STATUS(EFI_NOT_FOUND, SetupPages::SendCommBuffer(Buffer, &Size));
  SetupPages::ReleaseCommRegions();
  ExpectPoolFree({{1, 48}, {2, 6}});
  EXPECT_TRUE(Factory.empty());

  // The broken instance has to go first, so that the sound one installed next is the only one to
  // be found.
  ASSERT_STATUS(EFI_SUCCESS, BS->UninstallProtocolInterface(Handle, &gEfiSmmCommunicationProtocolGuid, &Broken));
  host::InstallSmm(Machine());
  // The same record can be sent again because the failed request put the caller's string address
  // back into it.
  EXPECT_STATUS(kHandlerStatus, SetupPages::FactoryDataRequest(&Request));
  EXPECT_EQ(1u, Factory.size());
}

TEST_F(SmmChannelTest, ClaimTakesTheFirstFreeRegionThatFitsAndMarksIt) {
  Smm().PublishRegions({{1, EfiConventionalMemory, kPublishedAttribute},
                        {1, EfiReservedMemoryType, 0}, // in use by someone else
                        {1, EfiConventionalMemory, kPublishedAttribute},
                        {3, EfiConventionalMemory, kPublishedAttribute}},
                       kFill);
  VOID *Small = nullptr;
  VOID *Large = nullptr;
  VOID *None = &Small;
  ASSERT_STATUS(EFI_SUCCESS, SetupPages::ClaimCommRegion(&Small, 100));
  // Entry 0 is outside the pool and entry 1 is not of the free type, so entry 2 is the first that
  // qualifies.
  EXPECT_EQ(Smm().Region(2).data(), Small);
  // The source string is a temporary that dies at the end of this statement, so the bytes must be
  // copied during the call. At 5000 bytes it also needs more than one 4096-byte page, which only
  // the three pages of entry 3 offer.
  ASSERT_STATUS(EFI_SUCCESS, SetupPages::ClaimCommRegionCopy(&Large, 5000, std::string(5000, 'L').data()));
  EXPECT_EQ(Smm().Region(3).data(), Large) << "entry 2 is in use now";
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, SetupPages::ClaimCommRegion(&None, 1));

  EXPECT_EQ(UINT32(EfiReservedMemoryType), Smm().Entry(2).Type);
  // The mark keeps the claimed size in the high half and 1 in the low half: 100 bytes give
  // 0x0000006400000001. The release reads the size from here to know how much to wipe.
  EXPECT_EQ((UINT64(100) << 32) | 1, Smm().Entry(2).Attribute);
  EXPECT_EQ((UINT64(5000) << 32) | 1, Smm().Entry(3).Attribute);
  EXPECT_EQ(0, Smm().Region(2)[99]) << "claimed bytes are zeroed";
  EXPECT_EQ(kFill, Smm().Region(2)[100]);
  EXPECT_EQ('L', Smm().Region(3)[4999]);
  EXPECT_EQ(kFill, Smm().Region(3)[5000]);

  SetupPages::ReleaseCommRegions();
  EXPECT_EQ(0u, Smm().Entry(2).Attribute);
  EXPECT_EQ(0, Smm().Region(3)[4999]) << "wiped";
  EXPECT_EQ(kFill, Smm().Region(3)[5000]);
  // Nothing was sent in this test, and only sending gives the types back, so the entry still
  // counts as in use.
  EXPECT_EQ(UINT32(EfiReservedMemoryType), Smm().Entry(2).Type) << "releasing leaves the types";

  // A claim of no bytes and a missing output pointer are refused as invalid, not reported as a
  // full pool, although no region is free by type at this point.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::ClaimCommRegion(&None, 0));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::ClaimCommRegion(nullptr, 8));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::ClaimCommRegionCopy(nullptr, 8, "12345678"));
}

TEST_F(SmmChannelTest, ReleaseNeverWipesPastARegion) {
  // A published attribute whose low half reads like a claim mark and whose
  // high half is EFI_MEMORY_RUNTIME: taken as 2 GiB "used".
  Smm().PublishRegions({{1}, {1, EfiConventionalMemory, EFI_MEMORY_RUNTIME | EFI_MEMORY_UC}}, kFill);
  SetupPages::ReleaseCommRegions();
  std::span<uint8_t> Region = Smm().Region(1);
  // The wipe has to stop at the region's single page of 4096 bytes, whatever size the attribute
  // claims; the whole page is zeroed and the attribute cleared as for a real claim.
  EXPECT_TRUE(std::all_of(Region.begin(), Region.end(), [](uint8_t B) { return B == 0; }));
  EXPECT_EQ(0u, Smm().Entry(1).Attribute);
}

} // namespace
} // namespace setuptest
