#pragma once
// What the deleted scan takes from one base file record: name, parent, flags, dates and data size.
#include <cstdint>
#include <string>

#include "core/NodeDetails.h"
#include "core/bytes/ByteView.h"
#include "filesystems/ntfs/NtfsAttributeList.h"

namespace kovra {

struct NtfsFileInfo {
  uint16_t m_nFlags = 0;          // bit 0 in use, bit 1 directory (the record's flags)
  uint16_t m_nCreatedDate = 0;    // MS-DOS dates of the creation and modification times; 0 when none
  uint16_t m_nModifiedDate = 0;
  NodeTimes m_times;              // creation, modification and last access of $STANDARD_INFORMATION (UTC)
  bool m_bHasName = false;
  std::u16string m_strName;
  uint32_t m_nParentId = 0;       // low 32 bits of the chosen name's parent reference
  bool m_bHasData = false;        // an unnamed $DATA was found
  uint64_t m_nSize = 0;           // its size in bytes
  uint32_t m_nIndexRootId = 0;    // a directory's own record number as its index root tells; 0 when not
};

// Fills `info` from the validated base record `record` at place `recordNumber` in the $MFT (its number,
// whatever the record states), following its attribute list through `source` (may be null: then only
// the base record is read). Returns 1 when the entry is to be listed, 0 when it is to be dropped:
// - the name is that of the first $FILE_NAME outside the DOS namespace (a DOS 8.3 alias is never
//   chosen); the parent id comes with it;
// - a file's size is that of its unnamed $DATA; a directory that has one, and a file that has an index
//   root but no data, are dropped;
// - the volume's own metadata files ("$MFT", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".",
//   "$Bitmap", "$Boot", "$BadClus", "$Secure", "$UpCase") and a record that is its own parent (the root
//   folder) are dropped;
// - otherwise the entry is kept when it has a name or (a file) data.
// `attributes` (may be null) receives the record's attributes (views into `record` and the set's own
// extension records), whatever the result.
int ParseFileRecord(ByteView record, uint64_t recordNumber, INtfsRecordSource* source, NtfsFileInfo& info,
                    NtfsAttributeSet* attributes = nullptr);

// The date part of a FILETIME (100 ns since 1601-01-01) as an MS-DOS date, without time-zone
// conversion; 0 outside 1980..2107.
uint16_t FileTimeToDosDate(uint64_t fileTime);

}  // namespace kovra
