// The module state of RemoteDiagDxe, shared by every part of the driver, and
// the entry's steps.
#pragma once

#include <Uefi.h>
#include <Protocol/HiiConfigRouting.h>
#include <Protocol/HiiDatabase.h>
#include <Protocol/HiiString.h>
#include <Protocol/RemoteDiag.h>
#include <Protocol/SetupQuestionRegistry.h>
#include <Protocol/Smbios.h>
#include <SetupQuestion.h>

#include "AdvancedIfr.h"

namespace RemoteDiag {

// Zero at load; filled by the entry point.
struct REMOTE_DIAG_MODULE {
  EFI_HANDLE ImageHandle;
  EFI_SYSTEM_TABLE *SystemTable;
  EFI_BOOT_SERVICES *BootServices;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  // Located once at start; NULL when the platform has none.
  const EFI_HII_STRING_PROTOCOL *HiiString;
  const EFI_HII_DATABASE_PROTOCOL *HiiDatabase;
  const EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRouting;
  EFI_SMBIOS_PROTOCOL *Smbios;
  // The driver's own string package; every message is read through it. NULL
  // when the package could not be added.
  EFI_HII_HANDLE DriverHiiHandle;
  // The button labels of the message boxes, found or added by the first
  // message box and kept.
  EFI_HII_HANDLE DialogButtonHiiHandle;
  // TRUE while a run started by the trigger event is in progress.
  BOOLEAN UnattendedRun;
  // Seconds after which the run's message dialogs close by themselves; 0 = never.
  UINT8 DialogTimeout;
};

extern constinit REMOTE_DIAG_MODULE gModule;

// GUID of the package list holding the driver's messages.
inline constexpr EFI_GUID gRemoteDiagStringPackageGuid = {
    0x8F163A88, 0x2376, 0x40B3, {0x89, 0xF7, 0xAA, 0xC7, 0x3E, 0x29, 0xE9, 0x41}};

// The driver's version, "7-5-858", as GetVersion reports it.
inline constexpr INT32 VERSION_MAJOR = 7;
inline constexpr INT32 VERSION_MINOR = 5;
inline constexpr INT32 VERSION_BUILD = 858;
// Size of the pool buffer GetVersion returns (zero-filled beyond the text).
inline constexpr UINTN VERSION_BUFFER_SIZE = 20;

// The questions of the Remote Diagnostics pages this driver answers, as the
// Advanced formset declares them.
inline constexpr EFI_QUESTION_ID QUESTION_CUSTOM_DOWNLOAD_ADDRESS = AdvancedQuestionCustomDownloadAddress;
inline constexpr EFI_QUESTION_ID QUESTION_EXECUTE_REMOTE_QUILLET = AdvancedQuestionExecuteRemoteQuillet;
inline constexpr EFI_QUESTION_ID QUESTION_CUSTOM_UPLOAD_ADDRESS = AdvancedQuestionCustomUploadAddress;
inline constexpr EFI_QUESTION_ID QUESTION_USERNAME = AdvancedQuestionUploadUsername;
inline constexpr EFI_QUESTION_ID QUESTION_PASSWORD = AdvancedQuestionUploadPassword;
inline constexpr EFI_QUESTION_ID QUESTION_LAST_EXECUTION_RESULT = AdvancedQuestionLastExecutionResult;

// The question handlers, one per question (the run's, ExecuteRemoteDiagHandler,
// is in run/controller/ExecutionController.h). Each returns
// EFI_INVALID_PARAMETER, with nothing shown, for a NULL context or another
// question's ID.
EFI_STATUS EFIAPI OnCustomDownloadAddress(SETUP_QUESTION_CONTEXT *Context);
EFI_STATUS EFIAPI OnCustomUploadAddress(SETUP_QUESTION_CONTEXT *Context);
EFI_STATUS EFIAPI OnUsername(SETUP_QUESTION_CONTEXT *Context);
EFI_STATUS EFIAPI OnPassword(SETUP_QUESTION_CONTEXT *Context);
EFI_STATUS EFIAPI OnLastExecutionResult(SETUP_QUESTION_CONTEXT *Context);

struct QUESTION_HANDLER_ENTRY {
  EFI_QUESTION_ID QuestionId;
  SETUP_QUESTION_HANDLER Handler;
};
// The handlers in registration order.
inline constexpr UINTN QUESTION_HANDLER_COUNT = 6;
extern constinit const QUESTION_HANDLER_ENTRY QuestionHandlers[QUESTION_HANDLER_COUNT];

// RemoteDiagProtocol's functions and the instance installed on the image handle.
EFI_STATUS EFIAPI GetVersion(REMOTE_DIAG_PROTOCOL *This, CHAR8 **Version);
EFI_STATUS EFIAPI Run(REMOTE_DIAG_PROTOCOL *This, BOOLEAN Upload, REMOTE_DIAG_PROGRESS UploadProgress,
                      REMOTE_DIAG_PROGRESS ExtractProgress, REMOTE_DIAG_PROGRESS DownloadProgress);
extern constinit REMOTE_DIAG_PROTOCOL gRemoteDiagProtocol;

// The notify function of the run event, called at TPL_CALLBACK once
// RemoteDiagTriggerProtocol is installed: the unattended run
// (run/controller/ExecutionController.cpp).
VOID EFIAPI RemoteDiagRunNotify(EFI_EVENT Event, VOID *Context);

// Whether an unattended run is due in this boot: the "Execute On Next Boot"
// request (consumed here, before any run) or else the schedule against the
// last execution record. *Due is FALSE on every failure before the request
// is found; a settings variable shorter than the record is not due
// (EFI_BAD_BUFFER_SIZE), as is a last execution record too short to hold
// its time.
EFI_STATUS CheckRunDue(BOOLEAN *Due);

// Keeps the handles and tables and locates the protocols of the module state.
VOID StartModule(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// The start-up sequence after StartModule: registrations, string package,
// RemoteDiagProtocol, and the run event when a run is due. StringPackages is
// the compiled package array of the driver's messages.
EFI_STATUS ModuleEntry(const UINT8 *StringPackages);

} // namespace RemoteDiag
