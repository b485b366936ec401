#pragma once
// The NTFS reader over the device: the $MFT's run list, record lookups, the walk of the whole $MFT for
// the deleted scan, and reading one file's data back for recovery. The parsing itself lives in the pure
// functions of NtfsRecord.h, NtfsRunList.h, NtfsAttributeList.h, NtfsFileRecord.h, NtfsStream.h and
// Lznt1.h; this layer only reads bytes and hands them over.
//
// Uses the NTFS layout that DetectVolumeLayout filled (m_nMftCluster, m_nMftMirrCluster,
// m_nBytesPerMftRecord, m_nSectorsPerMftRecord, m_nSectorsPerCluster, m_nBytesPerCluster) and keeps the
// $MFT's runs in m_MftRuns. Sectors are device sectors (m_nBytesPerSector), m_nVolumeStartSector included.
// Runs on one thread at a time (the scan worker, later the thread that recovers).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/ByteRun.h"
#include "core/DiskDrive.h"
#include "core/ScanObserver.h"
#include "core/ScanState.h"
#include "filesystems/FoundEntryTree.h"
#include "filesystems/ntfs/NtfsStream.h"

namespace kovra {

// Clusters of the volume as its boot sector states them (bounded by the medium); 0 when unknown.
uint64_t NtfsVolumeClusters(NIMB_CDiskDrive& drive);

// Builds m_MftRuns from record 0 of the $MFT (or, when that record fails validation, from its copy in
// $MFTMirr), following its attribute list when the $MFT's runs do not fit in one record. Sets
// `state`->m_nProgressTotal (may be null) to the number of record slots the runs hold. Returns 1 when the
// run list is not empty. Runs pointing past the volume end the list where they start.
int LoadMftRuns(NIMB_CDiskDrive& drive, ScanState* state);

// The device sector of record `recordNumber` through m_MftRuns; false when it lies beyond the runs or in
// a run without clusters.
bool RecordToSector(const NIMB_CDiskDrive& drive, uint64_t recordNumber, uint64_t& sector);

// Reads one record (m_nBytesPerMftRecord bytes) at device sector `sector` and validates it. False when the
// read is short or fails, or the record fails validation.
bool ReadFileRecordAt(NIMB_CDiskDrive& drive, uint64_t sector, std::vector<uint8_t>& record);

// Walks every record slot of m_MftRuns and hands each listed entry to `tree`: files (with their record's
// sector and data size) through AttachToParent, folders through FindOrAddDirectory (a placeholder made
// earlier for a folder takes over the folder's name, dates and flags) and then AttachToParent. Publishes
// the slots done in `state` and calls `observer` (may be null) before each batch; a cancel request stops
// the walk, leaving the state word at 1. Returns the state word. Corrupt records are skipped and counted
// in `*skipped` (may be null).
uint32_t WalkMft(NIMB_CDiskDrive& drive, CFoundEntryTree& tree, ScanState& state, IScanObserver* observer,
                 uint64_t* skipped = nullptr);

// Writes exactly `size` bytes of the unnamed data of the file whose base record is at device sector
// `recordSector`: resident, plain (sparse runs as zeros) or compressed, following the attribute list
// for data kept in extension records. Returns 0 when the record cannot be read or validated, or when
// some bytes could not be read as recorded (they are written as zeros so that the rest keeps its place),
// or a write failed, or `state` (may be null) asked to cancel; 1 otherwise.
int ReadNtfsFile(NIMB_CDiskDrive& drive, uint64_t recordSector, uint64_t size, const NtfsByteSink& sink,
                 ScanState* state);
int ReadNtfsFile(NIMB_CDiskDrive& drive, uint64_t recordSector, uint64_t size, std::FILE* out, ScanState* state);

// The runs on the medium that hold the first `size` bytes of the same data (sparse and unknown runs hold
// none; a resident value is kept in the record, so it has none either). Returns 1 when the runs are the
// file's bytes as they are, 0 when the record cannot be read, the runs are incomplete, or the data is
// compressed (its runs then hold the compressed units).
int NtfsFileRuns(NIMB_CDiskDrive& drive, uint64_t recordSector, uint64_t size, std::vector<ByteRun>& runs);

}  // namespace kovra
