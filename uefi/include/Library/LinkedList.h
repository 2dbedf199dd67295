// Doubly linked lists of LIST_ENTRY nodes embedded in records, with the
// semantics of the EDK II BaseLib list functions: a list is a head node whose
// ForwardLink is the first entry and whose BackLink the last; an empty list
// points at itself. Header-only, for both builds.
#pragma once

#include <Uefi/UefiBaseType.h>

struct LIST_ENTRY {
  LIST_ENTRY *ForwardLink;
  LIST_ENTRY *BackLink;
};
static_assert(sizeof(LIST_ENTRY) == 16 && offsetof(LIST_ENTRY, BackLink) == 8, "LIST_ENTRY layout");

inline LIST_ENTRY *InitializeListHead(LIST_ENTRY *ListHead) {
  ListHead->ForwardLink = ListHead;
  ListHead->BackLink = ListHead;
  return ListHead;
}

inline BOOLEAN IsListEmpty(const LIST_ENTRY *ListHead) {
  return ListHead->ForwardLink == ListHead;
}

// Appends Entry at the end of the list.
inline LIST_ENTRY *InsertTailList(LIST_ENTRY *ListHead, LIST_ENTRY *Entry) {
  Entry->ForwardLink = ListHead;
  Entry->BackLink = ListHead->BackLink;
  Entry->BackLink->ForwardLink = Entry;
  ListHead->BackLink = Entry;
  return ListHead;
}

// Unlinks Entry; returns the entry that followed it.
inline LIST_ENTRY *RemoveEntryList(const LIST_ENTRY *Entry) {
  LIST_ENTRY *Next = Entry->ForwardLink;
  Next->BackLink = Entry->BackLink;
  Entry->BackLink->ForwardLink = Next;
  return Next;
}

// The record of type T in which Link is the member at Offset bytes.
template <typename T> inline T *ListRecord(LIST_ENTRY *Link, UINTN Offset) {
  return reinterpret_cast<T *>(reinterpret_cast<UINT8 *>(Link) - Offset);
}
