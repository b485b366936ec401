#pragma once
// When a carved photo or movie was taken, from its own metadata, read by the reader its catalogue row names
// (ECaptureTime): EXIF DateTimeOriginal of a JPEG or of a TIFF-family raw file (CR2, NEF, DNG, ARW, ORF,
// RW2...), or for an ISO base-media file the Exif DateTimeOriginal of a HEIF/HEIC/AVIF image's Exif item or
// of a Canon CR3's "CMT2" box, else the creation time in the movie header ("mvhd"). Each reader checks the file's first bytes itself. Every read is bounded and checked
// against the file's size, so a damaged or hostile file only ever gives no time.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

#include "core/Catalogue.h"

namespace kovra {

// Reads up to `n` bytes at `offset` into `buffer`; returns the bytes read (fewer at the end of the file).
using ByteReader = std::function<size_t(uint64_t offset, void* buffer, size_t n)>;

// Seconds since 1970-01-01 UTC of the capture as `reader` reads it, or nothing when the file carries no
// usable time. EXIF times have no zone and are read as local time, as cameras write them.
std::optional<int64_t> CaptureTimeOf(ECaptureTime reader, const ByteReader& read, uint64_t fileSize);

// The same for a file on disk.
std::optional<int64_t> CaptureTimeOfFile(ECaptureTime reader, const char* path);
// The same for the first `size` bytes of an open file that can be read (its position is moved).
std::optional<int64_t> CaptureTimeOfOpenFile(ECaptureTime reader, std::FILE* file, uint64_t size);

// A date-only MS-DOS date (as result nodes keep them) as local midnight of that day; nothing for 0 or a
// date that does not exist.
std::optional<int64_t> DosDateTime(uint16_t date);
// A file-system time (100-ns units since 1601) as seconds since 1970 UTC: read as UTC, or with `local` as
// this machine's local wall-clock time (FAT, exFAT without a UTC offset); nothing for 0 or out of range.
std::optional<int64_t> FileSystemTime(uint64_t fileTime, bool local);

}  // namespace kovra
