#pragma once
// When a carved photo or movie was taken, from its own metadata: EXIF DateTimeOriginal of a JPEG or of a
// TIFF-family raw file (CR2, NEF, DNG, ARW, ORF, RW2...), or the creation time in the movie header ("mvhd")
// of an MP4 or QuickTime file. The file is recognised by its first bytes, not by its name. Every read is
// bounded and checked against the file's size, so a damaged or hostile file only ever gives no time.
#include <cstdint>
#include <functional>
#include <optional>

namespace kovra {

// Reads up to `n` bytes at `offset` into `buffer`; returns the bytes read (fewer at the end of the file).
using ByteReader = std::function<size_t(uint64_t offset, void* buffer, size_t n)>;

// Seconds since 1970-01-01 UTC of the capture, or nothing when the file carries no usable time. EXIF times
// have no zone and are read as local time, as cameras write them.
std::optional<int64_t> CaptureTimeOf(const ByteReader& read, uint64_t fileSize);

// The same for a file on disk.
std::optional<int64_t> CaptureTimeOfFile(const char* path);

// A date-only MS-DOS date (as result nodes keep them) as local midnight of that day; nothing for 0 or a
// date that does not exist.
std::optional<int64_t> DosDateTime(uint16_t date);

}  // namespace kovra
