// Configuration routing of the machine: requests reach the config access of
// the driver whose device path the PATH names, requests of a header alone are
// completed from the forms, EFI-variable varstores are served from the
// variable, and the conversions stay inside their buffers.
#include "HiiTestSupport.h"

#include <cstring>

namespace hiitest {
namespace {

// The driver tests install a TestDriver on a device path, add its forms where the routing needs
// them, and send configuration strings through Extract or Route. They then compare the answer with
// what the driver stored and with the requests it logged, which shows whether it was called at
// all. Extract and Route turn the returned progress pointer into an index, so a failure can be
// tied to one request in a longer string. The conversion tests need no driver and call
// BlockToConfig and ConfigToBlock directly. In all of these strings a VALUE is written with its
// highest byte first, while blocks and variables hold the lowest byte first.
constexpr UINT32 kNvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

class HiiRoutingTest : public HiiTest {
protected:
  // A form package for a buffer varstore "Data" (id 1) of Size bytes with a
  // checkbox at 0, a two-byte numeric at 2 and a string of three characters
  // at 4, and a varstore "Other" (id 2) without questions.
  static Bytes DriverForms(const EFI_GUID &Store, UINT16 Size = 16) {
    // The questions cover byte 0, bytes 2 to 3, and bytes 4 to 9, as three UCS-2 characters take 6
    // bytes. Byte 1 belongs to no question and must not turn up in a completed request. Callers
    // that pass a Size of 4 name their blocks themselves.
    return Ifr()
        .FormSet(kFormSetGuid, 1, 1, kPlatformSetupClass)
        .VarStore(1, Store, "Data", Size)
        .VarStore(2, Store, "Other", 4)
        .Form(1, 1)
        .Checkbox(0x10, 1, 0, 0)
        .Numeric(0x11, 1, 2, 0, 2, 0, 0xFFFF)
        .String(0x12, 1, 4, 0, 0, 3)
        .End()
        .End()
        .Package();
  }

  std::u16string Header(const TestDriver &Driver, std::u16string_view Name = u"Data") {
    return host::HiiConfigHdr(Driver.StoreGuid, Name, Driver.Path.Bytes());
  }

  // ExtractConfig; Results freed. Progress as an index (-1 for NULL, -2 outside).
  struct Answer {
    EFI_STATUS Status;
    std::u16string Results;
    ptrdiff_t Progress;
  };
  // Progress points into the caller's string, so the call and Where must both use the same Request
  // object. A copy would make the distance meaningless.
  Answer Extract(const std::u16string &Request) {
    EFI_STRING Progress = nullptr;
    EFI_STRING Results = nullptr;
    Answer A{};
    A.Status = Routing()->ExtractConfig(Routing(), Request.c_str(), &Progress, &Results);
    // A null result and an empty one both become an empty string here. TakePoolString takes over a
    // result that is not null.
    A.Results = Results == nullptr ? u"" : TakePoolString(Results);
    A.Progress = Where(Request, Progress);
    return A;
  }
  Answer Route(const std::u16string &Configuration) {
    EFI_STRING Progress = nullptr;
    Answer A{};
    A.Status = Routing()->RouteConfig(Routing(), Configuration.c_str(), &Progress);
    A.Progress = Where(Configuration, Progress);
    return A;
  }
  static ptrdiff_t Where(const std::u16string &Input, const CHAR16 *Progress) {
    if (Progress == nullptr) {
      return -1;
    }
    const ptrdiff_t At = Progress - Input.c_str();
    // An index equal to the size is valid: it is the terminating null, which is where progress
    // stands when the whole string was handled.
    return At >= 0 && size_t(At) <= Input.size() ? At : -2;
  }
};

TEST_F(HiiRoutingTest, RequestsGoToTheDriverOfTheirPath) {
  TestDriver One(kStoreGuid, u"Data", Bytes{0x01, 0x02, 0x03, 0x04});
  TestDriver Two(kStoreGuid, u"Data", Bytes{0xA1, 0xA2, 0xA3, 0xA4});
  One.Install(Machine(), kPathGuid);
  Two.Install(Machine(), kOtherPathGuid);
  // Both drivers share the store GUID, the store name and the list GUID. Only the device path can
  // tell them apart.
  Add(PackageList(kListGuid, {DriverForms(kStoreGuid, 4)}), One.Handle);
  Add(PackageList(kListGuid, {DriverForms(kStoreGuid, 4)}), Two.Handle);

  const std::u16string ToTwo = Header(Two) + u"&OFFSET=1&WIDTH=2";
  Answer A = Extract(ToTwo);
  ASSERT_STATUS(EFI_SUCCESS, A.Status);
  // Offset 1 with width 2 covers the bytes A2 A3, which are written as a3a2.
  EXPECT_EQ(ToTwo + u"&VALUE=a3a2", A.Results);
  EXPECT_EQ(ptrdiff_t(ToTwo.size()), A.Progress);
  EXPECT_TRUE(One.Extracts.empty());
  EXPECT_EQ(std::vector<std::u16string>{ToTwo}, Two.Extracts);

  A = Route(Header(One) + u"&OFFSET=0&WIDTH=1&VALUE=ee");
  ASSERT_STATUS(EFI_SUCCESS, A.Status);
  EXPECT_EQ((Bytes{0xEE, 0x02, 0x03, 0x04}), One.Config);
  EXPECT_EQ((Bytes{0xA1, 0xA2, 0xA3, 0xA4}), Two.Config);

  // Several requests: one call each, answers joined with '&'.
  const std::u16string Both = Header(One) + u"&OFFSET=3&WIDTH=1&" + Header(Two) + u"&OFFSET=0&WIDTH=1";
  A = Extract(Both);
  ASSERT_STATUS(EFI_SUCCESS, A.Status);
  EXPECT_EQ(Header(One) + u"&OFFSET=3&WIDTH=1&VALUE=04&" + Header(Two) + u"&OFFSET=0&WIDTH=1&VALUE=a1",
            A.Results);
  // The log covers the whole test: the first extract, the route, and then one call for each half
  // of the joined request. The last two are therefore at indexes 2 and 3.
  ASSERT_EQ(4u, Hii().AccessCalls().size());
  EXPECT_EQ(One.Handle, Hii().AccessCalls()[2].DriverHandle);
  EXPECT_EQ(Two.Handle, Hii().AccessCalls()[3].DriverHandle);
}

TEST_F(HiiRoutingTest, AHeaderAloneIsCompletedWithTheVarstoresQuestions) {
  TestDriver Driver(kStoreGuid, u"Data", Bytes(16, 0x11));
  Driver.Install(Machine(), kPathGuid);
  Add(PackageList(kListGuid, {DriverForms(kStoreGuid)}), Driver.Handle);

  // One block is expected for each question, with four-digit numbers: the checkbox with width 1,
  // the numeric with 2, and the string with 3 characters of 2 bytes, which makes 6.
  const std::u16string Blocks = u"&OFFSET=0000&WIDTH=0001&OFFSET=0002&WIDTH=0002&OFFSET=0004&WIDTH=0006";
  Answer A = Extract(Header(Driver));
  ASSERT_STATUS(EFI_SUCCESS, A.Status);
  ASSERT_EQ(1u, Driver.Extracts.size());
  // The driver itself receives the completed request, not the bare header.
  EXPECT_EQ(Header(Driver) + Blocks, Driver.Extracts[0]);
  EXPECT_EQ(Header(Driver) + u"&OFFSET=0000&WIDTH=0001&VALUE=11&OFFSET=0002&WIDTH=0002&VALUE=1111"
                             u"&OFFSET=0004&WIDTH=0006&VALUE=111111111111",
            A.Results);

  // A varstore without questions is answered with its header, without the driver.
  A = Extract(Header(Driver, u"Other"));
  ASSERT_STATUS(EFI_SUCCESS, A.Status);
  EXPECT_EQ(Header(Driver, u"Other"), A.Results);
  EXPECT_EQ(1u, Driver.Extracts.size());
}

TEST_F(HiiRoutingTest, FailuresPointAtTheFailingRequest) {
  TestDriver Driver(kStoreGuid, u"Data", Bytes(4));
  Driver.Install(Machine(), kPathGuid);
  Add(PackageList(kListGuid, {DriverForms(kStoreGuid, 4)}), Driver.Handle);
  const std::u16string Good = Header(Driver) + u"&OFFSET=0&WIDTH=1";
  // This path is well formed, but no driver is installed on it.
  const std::u16string Nowhere =
      host::HiiConfigHdr(kStoreGuid, u"Data", host::DevicePath().Vendor(kFormSetGuid).Bytes()) +
      u"&OFFSET=0&WIDTH=1";

  // Good.size() is the index of the joining '&', so adding 1 gives the 'G' of the second request's
  // GUID=. In the last row the driver has 4 bytes, so offset 4 is the first one outside.
  struct Case {
    const char *Name;
    std::u16string Input;
    EFI_STATUS Status;
    ptrdiff_t Progress;
  } Cases[] = {
      {"PATH of no driver, second request", Good + u"&" + Nowhere, EFI_NOT_FOUND, ptrdiff_t(Good.size() + 1)},
      {"no GUID= at the start", u"NAME=0044&PATH=7fff0400", EFI_INVALID_PARAMETER, 0},
      {"driver's header check fails",
       host::HiiConfigHdr(kStoreGuid, u"Else", Driver.Path.Bytes()) + u"&OFFSET=0&WIDTH=1", EFI_NOT_FOUND, 0},
      {"driver's block out of range, second request", Good + u"&" + Header(Driver) + u"&OFFSET=4&WIDTH=1",
       EFI_DEVICE_ERROR, ptrdiff_t(Good.size() + 1)},
  };
  for (const Case &C : Cases) {
    Answer A = Extract(C.Input);
    EXPECT_STATUS(C.Status, A.Status) << C.Name;
    // When the second request fails, the answer to the first is dropped as well: there are no
    // partial results.
    EXPECT_EQ(u"", A.Results) << C.Name;
    EXPECT_EQ(C.Progress, A.Progress) << C.Name;
  }

  // The pointer starts as a value that is not null, so the check shows that the call itself
  // cleared it. It is set again below, as the first call has already made it null.
  EFI_STRING Progress = reinterpret_cast<EFI_STRING>(1);
  EFI_STRING Results = nullptr;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Routing()->ExtractConfig(Routing(), nullptr, &Progress, &Results));
  EXPECT_EQ(nullptr, Progress);
  Progress = reinterpret_cast<EFI_STRING>(1);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Routing()->RouteConfig(Routing(), nullptr, &Progress));
  EXPECT_EQ(nullptr, Progress);
}

TEST_F(HiiRoutingTest, EfiVariableVarstoresAreServedFromTheVariable) {
  // The driver's own store is four zero bytes. Values from it would differ from the variable's, so
  // a request that went to the driver would show in the answer.
  TestDriver Driver(kStoreGuid, u"Setup", Bytes(4));
  Driver.Install(Machine(), kPathGuid);
  const Bytes Forms = Ifr()
                          .FormSet(kFormSetGuid, 1, 1, kPlatformSetupClass)
                          .VarStoreEfi(1, kStoreGuid, kNvBs, "Setup", 4)
                          .Form(1, 1)
                          .Checkbox(0x10, 1, 0, 0)
                          .Numeric(0x11, 1, 1, 0, 2, 0, 0xFFFF)
                          .End()
                          .End()
                          .Package();
  Add(PackageList(kListGuid, {Forms}), Driver.Handle);
  const std::u16string Hdr = Header(Driver, u"Setup");

  Answer A = Extract(Hdr);
  // The header can be completed from the forms, but with no variable there is nothing to read, and
  // the driver is not asked instead.
  EXPECT_STATUS(EFI_NOT_FOUND, A.Status) << "no variable yet";

  Machine().Variables().Put(u"Setup", kStoreGuid, kNvBs, {0x01, 0x34, 0x12, 0x77});
  A = Extract(Hdr);
  ASSERT_STATUS(EFI_SUCCESS, A.Status);
  // Bytes 34 12 at offset 1 form the little-endian number 0x1234, written as 1234. Byte 3 belongs
  // to no question and is left out.
  EXPECT_EQ(Hdr + u"&OFFSET=0000&WIDTH=0001&VALUE=01&OFFSET=0001&WIDTH=0002&VALUE=1234", A.Results);

  A = Route(Hdr + u"&OFFSET=1&WIDTH=2&VALUE=beef");
  ASSERT_STATUS(EFI_SUCCESS, A.Status);
  std::optional<host::Variable> Written = Machine().Variables().Find(u"Setup", kStoreGuid);
  ASSERT_TRUE(Written);
  // Value beef is stored as EF BE at offsets 1 and 2. Bytes 0 and 3 keep their contents, so a
  // route must merge its blocks into the existing variable rather than replace it.
  EXPECT_EQ((Bytes{0x01, 0xEF, 0xBE, 0x77}), Written->Data);
  EXPECT_EQ(kNvBs, Written->Attributes);
  // Both logs must be empty after all three calls, including the one that failed for want of a
  // variable.
  EXPECT_TRUE(Driver.Extracts.empty());
  EXPECT_TRUE(Driver.Routes.empty());
}

TEST_F(HiiRoutingTest, ExportConfigAsksEveryDriverForEverything) {
  TestDriver One(kStoreGuid, u"Data", Bytes{0x01, 0x02});
  TestDriver Two(kFormSetGuid, u"Two", Bytes{0xAB});
  One.Install(Machine(), kPathGuid);
  Two.Install(Machine(), kOtherPathGuid);
  EFI_STRING Results = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Routing()->ExportConfig(Routing(), &Results));
  // No forms were added, so the export reaches the drivers without any package list. The answers
  // are joined with '&', and the bytes 01 02 read as 0201.
  EXPECT_EQ(Header(One) + u"&OFFSET=0&WIDTH=2&VALUE=0201&" + Header(Two, u"Two") +
                u"&OFFSET=0&WIDTH=1&VALUE=ab",
            TakePoolString(Results));
  EXPECT_EQ(std::vector<std::u16string>{u"(null)"}, One.Extracts);
  EXPECT_EQ(std::vector<std::u16string>{u"(null)"}, Two.Extracts);
  // The log shows a null request as the text "(null)". This flag confirms that the pointer really
  // was null.
  EXPECT_TRUE(Hii().AccessCalls()[0].NullRequest);
}

// --- The conversions ---------------------------------------------------------------------

TEST_F(HiiRoutingTest, BlockToConfigAndBackRoundTripEveryWidth) {
  const std::u16string Hdr =
      host::HiiConfigHdr(kStoreGuid, u"Data", host::DevicePath().Vendor(kPathGuid).Bytes());
  Bytes Block(24);
  for (size_t Index = 0; Index < Block.size(); Index++) {
    // Neighbouring bytes differ by 7 and all 24 values are distinct, so a wrong offset or byte
    // order cannot go unseen. The last value wraps: 0x9E - 161 is -3, stored as 0xFD.
    Block[Index] = uint8_t(0x9E - 7 * Index);
  }
  // Widths go up to 9 so that odd sizes and a value too long for a 64-bit integer are covered.
  for (UINT32 Width = 1; Width <= 9; Width++) {
    // The last offset makes the range end on the block's final byte: width 9 starts at 15 and ends
    // at 23.
    for (UINT32 Offset : {0u, 3u, 24u - Width}) {
      char Element[48];
      // Offsets are printed in upper case, so offset 15 becomes F and the parser meets an
      // upper-case digit.
      std::snprintf(Element, sizeof Element, "&OFFSET=%X&WIDTH=%x", Offset, Width);
      const std::u16string Request = Hdr + host::Utf16(Element);
      EFI_STRING Config = nullptr;
      EFI_STRING Progress = nullptr;
      ASSERT_STATUS(EFI_SUCCESS, Routing()->BlockToConfig(Routing(), Request.c_str(), Block.data(),
                                                          Block.size(), &Config, &Progress))
          << host::Utf8(Request);
      const std::u16string Text = TakePoolString(Config);
      const std::optional<host::HiiConfig> Parsed = host::HiiParseConfig(Text);
      ASSERT_TRUE(Parsed) << host::Utf8(Text);
      ASSERT_EQ(1u, Parsed->Blocks.size());
      EXPECT_EQ(Bytes(Block.begin() + Offset, Block.begin() + Offset + Width), *Parsed->Blocks[0].Value);

      Bytes Back(24, 0);
      // Size goes in as the buffer's length and comes back as the last index written, not a count:
      // offset 3 with width 2 gives 4.
      UINTN Size = Back.size();
      ASSERT_STATUS(EFI_SUCCESS,
                    Routing()->ConfigToBlock(Routing(), Text.c_str(), Back.data(), &Size, &Progress));
      EXPECT_EQ(Offset + Width - 1, Size) << "the largest index written";
      EXPECT_TRUE(std::equal(Back.begin() + Offset, Back.begin() + Offset + Width, Block.begin() + Offset));
    }
  }
}

TEST_F(HiiRoutingTest, ConversionsStayInsideTheirBuffers) {
  // The conversions work on the text and the block alone, so this header need not name an
  // installed driver.
  const std::u16string Hdr = u"GUID=00112233445566778899aabbccddeeff&NAME=0044&PATH=7fff0400";
  Bytes Block(8, 0x5A);
  // Modulo 2^64, ffffffffffffffff + 2 is 1 and 4 + fffffffffffffffe is 2. Both sums look as if
  // they fit in 8 bytes, so a check on offset plus width alone would let them through.
  struct Case {
    const char *Name;
    std::u16string Blocks;
  } Cases[] = {
      {"offset wrapping with the width", u"&OFFSET=ffffffffffffffff&WIDTH=2"},
      {"width wrapping with the offset", u"&OFFSET=4&WIDTH=fffffffffffffffe"},
      {"offset beyond the block", u"&OFFSET=9&WIDTH=1"},
  };
  for (const Case &C : Cases) {
    const std::u16string Request = Hdr + C.Blocks;
    EFI_STRING Config = nullptr;
    EFI_STRING Progress = nullptr;
    EXPECT_STATUS(EFI_DEVICE_ERROR, Routing()->BlockToConfig(Routing(), Request.c_str(), Block.data(),
                                                             Block.size(), &Config, &Progress))
        << C.Name;
    EXPECT_EQ(nullptr, Config) << C.Name;

    const std::u16string Response = Request + u"&VALUE=1122";
    // Size is set anew for each case, because the call may change it.
    UINTN Size = Block.size();
    EXPECT_STATUS(EFI_BUFFER_TOO_SMALL,
                  Routing()->ConfigToBlock(Routing(), Response.c_str(), Block.data(), &Size, &Progress))
        << C.Name;
    // The block was the target of ConfigToBlock. Its fill pattern must survive in full, and the
    // next case relies on it too.
    EXPECT_EQ(Bytes(8, 0x5A), Block) << C.Name;
  }
}

} // namespace
} // namespace hiitest
