// The System Options and Port Options pages of the Advanced formset as
// compiled: their contents and labels, the serial port resource variants
// (checked against an independent rule for every combination the ports can
// be in), the expansion slot and drive port variants, the conditions the
// platform bytes drive, their hidden state and their strings.
#include "SetupForms.h"

#include <algorithm>
#include <functional>
#include <set>

namespace {

using namespace setupforms;
using hii::StatementKind;

constexpr EFI_FORM_ID SystemOptions = 0x0005, PortOptions = 0x0007;

constexpr EFI_VARSTORE_ID PlatformSupport = 0x000A;
constexpr EFI_VARSTORE_ID SetupMiscMemFlags = 0x000E;
constexpr EFI_VARSTORE_ID ZyUsbTypeCCount = 0x002C;
constexpr EFI_VARSTORE_ID ExpansionSlotConfig = 0x8401;
constexpr EFI_VARSTORE_ID ExpansionSlotInfo = 0x8402;
constexpr EFI_VARSTORE_ID LockLegacyResources = 0x8411;
constexpr EFI_VARSTORE_ID InternalUsbImplement = 0x8413;
constexpr EFI_VARSTORE_ID ExUsbPortConfig = 0x8505;
constexpr EFI_VARSTORE_ID ExUsbPortImplementation = 0x8506;
constexpr EFI_VARSTORE_ID ZyStorageEnable = 0x86F1;
constexpr EFI_VARSTORE_ID PlatformPortOptions = 0x8F00;

// The hidden state questions of these two pages.
constexpr EFI_QUESTION_ID FirstHidden = 0x0370, LastHidden = 0x0388;

const hii::FormSet &Advanced() { return Get(Formset::Advanced); }

const std::vector<const hii::Statement *> &OwnHiddenState() {
  static const std::vector<const hii::Statement *> Result = HiddenStateOf(Advanced(), FirstHidden, LastHidden);
  return Result;
}

// The hidden question of these pages that mirrors a byte.
EFI_QUESTION_ID Hidden(EFI_VARSTORE_ID Store, UINT16 Offset) { return MirrorOf(OwnHiddenState(), Store, Offset); }

// The statements of a page, the questions of a page bound to a byte.
std::vector<const hii::Statement *> Page(EFI_FORM_ID Form) { return StatementsOf(Advanced(), Form); }

std::vector<const hii::Statement *> BoundTo(EFI_FORM_ID Form, EFI_VARSTORE_ID Store, UINT16 Offset) {
  std::vector<const hii::Statement *> Result;
  for (const hii::Statement *S : Page(Form)) {
    if (S->IsQuestion && S->VarStoreId == Store && S->VarOffset == Offset) {
      Result.push_back(S);
    }
  }
  return Result;
}

// Sets every question of a family (all variants of one prompt) to Value:
// they share a byte, so the browser sees the same value in each.
void Set(Values &Given, const std::vector<const hii::Statement *> &Family, UINT64 Value) {
  for (const hii::Statement *S : Family) {
    Given[S->QuestionId] = Value;
  }
}

std::vector<const hii::Statement *> VisibleOf(const std::vector<const hii::Statement *> &Family,
                                              const Values &Given) {
  std::vector<const hii::Statement *> Result;
  for (const hii::Statement *S : Family) {
    if (Visible(Advanced(), *S, Given)) {
      Result.push_back(S);
    }
  }
  return Result;
}

std::set<UINT64> OptionValues(const hii::Statement &S) {
  std::set<UINT64> Result;
  for (const hii::Option &O : S.Options) {
    Result.insert(O.Value.Number);
  }
  return Result;
}

// A system with every legacy port, write access and per-port USB control.
const Values &Platform() {
  static const Values Given = [] {
    Values Flags;
    Flags[Hidden(SetupMiscMemFlags, 0)] = 1;
    for (UINT16 Byte = 18; Byte <= 23; Byte++) {
      Flags[Hidden(PlatformSupport, Byte)] = 1;
    }
    Flags[Hidden(InternalUsbImplement, 0)] = 1;
    Flags[Hidden(ExUsbPortImplementation, 0)] = 1;
    Flags[Hidden(ZyUsbTypeCCount, 0)] = 2;
    return Flags;
  }();
  return Given;
}

Values With(Values Given, const Values &Changes) {
  for (const auto &[Id, Value] : Changes) {
    Given[Id] = Value;
  }
  return Given;
}

// ---------------------------------------------------------------------------
// Contents
// ---------------------------------------------------------------------------

TEST(AdvancedPorts, ContentsOfBothPages) {
  //                   texts subt. checkb. one-ofs actions refs numerics labels
  EXPECT_EQ((Contents{1, 0, 109, 3, 0, 0, 0, 0}), ContentsOf(Advanced(), SystemOptions));
  // Six label pairs, then 0x86F0 with its end label.
  EXPECT_EQ((Contents{1, 0, 30, 609, 0, 0, 1, 14}), ContentsOf(Advanced(), PortOptions));
}

TEST(AdvancedPorts, PortOptionsLabelsFollowTheirPorts) {
  // Each pair closes the items of one legacy port (serial A-D, parallel
  // A-B); 0x86F0 closes the page. Labels stand outside every condition, so
  // that an update replacing what lies between them keeps the scopes whole.
  const UINT16 Expected[] = {0x9519, 0x951F, 0x951A, 0x9520, 0x951B, 0x9521, 0x951C,
                             0x9522, 0x951D, 0x9523, 0x951E, 0x9524, 0x86F0, 0xFFFF};
  // The bytes of the port each pair follows: LockLegacyResources 2p and 2p + 1
  // for serial port p, LegacyPortOptions 4 and 5 for the parallel ports.
  const std::pair<EFI_VARSTORE_ID, std::set<UINT16>> PortBytes[] = {
      {LockLegacyResources, {0, 1}}, {LockLegacyResources, {2, 3}}, {LockLegacyResources, {4, 5}},
      {LockLegacyResources, {6, 7}}, {0x0001, {4}},                  {0x0001, {5}},
  };
  std::vector<UINT16> Found;
  std::vector<const hii::Statement *> Since;
  for (const hii::Statement *S : Page(PortOptions)) {
    if (S->Kind != StatementKind::Label) {
      Since.push_back(S);
      continue;
    }
    EXPECT_TRUE(S->Conditions.empty()) << "label " << std::hex << S->LabelNumber;
    const size_t Pair = Found.size() / 2;
    if (Found.size() % 2 == 1) {
      EXPECT_TRUE(Since.empty()) << "between the labels of a pair, before " << std::hex << S->LabelNumber;
    }
    if (Found.size() % 2 == 0 && Pair < std::size(PortBytes)) {
      ASSERT_FALSE(Since.empty()) << "label " << std::hex << S->LabelNumber;
      for (const hii::Statement *Item : Since) {
        EXPECT_EQ(PortBytes[Pair].first, Item->VarStoreId) << "before label " << std::hex << S->LabelNumber;
        EXPECT_TRUE(PortBytes[Pair].second.count(Item->VarOffset)) << "before label " << std::hex << S->LabelNumber;
      }
    }
    Since.clear();
    Found.push_back(S->LabelNumber);
  }
  EXPECT_EQ(std::vector<UINT16>(std::begin(Expected), std::end(Expected)), Found);
  EXPECT_EQ(StatementKind::Label, Page(PortOptions).back()->Kind);
}

// ---------------------------------------------------------------------------
// Serial port resources
// ---------------------------------------------------------------------------

// Address values: 0 Disable, 1-4 the standard bases, 5-6 the alternates
// (only for the single enabled port). Interrupt values: 0 Auto, IRQ numbers.
const std::set<UINT64> StandardBases = {1, 2, 3, 4}, AlternateBases = {5, 6};
const std::set<UINT64> Irqs = {3, 4, 10, 11};

// What port P may choose while the others hold Held (an independent
// statement of the rule the variants implement).
std::set<UINT64> AllowedAddresses(const std::vector<UINT64> &Held, int P) {
  std::set<UINT64> Allowed = {0};
  bool OthersOff = true;
  for (int Other = 0; Other < 4; Other++) {
    if (Other != P && Held[Other] != 0) {
      OthersOff = false;
      if (AlternateBases.count(Held[Other])) {
        return Allowed;
      }
    }
  }
  for (UINT64 Base : StandardBases) {
    bool Taken = false;
    for (int Other = 0; Other < 4; Other++) {
      Taken |= Other != P && Held[Other] == Base;
    }
    if (!Taken) {
      Allowed.insert(Base);
    }
  }
  if (OthersOff) {
    Allowed.insert(AlternateBases.begin(), AlternateBases.end());
  }
  return Allowed;
}

std::set<UINT64> AllowedIrqs(const std::vector<UINT64> &Held, int P) {
  std::set<UINT64> Allowed = {0};
  for (UINT64 Irq : Irqs) {
    bool Taken = false;
    for (int Other = 0; Other < 4; Other++) {
      Taken |= Other != P && Held[Other] == Irq;
    }
    if (!Taken) {
      Allowed.insert(Irq);
    }
  }
  return Allowed;
}

// Every assignment of the four ports that the rule allows (each port's
// value is one it was offered given the other three).
std::vector<std::vector<UINT64>> Consistent(const std::vector<UINT64> &Values,
                                            std::function<std::set<UINT64>(const std::vector<UINT64> &, int)> Allowed) {
  std::vector<std::vector<UINT64>> Result;
  std::vector<UINT64> Held(4);
  for (UINT64 A : Values)
    for (UINT64 B : Values)
      for (UINT64 C : Values)
        for (UINT64 D : Values) {
          Held = {A, B, C, D};
          bool Ok = true;
          for (int P = 0; P < 4; P++) {
            Ok &= Allowed(Held, P).count(Held[P]) != 0;
          }
          if (Ok) {
            Result.push_back(Held);
          }
        }
  return Result;
}

struct ResourceKind {
  const char *Name;
  UINT16 Offset;  // byte of port A; port p is at Offset + 2p
  size_t Variants; // per port
  std::u16string Prompt; // followed by the port letter
  std::vector<UINT64> Values;
  std::function<std::set<UINT64>(const std::vector<UINT64> &, int)> Allowed;
};

const std::vector<ResourceKind> &Resources() {
  static const std::vector<ResourceKind> Kinds = {
      {"I/O address", 0, 79, u"I/O Address ", {0, 1, 2, 3, 4, 5, 6}, AllowedAddresses},
      {"interrupt", 1, 73, u"Interrupt ", {0, 3, 4, 10, 11}, AllowedIrqs},
  };
  return Kinds;
}

TEST(AdvancedPorts, EachResourcePromptIsAFamilyOfVariantsOnOneByte) {
  for (const ResourceKind &Kind : Resources()) {
    for (int P = 0; P < 4; P++) {
      SCOPED_TRACE(testing::Message() << Kind.Name << " of port " << char('A' + P));
      const std::vector<const hii::Statement *> Family =
          BoundTo(PortOptions, LockLegacyResources, static_cast<UINT16>(Kind.Offset + 2 * P));
      EXPECT_EQ(Kind.Variants, Family.size());
      std::set<EFI_QUESTION_ID> Ids;
      for (const hii::Statement *S : Family) {
        Ids.insert(S->QuestionId);
        EXPECT_EQ(StatementKind::OneOf, S->Kind);
        EXPECT_EQ(1u, S->Width);
        EXPECT_EQ(0, S->QuestionFlags);
        EXPECT_TRUE(S->Defaults.empty());
        EXPECT_EQ(Utf8(Kind.Prompt + char16_t(u'A' + P)), Utf8(EnglishText(S->Prompt)));
        EXPECT_EQ(Family.front()->Help, S->Help);
        ASSERT_FALSE(S->Options.empty());
        EXPECT_EQ(0u, S->Options.front().Value.Number); // Disable / Auto is always offered
      }
      EXPECT_EQ(Family.size(), Ids.size());
    }
  }
  // Nothing else on the page stores into LockLegacyResources.
  size_t Total = 0;
  for (const hii::Statement *S : Page(PortOptions)) {
    Total += S->VarStoreId == LockLegacyResources;
  }
  EXPECT_EQ(4u * 79 + 4u * 73, Total);
}

TEST(AdvancedPorts, ExactlyTheVariantOfTheOtherPortsValuesShowsAndLeavesOutWhatTheyHold) {
  // Every combination the ports can be in: for each port exactly one
  // variant of each prompt shows, and it offers what the rule allows.
  for (const ResourceKind &Kind : Resources()) {
    std::vector<std::vector<const hii::Statement *>> Families;
    for (int P = 0; P < 4; P++) {
      Families.push_back(BoundTo(PortOptions, LockLegacyResources, static_cast<UINT16>(Kind.Offset + 2 * P)));
    }
    const std::vector<std::vector<UINT64>> Combinations = Consistent(Kind.Values, Kind.Allowed);
    // Addresses: 1 + 16 + 72 + 96 + 24 with standard bases, 8 with an
    // alternate; interrupts: 1 + 16 + 72 + 96 + 24.
    EXPECT_EQ(Kind.Offset == 0 ? 217u : 209u, Combinations.size()) << Kind.Name;
    for (const std::vector<UINT64> &Held : Combinations) {
      Values Given = Platform();
      for (int P = 0; P < 4; P++) {
        Set(Given, Families[P], Held[P]);
      }
      for (int P = 0; P < 4; P++) {
        SCOPED_TRACE(testing::Message() << Kind.Name << " of port " << char('A' + P) << " with the ports at "
                                        << Held[0] << ", " << Held[1] << ", " << Held[2] << ", " << Held[3]);
        const std::vector<const hii::Statement *> Shown = VisibleOf(Families[P], Given);
        ASSERT_EQ(1u, Shown.size());
        EXPECT_EQ(Kind.Allowed(Held, P), OptionValues(*Shown[0]));
      }
    }
  }
}

TEST(AdvancedPorts, AFewCombinationsSpelledOut) {
  // Port A's address with B on 3F8h, C off, D on 2E8h: Disable, 2F8h, 3E8h.
  // With B on 338h: only Disable. Port A's interrupt with B on IRQ 4 and D
  // on IRQ 11: Auto, IRQ 3, IRQ 10.
  struct Row {
    UINT16 Offset;
    std::vector<UINT64> Others; // ports B, C, D
    std::vector<std::u16string> Options;
  };
  const Row Rows[] = {
      {0, {1, 0, 4}, {u"Disable", u"2F8h", u"3E8h"}},
      {0, {5, 0, 0}, {u"Disable"}},
      {0, {0, 0, 0}, {u"Disable", u"3F8h", u"2F8h", u"3E8h", u"2E8h", u"338h", u"238h"}},
      {0, {2, 3, 1}, {u"Disable", u"2E8h"}},
      {1, {4, 0, 11}, {u"Auto", u"IRQ 3", u"IRQ 10"}},
      {1, {0, 0, 0}, {u"Auto", u"IRQ 3", u"IRQ 4", u"IRQ 10", u"IRQ 11"}},
  };
  for (const Row &R : Rows) {
    Values Given = Platform();
    for (int P = 1; P < 4; P++) {
      Set(Given, BoundTo(PortOptions, LockLegacyResources, static_cast<UINT16>(R.Offset + 2 * P)), R.Others[P - 1]);
    }
    const std::vector<const hii::Statement *> Shown = VisibleOf(BoundTo(PortOptions, LockLegacyResources, R.Offset), Given);
    ASSERT_EQ(1u, Shown.size());
    std::vector<std::u16string> Texts;
    for (const hii::Option &O : Shown[0]->Options) {
      Texts.push_back(EnglishText(O.Text));
    }
    EXPECT_TRUE(R.Options == Texts) << "byte " << R.Offset << " with " << R.Others[0] << ", " << R.Others[1] << ", "
                                    << R.Others[2];
  }
}

TEST(AdvancedPorts, LegacyPortsNeedThePlatformAndWriteAccess) {
  // Serial port p: PlatformSupport byte 18 + p; parallel ports: 22, 23.
  struct Row {
    UINT16 Present;
    EFI_VARSTORE_ID Store;
    std::vector<UINT16> Offsets;
  };
  const Row Rows[] = {
      {18, LockLegacyResources, {0, 1}}, {19, LockLegacyResources, {2, 3}}, {20, LockLegacyResources, {4, 5}},
      {21, LockLegacyResources, {6, 7}}, {22, 0x0001, {4}},                  {23, 0x0001, {5}},
  };
  const Values ReadOnly = With(Platform(), {{Hidden(SetupMiscMemFlags, 0), 0}});
  for (const Row &R : Rows) {
    const Values Without = With(Platform(), {{Hidden(PlatformSupport, R.Present), 0}});
    for (UINT16 Offset : R.Offsets) {
      const std::vector<const hii::Statement *> Family = BoundTo(PortOptions, R.Store, Offset);
      ASSERT_FALSE(Family.empty());
      SCOPED_TRACE(Utf8(EnglishText(Family.front()->Prompt)));
      EXPECT_EQ(1u, VisibleOf(Family, Platform()).size());
      EXPECT_TRUE(VisibleOf(Family, Without).empty());
      for (const hii::Statement *S : Family) {
        EXPECT_FALSE(Grayed(Advanced(), *S, Platform()));
        EXPECT_TRUE(Grayed(Advanced(), *S, ReadOnly));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Expansion slots and drive ports
// ---------------------------------------------------------------------------

TEST(AdvancedPorts, EachSlotShowsTheVariantOfItsConnector) {
  // Slot n's question ID and the connector (ExpansionSlotInfo byte n) that
  // carries it; the other six variants are plain checkboxes of this page.
  const std::pair<EFI_QUESTION_ID, UINT64> Slots[] = {
      {0x9400, 1}, {0x9401, 5}, {0x9402, 3}, {0x9403, 5}, {0x9404, 6}, {0x9407, 4}, {0x940A, 7},
  };
  const std::u16string Connectors[] = {u"PCI Express x16 Slot ", u"PCI Express x16 Slot ", u"PCI Express x16 Slot ",
                                       u"PCI Express x4 Slot ",  u"PCI Express x1 Slot ",  u"PCI Slot ",
                                       u"M.2 Key E Slot "};
  for (UINT16 N = 0; N < 7; N++) {
    SCOPED_TRACE(testing::Message() << "slot " << N + 1);
    const std::vector<const hii::Statement *> Family = BoundTo(SystemOptions, ExpansionSlotConfig, N);
    ASSERT_EQ(7u, Family.size());
    for (const hii::Statement *S : Family) {
      EXPECT_EQ(StatementKind::Checkbox, S->Kind);
      EXPECT_EQ(S->QuestionId == Slots[N].first ? EFI_IFR_FLAG_CALLBACK : 0, S->QuestionFlags);
      EXPECT_TRUE(S->Defaults.empty());
    }
    const EFI_QUESTION_ID Info = Hidden(ExpansionSlotInfo, N);
    EXPECT_TRUE(VisibleOf(Family, With(Platform(), {{Info, 0}})).empty()) << "no connector fitted";
    std::set<EFI_STRING_ID> Prompts;
    for (UINT64 Connector = 1; Connector <= 7; Connector++) {
      const std::vector<const hii::Statement *> Shown = VisibleOf(Family, With(Platform(), {{Info, Connector}}));
      ASSERT_EQ(1u, Shown.size()) << "connector " << Connector;
      Prompts.insert(Shown[0]->Prompt);
      const std::u16string Prompt = EnglishText(Shown[0]->Prompt);
      const std::u16string Label = Connectors[Connector - 1] + char16_t(u'1' + N);
      EXPECT_EQ(Utf8(Label), Utf8(Prompt.substr(0, Label.size()))) << "connector " << Connector;
      EXPECT_EQ(Connector == Slots[N].second, Shown[0]->QuestionId == Slots[N].first) << "connector " << Connector;
    }
    EXPECT_EQ(7u, Prompts.size());
  }
  // The other slots' connectors do not change what a slot shows.
  Values Mixed = Platform();
  for (UINT16 N = 0; N < 7; N++) {
    Mixed[Hidden(ExpansionSlotInfo, N)] = N + 1;
  }
  for (UINT16 N = 0; N < 7; N++) {
    const std::vector<const hii::Statement *> Shown = VisibleOf(BoundTo(SystemOptions, ExpansionSlotConfig, N), Mixed);
    ASSERT_EQ(1u, Shown.size());
    EXPECT_EQ(N == 0, Shown[0]->QuestionId == 0x9400) << "slot " << N + 1;
  }
}

TEST(AdvancedPorts, SlotsAreGrayedWhileThePlatformFixesThem) {
  const EFI_QUESTION_ID Locked = Hidden(ExpansionSlotInfo, 13);
  const Values Board = With(Platform(), {{Hidden(ExpansionSlotInfo, 0), 1}});
  const hii::Statement &Slot1 = *Advanced().FindQuestion(0x9400);
  EXPECT_FALSE(Grayed(Advanced(), Slot1, Board));
  EXPECT_TRUE(Grayed(Advanced(), Slot1, With(Board, {{Locked, 1}})));
  EXPECT_TRUE(Grayed(Advanced(), Slot1, With(Board, {{Hidden(SetupMiscMemFlags, 0), 0}})));
  // The drive ports are not affected by the slot lock.
  for (const hii::Statement *S : BoundTo(SystemOptions, ZyStorageEnable, 0)) {
    EXPECT_FALSE(Grayed(Advanced(), *S, With(Board, {{Locked, 1}})));
  }
}

TEST(AdvancedPorts, EachDrivePortShowsTheVariantOfItsPosition) {
  // ZyStorageEnable bytes 0-3: SATA0-SATA3, positions from ExpansionSlotInfo
  // 7-10 (1-12); bytes 4-5: the M.2 SSD sockets, wiring from bytes 11-12 (1-4).
  struct Row {
    UINT16 Byte, InfoByte;
    UINT64 Positions;
    std::u16string Label;
  };
  const Row Rows[] = {
      {0, 7, 12, u"SATA0"},      {1, 8, 12, u"SATA1"},      {2, 9, 12, u"SATA2"},
      {3, 10, 12, u"SATA3"},     {4, 11, 4, u"M.2 SSD 1 "}, {5, 12, 4, u"M.2 SSD 2 "},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(Utf8(R.Label));
    const std::vector<const hii::Statement *> Family = BoundTo(SystemOptions, ZyStorageEnable, R.Byte);
    ASSERT_EQ(R.Positions, Family.size());
    const EFI_QUESTION_ID Info = Hidden(ExpansionSlotInfo, R.InfoByte);
    EXPECT_TRUE(VisibleOf(Family, With(Platform(), {{Info, 0}})).empty());
    std::set<EFI_STRING_ID> Prompts;
    for (UINT64 Position = 1; Position <= R.Positions; Position++) {
      const std::vector<const hii::Statement *> Shown = VisibleOf(Family, With(Platform(), {{Info, Position}}));
      ASSERT_EQ(1u, Shown.size()) << "position " << Position;
      EXPECT_EQ(StatementKind::Checkbox, Shown[0]->Kind);
      EXPECT_EQ(0, Shown[0]->QuestionFlags);
      Prompts.insert(Shown[0]->Prompt);
      EXPECT_EQ(Utf8(R.Label), Utf8(EnglishText(Shown[0]->Prompt).substr(0, R.Label.size())));
    }
    EXPECT_EQ(R.Positions, Prompts.size());
    EXPECT_TRUE(VisibleOf(Family, With(Platform(), {{Info, R.Positions + 1}})).empty());
  }
}

// ---------------------------------------------------------------------------
// USB
// ---------------------------------------------------------------------------

TEST(AdvancedPorts, UsbItemsFollowTheirGroupsAndThePlatform) {
  auto Named = [](const char16_t *Prompt) -> const hii::Statement & {
    for (const hii::Statement *S : Page(PortOptions)) {
      if (S->IsQuestion && EnglishText(S->Prompt) == Prompt) {
        return *S;
      }
    }
    ADD_FAILURE() << "no question " << Utf8(Prompt);
    static const hii::Statement None{};
    return None;
  };
  const hii::Statement &Front = Named(u"Front USB Ports");
  const hii::Statement &Rear = Named(u"Rear USB Ports");
  const hii::Statement &Internal = Named(u"Internal USB Ports");
  const hii::Statement &Charging = Named(u"USB Legacy Port Charging");
  const hii::Statement &Restrict = Named(u"Restrict USB Devices");
  const hii::Statement &Limit = Named(u"in sleep/off if battery below (%):");
  const EFI_QUESTION_ID PerPort = Hidden(ExUsbPortImplementation, 0);
  const EFI_QUESTION_ID TypeC = Hidden(ZyUsbTypeCCount, 0);
  const Values On = With(Platform(), {{Front.QuestionId, 1}, {Rear.QuestionId, 1}, {Internal.QuestionId, 1},
                                      {Charging.QuestionId, 1}});
  struct Row {
    const char16_t *Prompt;
    Values Hiding;
  };
  const Row Rows[] = {
      {u"Front USB Port 1", {{Front.QuestionId, 0}}},
      {u"Front USB Port 6", {{PerPort, 0}}},
      {u"Front USB Type-C Port 2", {{TypeC, 0}}},
      {u"Front USB Type-C Port 1", {{Front.QuestionId, 0}}},
      {u"Rear USB Port 10", {{Rear.QuestionId, 0}}},
      {u"Rear USB Type-C Port 1", {{TypeC, 0}}},
      {u"Internal USB Port 3", {{Internal.QuestionId, 0}}},
      {u"Internal USB Ports", {{Hidden(InternalUsbImplement, 0), 0}}},
      {u"Internal USB Port 1", {{Hidden(InternalUsbImplement, 0), 0}}},
      {u"Restrict USB Devices", {{Hidden(PlatformSupport, 31), 1}}},
      {u"in sleep/off if battery below (%):", {{Charging.QuestionId, 0}}},
  };
  for (const Row &R : Rows) {
    SCOPED_TRACE(Utf8(R.Prompt));
    const hii::Statement &S = Named(R.Prompt);
    EXPECT_TRUE(Visible(Advanced(), S, On));
    EXPECT_FALSE(Visible(Advanced(), S, With(On, R.Hiding)));
  }
  // The per-port enables: 24 ports in ExUsbPortConfig bytes 0-23.
  for (UINT16 Byte = 0; Byte < 24; Byte++) {
    const std::vector<const hii::Statement *> Port = BoundTo(PortOptions, ExUsbPortConfig, Byte);
    ASSERT_EQ(1u, Port.size()) << "byte " << Byte;
    EXPECT_TRUE(Visible(Advanced(), *Port[0], On)) << "byte " << Byte;
  }
  EXPECT_EQ(PlatformPortOptions, Limit.VarStoreId);
  EXPECT_EQ(1, Limit.VarOffset);
  EXPECT_EQ(0x001D, Restrict.VarStoreId);
  // The line above the limit's prompt goes with it.
  std::vector<const hii::Statement *> Items = Page(PortOptions);
  auto At = std::find(Items.begin(), Items.end(), &Limit);
  ASSERT_NE(Items.begin(), At);
  EXPECT_EQ(StatementKind::Text, (*(At - 1))->Kind);
  EXPECT_EQ(u"Disable charging port", EnglishText((*(At - 1))->Prompt));
  EXPECT_FALSE(Visible(Advanced(), **(At - 1), With(On, {{Charging.QuestionId, 0}})));
}

// ---------------------------------------------------------------------------
// Defaults, write access, hidden state, strings
// ---------------------------------------------------------------------------

TEST(AdvancedPorts, DefaultsOfBothPages) {
  // Of the formset's 14 options and 13 checkboxes flagged default, these two
  // pages hold 4 and 4; the battery limit is the one explicit default.
  int Options = 0, Checkboxes = 0;
  std::vector<std::pair<std::u16string, UINT64>> Explicit;
  for (EFI_FORM_ID Form : {SystemOptions, PortOptions}) {
    for (const hii::Statement *S : Page(Form)) {
      for (const hii::Option &O : S->Options) {
        Options += (O.Flags & (EFI_IFR_OPTION_DEFAULT | EFI_IFR_OPTION_DEFAULT_MFG)) != 0;
      }
      for (const hii::Default &D : S->Defaults) {
        EXPECT_EQ(EFI_HII_DEFAULT_CLASS_STANDARD, D.DefaultId);
        if (S->Kind == StatementKind::Checkbox) {
          Checkboxes++;
        } else if (D.Source == hii::DefaultSource::DefaultOp) {
          Explicit.push_back({EnglishText(S->Prompt), D.Value.Number});
        }
      }
    }
  }
  EXPECT_EQ(4, Options);
  EXPECT_EQ(4, Checkboxes);
  ASSERT_EQ(1u, Explicit.size());
  EXPECT_EQ(u"in sleep/off if battery below (%):", Explicit[0].first);
  EXPECT_EQ(10u, Explicit[0].second);
  for (const hii::Statement *S : Page(PortOptions)) {
    if (S->Kind == StatementKind::Numeric) {
      EXPECT_EQ((std::vector<UINT64>{10, 100, 10}), (std::vector<UINT64>{S->Minimum, S->Maximum, S->Step}));
    }
  }
}

TEST(AdvancedPorts, WithoutWriteAccessEverySettingIsGrayed) {
  Values Everything = Platform();
  Everything[Hidden(ExpansionSlotInfo, 0)] = 1;
  const Values ReadOnly = With(Everything, {{Hidden(SetupMiscMemFlags, 0), 0}});
  for (EFI_FORM_ID Form : {SystemOptions, PortOptions}) {
    for (const hii::Statement *S : Page(Form)) {
      if (!S->IsQuestion) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << "question " << std::hex << S->QuestionId);
      EXPECT_FALSE(Grayed(Advanced(), *S, Everything));
      EXPECT_TRUE(Grayed(Advanced(), *S, ReadOnly));
    }
  }
}

TEST(AdvancedPorts, HiddenStateOfThesePages) {
  const std::vector<const hii::Statement *> Hidden = OwnHiddenState();
  ASSERT_EQ(25u, Hidden.size());
  std::set<EFI_QUESTION_ID> Ids;
  std::set<EFI_QUESTION_ID> Tested;
  for (EFI_FORM_ID Form : {SystemOptions, PortOptions}) {
    for (const hii::Statement *S : Page(Form)) {
      for (const hii::Condition &C : S->Conditions) {
        CollectQuestions(C.Expr, Tested);
      }
    }
  }
  const std::set<std::pair<EFI_VARSTORE_ID, UINT16>> Edited = UseOf(Advanced()).Edited;
  for (const hii::Statement *S : Hidden) {
    SCOPED_TRACE(testing::Message() << "question " << std::hex << S->QuestionId);
    Ids.insert(S->QuestionId);
    ExpectOneByteMirror(*S);
    EXPECT_EQ(Advanced().Forms.back().Id, S->FormId);
    EXPECT_TRUE(Tested.count(S->QuestionId)) << "never tested";
    EXPECT_FALSE(Edited.count({S->VarStoreId, S->VarOffset})) << "a visible question edits this byte";
  }
  EXPECT_EQ(size_t(LastHidden - FirstHidden + 1), Ids.size());
  EXPECT_EQ(FirstHidden, *Ids.begin());
  EXPECT_EQ(LastHidden, *Ids.rbegin());
  // The conditions of these pages name only their own hidden questions and
  // their own questions.
  for (EFI_QUESTION_ID Id : Tested) {
    const hii::Statement *S = Advanced().FindQuestion(Id);
    ASSERT_NE(nullptr, S) << std::hex << Id;
    EXPECT_TRUE(IsHiddenState(*S) ? Id >= FirstHidden && Id <= LastHidden
                                  : S->FormId == SystemOptions || S->FormId == PortOptions)
        << "condition names question " << std::hex << Id;
  }
}

TEST(AdvancedPorts, EveryStringOfTheSetIsPresentAndEveryQuestionExplained) {
  const hii::StringPackage *English = Strings().FindLanguage("en-US");
  ASSERT_NE(nullptr, English);
  for (EFI_STRING_ID Id = 233; Id <= 520; Id++) {
    const std::u16string *Text = English->Find(Id);
    ASSERT_NE(nullptr, Text) << "string " << Id;
    EXPECT_FALSE(Text->empty()) << "string " << Id;
  }
  EXPECT_EQ(u"System Options", EnglishText(233));
  EXPECT_EQ(u"Port Options", EnglishText(234));
  for (EFI_FORM_ID Form : {SystemOptions, PortOptions}) {
    for (const hii::Statement *S : Page(Form)) {
      if (S->Kind == StatementKind::Label) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << "statement at " << std::hex << S->Offset);
      EXPECT_FALSE(EnglishText(S->Prompt).empty());
      EXPECT_LE(EnglishText(S->Prompt).size(), 44u);
      if (S->IsQuestion) {
        EXPECT_FALSE(EnglishText(S->Help).empty());
      }
      for (const hii::Option &O : S->Options) {
        EXPECT_FALSE(EnglishText(O.Text).empty());
      }
    }
  }
}

} // namespace
