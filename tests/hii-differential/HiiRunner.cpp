// The differential runner (see HiiRunner.h).
#include "HiiRunner.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/ScopedPool.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/DevicePath.h>
#include <Protocol/HiiConfigAccess.h>

namespace {

// What Progress is set to before each call, to tell "left alone" apart.
constinit CHAR16 gProgressSentinel[2] = {u'?', 0};
// A handle that names no package list (never dereferenced by a correct
// database: it only compares handles).
constinit UINT64 gStaleHandleObject = 0;

// Counts characters, terminator included. Quote cuts a longer value, which affects the report
// alone: the runners compare the strings themselves, not their quoted forms.
constexpr UINTN kTextChars = 200; // room for a quoted value

// Formats the run's output and keeps its totals. Checks call the Mismatch methods between Begin
// and End, so a case with a wrong status and a wrong Progress prints two lines but adds one to
// mMismatched.
class REPORTER {
public:
  // Options is kept by reference and must outlive the reporter. HiiDiffRun meets this by building
  // the reporter as a local from its caller's options.
  REPORTER(const HII_DIFF_OPTIONS &Options) : mOptions(Options) {}

  // UnicodeVSPrint takes the buffer size in bytes and cuts longer text, still terminated. Buffer
  // lives on this stack frame, so the Report callback must be done with the text, or have copied
  // it, before it returns.
  VOID Line(const CHAR16 *Format, ...) {
    CHAR16 Buffer[HII_DIFF_LINE_LENGTH + 1];
    VA_LIST Marker;
    VA_START(Marker, Format);
    UnicodeVSPrint(Buffer, sizeof(Buffer), Format, Marker);
    VA_END(Marker);
    mOptions.Report(mOptions.Context, Buffer);
  }

  BOOLEAN Verbose() const { return mOptions.Verbose; }

  // Starts a case; Mismatch marks the current one as failed.
  VOID Begin(const CHAR16 *Name) {
    mName = Name;
    mFailed = FALSE;
    ++mCases;
  }
  // The mismatch count is raised here, not in Mismatch. A check that returns early must therefore
  // still call End, or its failure is printed but missing from the totals and from the final
  // status.
  VOID End() {
    if (mFailed) {
      ++mMismatched;
    }
  }
  VOID Mismatch(const CHAR16 *What, const CHAR16 *Expected, const CHAR16 *Actual) {
    mFailed = TRUE;
    // The fixed text of the one-line form takes 31 characters, so 40 leaves some slack. When names
    // and values do not fit beside it, the report is spread over three lines instead of losing the
    // end of the actual value.
    if (StrLen(Expected) + StrLen(Actual) + StrLen(mName) + StrLen(What) + 40 <= HII_DIFF_LINE_LENGTH) {
      Line(u"MISMATCH %s: %s: expected %s, actual %s", mName, What, Expected, Actual);
    } else {
      Line(u"MISMATCH %s: %s:", mName, What);
      Line(u"  expected %s", Expected);
      Line(u"  actual   %s", Actual);
    }
  }
  VOID MismatchStatus(const CHAR16 *What, EFI_STATUS Expected, EFI_STATUS Actual) {
    mFailed = TRUE;
    Line(u"MISMATCH %s: %s: expected %r, actual %r", mName, What, Expected, Actual);
  }
  VOID MismatchNumber(const CHAR16 *What, UINTN Expected, UINTN Actual) {
    mFailed = TRUE;
    // The casts are needed because %lu reads a 64-bit argument, while UINTN is 32 bits wide on
    // 32-bit targets.
    Line(u"MISMATCH %s: %s: expected %lu, actual %lu", mName, What, UINT64(Expected), UINT64(Actual));
  }
  // A step outside the table (registration, export) that did not work.
  VOID Failure(const CHAR16 *Name, const CHAR16 *What, EFI_STATUS Status) {
    // Opens and closes a case of its own, so a failed setup step shows in both totals and the case
    // count can exceed the number of table entries. Calling it between another case's Begin and
    // End would overwrite that case's name and failed flag.
    Begin(Name);
    mFailed = TRUE;
    Line(u"MISMATCH %s: %s: %r", Name, What, Status);
    End();
  }

  UINTN Cases() const { return mCases; }
  UINTN Mismatched() const { return mMismatched; }

private:
  const HII_DIFF_OPTIONS &mOptions;
  const CHAR16 *mName = u"";
  BOOLEAN mFailed = FALSE;
  UINTN mCases = 0;
  UINTN mMismatched = 0;
};

// --- Rendering values -------------------------------------------------------

// Appends Char to Out (capacity Chars, terminator included) when it fits.
VOID Put(CHAR16 *Out, UINTN Chars, UINTN &Used, CHAR16 Char) {
  // One place is held back for the terminator: with Chars = 4, three characters are stored and
  // later ones are dropped. The text is terminated again after each stored character, so the
  // caller can use it at any point.
  if (Used + 1 < Chars) {
    Out[Used++] = Char;
    Out[Used] = 0;
  }
}

VOID PutHex4(CHAR16 *Out, UINTN Chars, UINTN &Used, UINT16 Value) {
  constexpr CHAR16 kDigits[] = u"0123456789ABCDEF";
  // Takes the highest digit first: 0x3042 gives 3, 0, 4, 2 at shifts 12, 8, 4, 0. Shift has to be
  // signed, since the loop ends when it reaches -4.
  for (INTN Shift = 12; Shift >= 0; Shift -= 4) {
    Put(Out, Chars, Used, kDigits[(Value >> Shift) & 0xF]);
  }
}

// "text" with \", \\, \t, \n, \r and \uXXXX for anything outside printable
// ASCII; NULL for a null pointer. Length characters of Text at most
// (MAX_UINTN: up to its terminator).
template <typename CHAR>
VOID Quote(CHAR16 *Out, UINTN Chars, const CHAR *Text, UINTN Length = MAX_UINTN) {
  // Used is the write position shared by the Put calls below. Out is terminated before anything
  // else, so it is a valid string on every path; Chars must be at least 1.
  UINTN Used = 0;
  Out[0] = 0;
  if (Text == nullptr) {
    for (const CHAR16 *C = u"NULL"; *C != 0; ++C) {
      Put(Out, Chars, Used, *C);
    }
    return;
  }
  Put(Out, Chars, Used, u'"');
  // Length is tested before Text[I] is read. The runners pass their buffer's size here because a
  // buffer that still holds the fill pattern has no terminator to stop at.
  for (UINTN I = 0; I < Length && Text[I] != 0; ++I) {
    const UINT16 C = UINT16(Text[I]) & (sizeof(CHAR) == 1 ? 0xFF : 0xFFFF);
    if (Used + 8 >= Chars) {
      Put(Out, Chars, Used, u'.');
      Put(Out, Chars, Used, u'.');
      Put(Out, Chars, Used, u'.');
      return;
    }
    if (C == u'"' || C == u'\\') {
      Put(Out, Chars, Used, u'\\');
      Put(Out, Chars, Used, CHAR16(C));
    } else if (C == u'\t' || C == u'\n' || C == u'\r') {
      Put(Out, Chars, Used, u'\\');
      Put(Out, Chars, Used, C == u'\t' ? u't' : C == u'\n' ? u'n' : u'r');
    } else if (C < 0x20 || C > 0x7E) {
      Put(Out, Chars, Used, u'\\');
      Put(Out, Chars, Used, u'u');
      PutHex4(Out, Chars, Used, C);
    } else {
      Put(Out, Chars, Used, CHAR16(C));
    }
  }
  Put(Out, Chars, Used, u'"');
}

// Puts a space after every fourth byte, so 16 bytes need 35 characters and 32 bytes need 71, plus
// the terminator. Callers size their buffers by this.
VOID HexBytes(CHAR16 *Out, UINTN Chars, const UINT8 *Bytes, UINTN Count) {
  constexpr CHAR16 kDigits[] = u"0123456789abcdef";
  UINTN Used = 0;
  Out[0] = 0;
  for (UINTN I = 0; I < Count; ++I) {
    if (I != 0 && I % 4 == 0) {
      Put(Out, Chars, Used, u' ');
    }
    Put(Out, Chars, Used, kDigits[Bytes[I] >> 4]);
    Put(Out, Chars, Used, kDigits[Bytes[I] & 0xF]);
  }
}

// --- Progress -----------------------------------------------------------------

INT32 ProgressOf(const CHAR16 *Input, const CHAR16 *Progress) {
  // Turns the pointer a service left in Progress into the index or marker the table uses. The
  // sentinel and NULL have to be recognised first, as neither points into the input and both would
  // otherwise count as outside.
  if (Progress == gProgressSentinel) {
    return HII_PROGRESS_UNTOUCHED;
  }
  if (Progress == nullptr) {
    return HII_PROGRESS_NULL;
  }
  if (Input == nullptr) {
    return HII_PROGRESS_OUTSIDE;
  }
  // The addresses are compared as integers because Progress may point into some other object, and
  // ordering pointers to unrelated objects has no defined meaning in C++.
  const UINTN Start = UINTN(reinterpret_cast<uintptr_t>(Input));
  const UINTN At = UINTN(reinterpret_cast<uintptr_t>(Progress));
  const UINTN Length = StrLen(Input);
  // The terminator still counts as inside. For a five-character input, byte offsets 0 to 10 are
  // accepted and 10 gives index 5. An odd offset points into the middle of a character and is
  // treated as outside.
  if (At < Start || At > Start + Length * sizeof(CHAR16) || (At - Start) % sizeof(CHAR16) != 0) {
    return HII_PROGRESS_OUTSIDE;
  }
  return INT32((At - Start) / sizeof(CHAR16));
}

// ProgressOf reports the end as a plain index, so the table's HII_PROGRESS_END has to become the
// length before the two are compared. With a NULL input it stays -4, a value ProgressOf does not
// return, so such a case cannot match.
INT32 ResolveProgress(const CHAR16 *Input, INT32 Expected) {
  if (Expected == HII_PROGRESS_END && Input != nullptr) {
    return INT32(StrLen(Input));
  }
  return Expected;
}

// "73 at "&OFFSET=0&W..."", "end (73)", "NULL", "untouched", "outside".
VOID ProgressText(CHAR16 *Out, UINTN Chars, const CHAR16 *Input, INT32 Progress) {
  switch (Progress) {
  case HII_PROGRESS_NULL:
    UnicodeSPrint(Out, Chars * sizeof(CHAR16), u"NULL");
    return;
  case HII_PROGRESS_UNTOUCHED:
    UnicodeSPrint(Out, Chars * sizeof(CHAR16), u"untouched");
    return;
  case HII_PROGRESS_OUTSIDE:
    UnicodeSPrint(Out, Chars * sizeof(CHAR16), u"outside the input");
    return;
  default:
    break;
  }
  const UINTN Length = Input == nullptr ? 0 : StrLen(Input);
  // The sign is tested before the cast, since a negative value cast to UINTN would become a huge
  // index. An index equal to Length is the terminator, where there is no text left to quote.
  if (Progress < 0 || UINTN(Progress) >= Length) {
    UnicodeSPrint(Out, Chars * sizeof(CHAR16), u"%d (end)", Progress);
    return;
  }
  // Ten plain characters take 12 places with their quotes. If many of them need escapes, Quote
  // shortens the snippet to fit, and with the index in front it still fits the 64-character
  // buffers of the callers.
  CHAR16 Snippet[40];
  Quote(Snippet, ARRAY_SIZE(Snippet), Input + Progress, 10);
  UnicodeSPrint(Out, Chars * sizeof(CHAR16), u"%d at %s", Progress, Snippet);
}

// Compares positions instead of pointers, so the same table entry holds wherever the input string
// happens to be loaded. The texts are built only for a mismatch.
VOID CheckProgress(REPORTER &R, const CHAR16 *Input, INT32 Expected, const CHAR16 *Actual) {
  const INT32 Want = ResolveProgress(Input, Expected);
  const INT32 Got = ProgressOf(Input, Actual);
  if (Want != Got) {
    CHAR16 WantText[64];
    CHAR16 GotText[64];
    ProgressText(WantText, ARRAY_SIZE(WantText), Input, Want);
    ProgressText(GotText, ARRAY_SIZE(GotText), Input, Got);
    R.Mismatch(u"Progress", WantText, GotText);
  }
}

// --- Handles ------------------------------------------------------------------

EFI_HII_HANDLE HandleFor(HII_DIFF_HANDLE Kind, EFI_HII_HANDLE Ours) {
  switch (Kind) {
  case HiiDiffHandleOurs:
    return Ours;
  case HiiDiffHandleNull:
    return nullptr;
  case HiiDiffHandleStale:
    break;
  }
  // The address of a real object is used, so the value is non-null and aligned like a handle but
  // was not given out by the database.
  return reinterpret_cast<EFI_HII_HANDLE>(&gStaleHandleObject);
}

// --- The cases ------------------------------------------------------------------

// Nothing may be written past the size offered: the bytes of a fill-patterned
// buffer from Offered on must still hold the fill.
VOID CheckNothingWrittenPast(REPORTER &R, const VOID *Buffer, UINTN BufferBytes, UINTN Offered) {
  // Stops at the first changed byte, so one overrun gives one line. An Offered of 0 demands that
  // the whole buffer is untouched, which callers use when they passed NULL; an Offered of
  // BufferBytes or more checks nothing.
  const UINT8 *Bytes = static_cast<const UINT8 *>(Buffer);
  for (UINTN I = Offered; I < BufferBytes; ++I) {
    if (Bytes[I] != HII_DIFF_FILL) {
      CHAR16 At[32];
      UnicodeSPrint(At, sizeof(At), u"at byte %lu", UINT64(I));
      R.Mismatch(u"write past the buffer", u"none", At);
      return;
    }
  }
}

VOID RunBlockToConfig(REPORTER &R, const HII_DIFF_PROTOCOLS &P, const HII_BLOCK_TO_CONFIG_CASE &Case) {
  R.Begin(Case.Name);
  // Both outputs start with known values: a Config still NULL means no string was handed back, and
  // a Progress still at the sentinel means the service did not set it.
  EFI_STRING Config = nullptr;
  EFI_STRING Progress = gProgressSentinel;
  const EFI_STATUS Status = P.ConfigRouting->BlockToConfig(P.ConfigRouting, Case.Request,
                                                           Case.NullBlock ? nullptr : gHiiDiffBlock,
                                                           Case.BlockSize, &Config, &Progress);
  CHAR16 Actual[kTextChars];
  // Quoted before the string is freed below, because the text is needed for both the verbose
  // output and the mismatch line.
  Quote(Actual, ARRAY_SIZE(Actual), Config);
  if (R.Verbose()) {
    CHAR16 Where[64];
    ProgressText(Where, ARRAY_SIZE(Where), Case.Request, ProgressOf(Case.Request, Progress));
    R.Line(u"%s: %r, Progress %s", Case.Name, Status, Where);
    R.Line(u"  Config %s", Actual);
  }
  if (Status != Case.Status) {
    R.MismatchStatus(u"status", Case.Status, Status);
  }
  CheckProgress(R, Case.Request, Case.Progress, Progress);
  // NULL and an empty string are different results here. The pointer tests also keep StrCmp from
  // being called with NULL when just one side has a string.
  const BOOLEAN Same = (Config == nullptr && Case.Config == nullptr) ||
                       (Config != nullptr && Case.Config != nullptr && StrCmp(Config, Case.Config) == 0);
  if (!Same) {
    CHAR16 Expected[kTextChars];
    Quote(Expected, ARRAY_SIZE(Expected), Case.Config);
    R.Mismatch(u"Config", Expected, Actual);
  }
  // A failing call must not hand back a string: freeing one it had already
  // released would corrupt the pool, so only a successful result is freed.
  if (Config != nullptr && !EFI_ERROR(Status)) {
    FreePool(Config);
  }
  R.End();
}

VOID RunConfigToBlock(REPORTER &R, const HII_DIFF_PROTOCOLS &P, const HII_CONFIG_TO_BLOCK_CASE &Case) {
  R.Begin(Case.Name);
  UINT8 Block[HII_DIFF_MAX_BLOCK];
  // The whole array is filled, not just the BlockSize bytes offered. The comparison at the end
  // covers the whole array as well, so a write past the offered size shows up as a difference.
  SetMem(Block, sizeof(Block), HII_DIFF_FILL);
  UINT8 Expected[HII_DIFF_MAX_BLOCK];
  SetMem(Expected, sizeof(Expected), HII_DIFF_FILL);
  // Written is a flat list of offset and value: the bytes 0, 0x11, 3, 0x22 set Expected[0] to 0x11
  // and Expected[3] to 0x22. Offsets must stay below HII_DIFF_MAX_BLOCK, as they are used as
  // indexes unchecked.
  for (UINTN I = 0; I < Case.WrittenPairs; ++I) {
    Expected[Case.Written[2 * I]] = Case.Written[2 * I + 1];
  }
  UINTN BlockSize = Case.BlockSize;
  EFI_STRING Progress = gProgressSentinel;
  const EFI_STATUS Status =
      P.ConfigRouting->ConfigToBlock(P.ConfigRouting, Case.Response, Case.NullBlock ? nullptr : Block,
                                     Case.NullBlockSize ? nullptr : &BlockSize, &Progress);
  // Bytes whose content is not defined are taken as they came back.
  for (UINTN I = 0; I < 64 && I < sizeof(Block); ++I) {
    if ((Case.Unchecked >> I) & 1) {
      Expected[I] = Block[I];
    }
  }
  // Shows at least 16 bytes, and more when a difference lies further on: one at byte 20 raises
  // Shown to 21. This has to follow the loop above, or bytes with undefined content would widen
  // the output.
  UINTN Shown = 16;
  for (UINTN I = 0; I < sizeof(Block); ++I) {
    if (Block[I] != Expected[I] && I + 1 > Shown) {
      Shown = I + 1;
    }
  }
  CHAR16 ActualBytes[kTextChars];
  HexBytes(ActualBytes, ARRAY_SIZE(ActualBytes), Block, Shown);
  if (R.Verbose()) {
    CHAR16 Where[64];
    ProgressText(Where, ARRAY_SIZE(Where), Case.Response, ProgressOf(Case.Response, Progress));
    R.Line(u"%s: %r, Progress %s, BlockSize %lu", Case.Name, Status, Where, UINT64(BlockSize));
    R.Line(u"  Block %s", ActualBytes);
  }
  if (Status != Case.Status) {
    R.MismatchStatus(u"status", Case.Status, Status);
  }
  CheckProgress(R, Case.Response, Case.Progress, Progress);
  // With NullBlockSize the service never received the local variable, so its value says nothing
  // about the call.
  if (!Case.NullBlockSize && BlockSize != Case.BlockSizeOut) {
    R.MismatchNumber(u"BlockSize", Case.BlockSizeOut, BlockSize);
  }
  if (CompareMem(Block, Expected, sizeof(Block)) != 0) {
    CHAR16 ExpectedBytes[kTextChars];
    HexBytes(ExpectedBytes, ARRAY_SIZE(ExpectedBytes), Expected, Shown);
    R.Mismatch(u"Block", ExpectedBytes, ActualBytes);
  }
  R.End();
}

VOID RunGetString(REPORTER &R, const HII_DIFF_PROTOCOLS &P, EFI_HII_HANDLE Ours, const HII_GET_STRING_CASE &Case) {
  R.Begin(Case.Name);
  // Holds 512 bytes. Case.BufferSize is what the service is told it may use, so a table entry with
  // a real buffer must not give more than that.
  CHAR16 Buffer[256];
  SetMem(Buffer, sizeof(Buffer), HII_DIFF_FILL);
  UINTN Size = Case.BufferSize;
  const EFI_STATUS Status =
      P.String->GetString(P.String, Case.Language, HandleFor(Case.Handle, Ours), Case.StringId,
                          Case.NullBuffer ? nullptr : Buffer, &Size, nullptr);
  CHAR16 Actual[kTextChars];
  // The size is passed because after a failed call the buffer may still be all fill, with no
  // terminator for Quote to find.
  Quote(Actual, ARRAY_SIZE(Actual), Buffer, ARRAY_SIZE(Buffer));
  if (R.Verbose()) {
    R.Line(u"%s: %r, StringSize %lu, text %s", Case.Name, Status, UINT64(Size),
           Status == EFI_SUCCESS ? Actual : u"-");
  }
  if (Status != Case.Status) {
    R.MismatchStatus(u"status", Case.Status, Status);
  }
  // Checked whatever the status was: a call that fails has an expected size too, such as the size
  // needed when the buffer was too small.
  if (Size != Case.SizeOut) {
    R.MismatchNumber(u"StringSize", Case.SizeOut, Size);
  }
  if (Case.Text != nullptr && Status == EFI_SUCCESS && StrCmp(Buffer, Case.Text) != 0) {
    CHAR16 Expected[kTextChars];
    Quote(Expected, ARRAY_SIZE(Expected), Case.Text);
    R.Mismatch(u"text", Expected, Actual);
  }
  // BufferSize is in bytes, as is the range checked. When NULL was passed nothing was offered, so
  // the local buffer must be unchanged from its first byte.
  CheckNothingWrittenPast(R, Buffer, sizeof(Buffer), Case.NullBuffer ? 0 : Case.BufferSize);
  R.End();
}

VOID RunGetLanguages(REPORTER &R, const HII_DIFF_PROTOCOLS &P, EFI_HII_HANDLE Ours,
                     const HII_GET_LANGUAGES_CASE &Case) {
  R.Begin(Case.Name);
  // Holds 128 bytes of ASCII text, which is the upper limit for BufferSize in the language cases
  // that pass a buffer.
  CHAR8 Buffer[128];
  SetMem(Buffer, sizeof(Buffer), HII_DIFF_FILL);
  UINTN Size = Case.BufferSize;
  const EFI_STATUS Status = P.String->GetLanguages(P.String, HandleFor(Case.Handle, Ours),
                                                   Case.NullBuffer ? nullptr : Buffer, &Size);
  CHAR16 Actual[kTextChars];
  Quote(Actual, ARRAY_SIZE(Actual), Buffer, sizeof(Buffer));
  if (R.Verbose()) {
    R.Line(u"%s: %r, LanguagesSize %lu, text %s", Case.Name, Status, UINT64(Size),
           Status == EFI_SUCCESS ? Actual : u"-");
  }
  if (Status != Case.Status) {
    R.MismatchStatus(u"status", Case.Status, Status);
  }
  if (Size != Case.SizeOut) {
    R.MismatchNumber(u"LanguagesSize", Case.SizeOut, Size);
  }
  // AsciiStrnLenS returns the full buffer size when it finds no terminator. That test comes first,
  // so AsciiStrCmp does not run on text without an end and the missing terminator is itself a
  // mismatch.
  if (Case.Languages != nullptr && Status == EFI_SUCCESS &&
      (AsciiStrnLenS(Buffer, sizeof(Buffer)) == sizeof(Buffer) || AsciiStrCmp(Buffer, Case.Languages) != 0)) {
    CHAR16 Expected[kTextChars];
    Quote(Expected, ARRAY_SIZE(Expected), Case.Languages);
    R.Mismatch(u"languages", Expected, Actual);
  }
  CheckNothingWrittenPast(R, Buffer, sizeof(Buffer), Case.NullBuffer ? 0 : Case.BufferSize);
  R.End();
}

// --- The package list itself --------------------------------------------------

// ListPackageLists for string packages names the new handle.
VOID CheckListed(REPORTER &R, const HII_DIFF_PROTOCOLS &P, EFI_HII_HANDLE Handle) {
  // Asks for the size with no buffer first, then fetches the handles. Other lists with strings may
  // be registered as well, so the new handle is searched for and the number of handles is not
  // judged.
  R.Begin(u"list string package lists");
  UINTN Size = 0;
  EFI_STATUS Status = P.Database->ListPackageLists(P.Database, EFI_HII_PACKAGE_STRINGS, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL || Size == 0 || Size % sizeof(EFI_HII_HANDLE) != 0) {
    R.MismatchStatus(u"size query", EFI_BUFFER_TOO_SMALL, Status);
    R.End();
    return;
  }
  PoolPtr<EFI_HII_HANDLE> Handles(AllocateZeroPool(Size));
  if (!Handles) {
    R.MismatchStatus(u"buffer", EFI_SUCCESS, EFI_OUT_OF_RESOURCES);
    R.End();
    return;
  }
  Status = P.Database->ListPackageLists(P.Database, EFI_HII_PACKAGE_STRINGS, nullptr, &Size, Handles.Get());
  if (Status != EFI_SUCCESS) {
    R.MismatchStatus(u"status", EFI_SUCCESS, Status);
  } else {
    BOOLEAN Found = FALSE;
    // The count comes from Size as the second call left it, not from the size of the allocation.
    for (UINTN I = 0; I < Size / sizeof(EFI_HII_HANDLE); ++I) {
      Found = Found || Handles[I] == Handle;
    }
    if (!Found) {
      R.Mismatch(u"handles", u"the new list among them", u"not among them");
    }
  }
  if (R.Verbose()) {
    R.Line(u"list string package lists: %r, %lu handles", Status, UINT64(Size / sizeof(EFI_HII_HANDLE)));
  }
  R.End();
}

// ExportPackageLists gives back exactly the bytes registered (package list
// header, the packages, the end package).
VOID CheckExport(REPORTER &R, const HII_DIFF_PROTOCOLS &P, EFI_HII_HANDLE Handle, const UINT8 *List,
                 UINTN ListSize) {
  // The size query is a case of its own and does not stop the byte comparison: the buffer below is
  // sized from the expected list, not from the size reported here.
  R.Begin(u"export size query");
  UINTN Size = 0;
  EFI_STATUS Status = P.Database->ExportPackageLists(P.Database, Handle, &Size, nullptr);
  if (R.Verbose()) {
    R.Line(u"export size query: %r, BufferSize %lu", Status, UINT64(Size));
  }
  if (Status != EFI_BUFFER_TOO_SMALL) {
    R.MismatchStatus(u"status", EFI_BUFFER_TOO_SMALL, Status);
  }
  if (Size != ListSize) {
    R.MismatchNumber(u"BufferSize", ListSize, Size);
  }
  R.End();

  R.Begin(u"export bytes");
  // The 64 extra bytes let an export that is a little longer than expected still succeed and be
  // compared. They also hold the fill that shows whether anything was written behind the list.
  const UINTN Room = ListSize + 64;
  PoolPtr<UINT8> Buffer(AllocatePool(Room));
  if (!Buffer) {
    R.MismatchStatus(u"buffer", EFI_SUCCESS, EFI_OUT_OF_RESOURCES);
    R.End();
    return;
  }
  SetMem(Buffer.Get(), Room, HII_DIFF_FILL);
  Size = Room;
  Status = P.Database->ExportPackageLists(P.Database, Handle, &Size,
                                          reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer.Get()));
  if (R.Verbose()) {
    R.Line(u"export bytes: %r, BufferSize %lu", Status, UINT64(Size));
  }
  // On success *BufferSize is left as it was (OVMF sets it only when the
  // buffer is too small).
  if (Status != EFI_SUCCESS) {
    R.MismatchStatus(u"status", EFI_SUCCESS, Status);
  } else if (Size != Room) {
    R.MismatchNumber(u"BufferSize", Room, Size);
  }
  // Tests the status again instead of continuing the chain above, so that an unexpected BufferSize
  // does not prevent the bytes from being compared.
  if (Status == EFI_SUCCESS) {
    for (UINTN I = 0; I < Room; ++I) {
      const UINT8 Want = I < ListSize ? List[I] : HII_DIFF_FILL;
      if (Buffer[I] != Want) {
        // Rounds down to a multiple of 8 to show some bytes before the difference: for I = 21 the
        // window is bytes 16 to 31. Near the end it is cut: with Room = 100 and I = 97 it starts
        // at 96 and holds 4 bytes.
        const UINTN From = I & ~UINTN(7);
        const UINTN Count = (From + 16 <= Room) ? 16 : Room - From;
        CHAR16 WantText[96];
        CHAR16 GotText[96];
        UINT8 WantBytes[16];
        for (UINTN J = 0; J < Count; ++J) {
          WantBytes[J] = From + J < ListSize ? List[From + J] : HII_DIFF_FILL;
        }
        HexBytes(WantText, ARRAY_SIZE(WantText), WantBytes, Count);
        HexBytes(GotText, ARRAY_SIZE(GotText), Buffer.Get() + From, Count);
        // The expected number is the length of the list, meaning equal up to its end. The actual
        // number is the offset of the first difference, and it is ListSize or more when the bytes
        // behind the list were changed.
        R.MismatchNumber(u"first differing byte", ListSize, I);
        R.Line(u"  expected from %lu: %s", UINT64(From), WantText);
        R.Line(u"  actual   from %lu: %s", UINT64(From), GotText);
        if (R.Verbose()) {
          // The whole export, for working out what the database changed.
          const UINTN Exported =
              ReadUnaligned32(reinterpret_cast<const UINT32 *>(Buffer.Get() + 16)) < Room
                  ? ReadUnaligned32(reinterpret_cast<const UINT32 *>(Buffer.Get() + 16))
                  : Room;
          // Exported is the length field of the list header, at byte 16 after the GUID, limited to
          // Room because the field comes from the database under test and could lead past the
          // buffer.
          for (UINTN Line = 0; Line < Exported; Line += 32) {
            HexBytes(GotText, ARRAY_SIZE(GotText), Buffer.Get() + Line, Line + 32 <= Exported ? 32 : Exported - Line);
            R.Line(u"  export %4lu: %s", UINT64(Line), GotText);
          }
        }
        // One difference often shifts all the bytes after it, so reporting stops at the first.
        break;
      }
    }
  }
  R.End();
}

// --- Routing through a driver ---------------------------------------------------

// The driver behind the routing cases: its config access answers from its
// block through the routing protocol's BlockToConfig / ConfigToBlock and
// records what it was called with.
struct DRIVER {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access; // first: This points here
  // Set by RunRouting before the driver handle is installed, since both config callbacks call
  // through it.
  const EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing;
  UINT8 Block[HII_DIFF_DRIVER_BLOCK_SIZE];
  // The callbacks store their input here because the string belongs to the caller and may be gone
  // once the call returns. RunRoute compares this copy after the service has finished.
  CHAR16 Saw[400];
  UINTN Calls;
};
constinit DRIVER gDriver = {};

// Copies at most 399 characters, which leaves room for the terminator, so a longer string is cut
// instead of being refused by StrnCpyS. A NULL text still counts as a call and leaves Saw empty.
VOID Record(const CHAR16 *Text) {
  ++gDriver.Calls;
  gDriver.Saw[0] = 0;
  if (Text != nullptr) {
    StrnCpyS(gDriver.Saw, ARRAY_SIZE(gDriver.Saw), Text, ARRAY_SIZE(gDriver.Saw) - 1);
  }
}

// Runs inside the routing protocol's ExtractConfig and calls back into its BlockToConfig. The
// Results string allocated there goes straight back to the caller, so the driver keeps no pointer
// to it and must not free it.
EFI_STATUS EFIAPI DriverExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Request,
                                      EFI_STRING *Progress, EFI_STRING *Results) {
  Record(Request);
  if (Request == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return gDriver.Routing->BlockToConfig(gDriver.Routing, Request, gDriver.Block, sizeof(gDriver.Block), Results,
                                        Progress);
}

// Writes the routed values into gDriver.Block, which is why RunRoute has to restore the block for
// each case. The size that ConfigToBlock gives back is dropped.
EFI_STATUS EFIAPI DriverRouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const CHAR16 *Configuration,
                                    EFI_STRING *Progress) {
  Record(Configuration);
  UINTN Size = sizeof(gDriver.Block);
  return gDriver.Routing->ConfigToBlock(gDriver.Routing, Configuration, gDriver.Block, &Size, Progress);
}

// Fills the third member of the config access protocol. The routing cases do not go through a
// browser, so refusing is enough.
EFI_STATUS EFIAPI DriverCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                 EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  return EFI_UNSUPPORTED;
}

VOID RunRoute(REPORTER &R, const HII_DIFF_PROTOCOLS &P, const HII_ROUTE_CASE &Case) {
  R.Begin(Case.Name);
  // The call count, recorded text and block live in a global shared by all routing cases. Without
  // this reset a case would see the previous one's calls, and an extract after a route would
  // answer with the routed values.
  gDriver.Calls = 0;
  gDriver.Saw[0] = 0;
  CopyMem(gDriver.Block, gHiiDiffDriverBlock, sizeof(gDriver.Block));
  EFI_STRING Progress = gProgressSentinel;
  EFI_STRING Results = nullptr;
  // Results is passed in the extract form alone. For RouteConfig it stays NULL, so it is neither
  // compared nor freed below.
  const EFI_STATUS Status = Case.Call == HiiRouteExtract
                                ? P.ConfigRouting->ExtractConfig(P.ConfigRouting, Case.Input, &Progress, &Results)
                                : P.ConfigRouting->RouteConfig(P.ConfigRouting, Case.Input, &Progress);
  CHAR16 Actual[kTextChars];
  Quote(Actual, ARRAY_SIZE(Actual), Results);
  CHAR16 Saw[kTextChars];
  // Saw is empty both when the driver was not called and when it was called with an empty string.
  // Calls tells the two apart, and Quote prints NULL for the first.
  Quote(Saw, ARRAY_SIZE(Saw), gDriver.Calls == 0 ? nullptr : gDriver.Saw);
  if (R.Verbose()) {
    CHAR16 Where[64];
    ProgressText(Where, ARRAY_SIZE(Where), Case.Input, ProgressOf(Case.Input, Progress));
    R.Line(u"%s: %r, Progress %s, driver called %lu times", Case.Name, Status, Where, UINT64(gDriver.Calls));
    if (Case.Call == HiiRouteExtract) {
      R.Line(u"  Results %s", Actual);
    }
    R.Line(u"  driver saw %s", Saw);
  }
  if (Status != Case.Status) {
    R.MismatchStatus(u"status", Case.Status, Status);
  }
  CheckProgress(R, Case.Input, Case.Progress, Progress);
  if (Case.Call == HiiRouteExtract) {
    const BOOLEAN Same = (Results == nullptr && Case.Results == nullptr) ||
                         (Results != nullptr && Case.Results != nullptr && StrCmp(Results, Case.Results) == 0);
    if (!Same) {
      CHAR16 Expected[kTextChars];
      Quote(Expected, ARRAY_SIZE(Expected), Case.Results);
      R.Mismatch(u"Results", Expected, Actual);
    }
  }
  if (gDriver.Calls != Case.DriverCalls) {
    R.MismatchNumber(u"driver calls", Case.DriverCalls, gDriver.Calls);
  }
  // Saw holds the text of the last call, so for a case with several driver calls the earlier
  // requests are covered by the call count alone.
  const BOOLEAN SawSame = (gDriver.Calls == 0 && Case.DriverSaw == nullptr) ||
                          (gDriver.Calls != 0 && Case.DriverSaw != nullptr && StrCmp(gDriver.Saw, Case.DriverSaw) == 0);
  if (!SawSame) {
    CHAR16 Expected[kTextChars];
    Quote(Expected, ARRAY_SIZE(Expected), Case.DriverSaw);
    R.Mismatch(u"driver's last request", Expected, Saw);
  }
  if (Results != nullptr && !EFI_ERROR(Status)) {
    FreePool(Results);
  }
  R.End();
}

// The routing list as exported: "type:length" per package.
VOID CheckRoutingExport(REPORTER &R, const HII_DIFF_PROTOCOLS &P, EFI_HII_HANDLE Handle) {
  R.Begin(u"routing list export layout");
  UINTN Size = 0;
  EFI_STATUS Status = P.Database->ExportPackageLists(P.Database, Handle, &Size, nullptr);
  PoolPtr<UINT8> Buffer;
  // The second call is made only after the size query gave the expected too-small status and a
  // size that can hold a list header. Otherwise the query's own status is kept for the report
  // below.
  if (Status == EFI_BUFFER_TOO_SMALL && Size >= sizeof(EFI_HII_PACKAGE_LIST_HEADER)) {
    Buffer.Reset(AllocateZeroPool(Size));
    Status = Buffer ? P.Database->ExportPackageLists(P.Database, Handle, &Size,
                                                     reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Buffer.Get()))
                    : EFI_OUT_OF_RESOURCES;
  }
  CHAR16 Layout[kTextChars] = {};
  if (Status == EFI_SUCCESS) {
    const UINTN Total = ReadUnaligned32(reinterpret_cast<const UINT32 *>(Buffer.Get() + 16));
    UINTN At = sizeof(EFI_HII_PACKAGE_LIST_HEADER);
    // Bounded by the length in the list header and by the size of the export, so a wrong header
    // length cannot lead the walk out of the buffer.
    while (At + sizeof(EFI_HII_PACKAGE_HEADER) <= Total && At + sizeof(EFI_HII_PACKAGE_HEADER) <= Size) {
      const auto *Package = reinterpret_cast<const EFI_HII_PACKAGE_HEADER *>(Buffer.Get() + At);
      const UINT32 Length = HiiPackageLength(*Package);
      const UINTN Used = StrLen(Layout);
      // Appends at the current end. The room is given in bytes, hence the multiplication, and the
      // separating space is left out for the first package.
      UnicodeSPrint(Layout + Used, sizeof(Layout) - Used * sizeof(CHAR16), u"%s%02x:%u", Used == 0 ? u"" : u" ",
                    UINT32(Package->Type), Length);
      // Tested after printing, so the end package and a package with a bad length both appear in
      // the layout. A length of 0 would otherwise leave At where it is and repeat the loop without
      // end.
      if (Length < sizeof(EFI_HII_PACKAGE_HEADER) || Package->Type == EFI_HII_PACKAGE_END) {
        break;
      }
      At += Length;
    }
  }
  if (R.Verbose()) {
    R.Line(u"routing list export layout: %r, %s", Status, Layout);
  }
  if (Status != EFI_SUCCESS) {
    R.MismatchStatus(u"status", EFI_SUCCESS, Status);
  } else if (StrCmp(Layout, gHiiDiffRoutingExportLayout) != 0) {
    R.Mismatch(u"packages", gHiiDiffRoutingExportLayout, Layout);
  }
  R.End();
}

// Builds up in the order driver handle, then package list, and takes down in reverse, because the
// list is registered for that handle. The string package list of HiiDiffRun stays registered
// meanwhile.
VOID RunRouting(REPORTER &R, const HII_DIFF_PROTOCOLS &P, const HII_DIFF_TABLE &Table) {
  if (Table.RoutingCount == 0) {
    return;
  }
  // The callbacks and the Routing pointer must be in place before the install below, since the
  // interface can be called as soon as it is published.
  gDriver.Access = {DriverExtractConfig, DriverRouteConfig, DriverCallback};
  gDriver.Routing = P.ConfigRouting;
  // Starting from NULL makes the install create a new handle and store it here.
  EFI_HANDLE DriverHandle = nullptr;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      &DriverHandle, &gEfiDevicePathProtocolGuid, const_cast<UINT8 *>(gHiiDiffDriverPath),
      &gEfiHiiConfigAccessProtocolGuid, &gDriver.Access, nullptr);
  if (EFI_ERROR(Status)) {
    R.Failure(u"routing driver", u"InstallMultipleProtocolInterfaces", Status);
    return;
  }
  EFI_HII_HANDLE Handle = nullptr;
  Status = P.Database->NewPackageList(
      P.Database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(gHiiDiffRoutingPackageList), DriverHandle,
      &Handle);
  if (EFI_ERROR(Status)) {
    // A failed registration skips the cases but does not return, so the driver interfaces
    // installed above are still removed at the end.
    R.Failure(u"routing package list", u"NewPackageList", Status);
  } else {
    CheckRoutingExport(R, P, Handle);
    for (UINTN I = 0; I < Table.RoutingCount; ++I) {
      RunRoute(R, P, Table.Routing[I]);
    }
    Status = P.Database->RemovePackageList(P.Database, Handle);
    if (EFI_ERROR(Status)) {
      R.Failure(u"routing package list removed", u"RemovePackageList", Status);
    }
  }
  // The interface pointers must be the same as those given to the install, or the call does not
  // find them. Left installed, the handle would keep pointing at this program's data after it has
  // ended.
  Status = gBS->UninstallMultipleProtocolInterfaces(DriverHandle, &gEfiDevicePathProtocolGuid,
                                                    const_cast<UINT8 *>(gHiiDiffDriverPath),
                                                    &gEfiHiiConfigAccessProtocolGuid, &gDriver.Access, nullptr);
  if (EFI_ERROR(Status)) {
    R.Failure(u"routing driver removed", u"UninstallMultipleProtocolInterfaces", Status);
  }
}

} // namespace

// Registers the string packages, runs the checks and tables against them, then the routing cases
// with their own list, and last removes the string list. Summary may be NULL; the other arguments
// and the three protocol pointers may not.
EFI_STATUS HiiDiffRun(const HII_DIFF_PROTOCOLS *Protocols, const HII_DIFF_TABLE *Table,
                      const HII_DIFF_OPTIONS *Options, HII_DIFF_SUMMARY *Summary) {
  if (Protocols == nullptr || Protocols->Database == nullptr || Protocols->String == nullptr ||
      Protocols->ConfigRouting == nullptr || Table == nullptr || Options == nullptr || Options->Report == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const HII_DIFF_PROTOCOLS &P = *Protocols;
  REPORTER R(*Options);

  EFI_HII_HANDLE Handle = nullptr;
  EFI_STATUS Status = P.Database->NewPackageList(
      P.Database, reinterpret_cast<const EFI_HII_PACKAGE_LIST_HEADER *>(gHiiDiffStringPackageList), nullptr,
      &Handle);
  // A success status without a handle is refused too, as the later cases would then pass NULL
  // where they mean the registered list. It is returned as EFI_NOT_READY so that the caller does
  // not take the run for a success.
  if (EFI_ERROR(Status) || Handle == nullptr) {
    R.Line(u"HII-DIFF: NewPackageList of the string packages: %r", Status);
    if (Summary != nullptr) {
      *Summary = {0, 0};
    }
    return EFI_ERROR(Status) ? Status : EFI_NOT_READY;
  }

  CheckListed(R, P, Handle);
  CheckExport(R, P, Handle, gHiiDiffStringPackageListExported, gHiiDiffStringPackageListExportedSize);
  for (UINTN I = 0; I < Table->BlockToConfigCount; ++I) {
    RunBlockToConfig(R, P, Table->BlockToConfig[I]);
  }
  for (UINTN I = 0; I < Table->ConfigToBlockCount; ++I) {
    RunConfigToBlock(R, P, Table->ConfigToBlock[I]);
  }
  for (UINTN I = 0; I < Table->GetStringCount; ++I) {
    RunGetString(R, P, Handle, Table->GetString[I]);
  }
  for (UINTN I = 0; I < Table->GetLanguagesCount; ++I) {
    RunGetLanguages(R, P, Handle, Table->GetLanguages[I]);
  }

  RunRouting(R, P, *Table);

  // Once removed, the list and its strings are gone.
  Status = P.Database->RemovePackageList(P.Database, Handle);
  if (EFI_ERROR(Status)) {
    R.Failure(u"remove package list", u"RemovePackageList", Status);
  } else {
    // Handle keeps its old value but no longer names a list, so the lookup must give EFI_NOT_FOUND
    // and leave the size at 512, the full size of RunGetString's buffer. The NULL text skips the
    // text comparison.
    constexpr HII_GET_STRING_CASE kGone = {
        u"string after RemovePackageList", "en-US", 2, HiiDiffHandleOurs, 512, FALSE, EFI_NOT_FOUND, 512, nullptr};
    RunGetString(R, P, Handle, kGone);
  }

  // Printed after the removal check so that its result is in the totals.
  R.Line(u"HII-DIFF: %lu cases, %lu mismatched", UINT64(R.Cases()), UINT64(R.Mismatched()));
  if (Summary != nullptr) {
    *Summary = {R.Cases(), R.Mismatched()};
  }
  // A single mismatched case turns the status into EFI_COMPROMISED_DATA, so a caller can judge the
  // run without passing a Summary.
  return R.Mismatched() == 0 ? EFI_SUCCESS : EFI_COMPROMISED_DATA;
}
