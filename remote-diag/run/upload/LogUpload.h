// The logs of a run: the upload URL built from the settings (the user name
// and password percent-encoded into it), the remote name of every log (the
// machine's serial and SKU numbers and the time of the run), and each log
// read from the RAM disk and handed to the transfer engine.
//
// The password, and every URL that carries it, is zeroed in every buffer
// that held it before the buffer is freed, in every encoding; the driver
// never shows or prints either.
#pragma once

#include <Uefi.h>
#include <Protocol/RemoteDiag.h>
#include <Protocol/SimpleFileSystem.h>

#include "settings/RemoteDiagSettings.h"

namespace RemoteDiag {

// Statuses of the upload (the transfer engine's code space for mail URLs).
inline constexpr EFI_STATUS UPLOAD_STATUS_MAIL_URL = 0xC00000000001006Dull;

// What stands in for a serial or SKU number the SMBIOS system record lacks,
// and for the time when the clock cannot be read.
inline constexpr CHAR8 UNKNOWN_SERIAL_TEXT[] = "UNKNOWNSERIAL";
inline constexpr CHAR8 UNKNOWN_SKU_TEXT[] = "UNKNOWNSKU";
inline constexpr CHAR8 UNKNOWN_TIME_TEXT[] = "NOTFOUND.log";
// The buffer of the time part of a base name.
inline constexpr UINTN LOG_TIME_PART_SIZE = 51;

// The logs an interactive and an unattended run look for, in order, each
// list ended by an empty entry. The first interactive one gets the serial
// number after its dash.
extern const CHAR8 *const InteractiveLogList[];
extern const CHAR8 *const UnattendedLogList[];

// *Url = the upload URL of Settings in a new ASCII pool string the caller
// zeroes (it may carry the password) and frees; it stays NULL when no URL is
// configured in an interactive run. A user name goes into it, with the
// password when there is one; an FTP URL without a user name gets the
// anonymous login of the build. REMOTE_DIAG_STATUS_BAD_UPLOAD_URL for an
// unattended run without a URL, a URL with a character beyond ASCII, or one
// without a "scheme://" to put the login after; UPLOAD_STATUS_MAIL_URL for
// "smtp://" and "smtps://"; EFI_OUT_OF_RESOURCES.
EFI_STATUS BuildUploadUrl(const REMOTE_DIAG_SETTINGS *Settings, CHAR8 **Url);

// Reads every log of the run's list from FileSystem and uploads it to Url
// (ASCII) with Progress. Missing logs are skipped;
// REMOTE_DIAG_STATUS_NO_LOGS when none was read; the first other failure
// (reading a log, the engine) ends the upload with its status.
EFI_STATUS UploadLogs(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem, const CHAR8 *Url,
                      REMOTE_DIAG_PROGRESS Progress);

// *BaseName = "<serial>_<SKU>_<time>.log" and *SerialNumber = the serial
// number as the SMBIOS system record has it (NULL when it has none, or an
// empty or single-space one), both new ASCII pool strings the caller frees.
// EFI_OUT_OF_RESOURCES when the base name cannot be had.
EFI_STATUS BuildLogBaseName(CHAR8 **BaseName, CHAR8 **SerialNumber);

// The remote name of Log (a local name; one starting with "\" gives its text
// after the second "\") within BaseName: the log's name inserted after the
// base name's first "_". A new ASCII pool string, or NULL.
CHAR8 *RemoteLogName(const CHAR8 *BaseName, const CHAR8 *Log);

BOOLEAN IsSmtpUrl(const CHAR8 *Url); // "smtp://" or "smtps://", case-sensitive
BOOLEAN IsFtpUrl(const CHAR8 *Url);  // "ftp://" or "ftps://", case-sensitive

// Text with every byte that is not unreserved in URLs (A-Z a-z 0-9 - . _ ~)
// written "%XX" (upper-case hex), in a new pool string; NULL when it cannot
// be allocated.
CHAR8 *PercentEncode(const CHAR8 *Text);

// Text encoded as UTF-8 and percent-encoded, in a new CHAR16 pool string
// (every buffer zeroed before it is freed: Text may be a password).
CHAR16 *EncodeCredential(const CHAR16 *Text);

// Url with "User[:Password]@" inserted after its "scheme://"; NULL for an
// empty or NULL User, a URL without "://" after its scheme, or no memory.
CHAR16 *InsertCredentials(const CHAR16 *Url, const CHAR16 *User, const CHAR16 *Password);

// Template with SerialNumber inserted after its first "-" (the template as
// it is when it has none), in a new pool string.
CHAR8 *InsertSerial(const CHAR8 *SerialNumber, const CHAR8 *Template);

// Url "/" Name in a new pool string; NULL when either is NULL.
CHAR8 *JoinUrlPath(const CHAR8 *Url, const CHAR8 *Name);

// The whole file Name below Root in a new pool buffer (*Data, *Size bytes).
// The failure of Open as it is (EFI_NOT_FOUND for a missing file);
// EFI_BAD_BUFFER_SIZE when it reads short; EFI_OUT_OF_RESOURCES.
EFI_STATUS ReadWholeFile(EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, VOID **Data, UINTN *Size);

} // namespace RemoteDiag
