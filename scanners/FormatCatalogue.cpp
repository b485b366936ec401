/*
 * Holds the constant table of file formats and answers questions about an extension from it. Each
 * row ties a group, a label and one or more extension names to a scanner class, a preview kind, a
 * capture-time source and, for some formats, a content check. Other code reads the table through
 * kCatalogue, and a scanner is made by calling the factory stored in the row's ScannerClass. The
 * two lookup functions search the rows first; the preview lookup then tries plain extension lists
 * for formats that have no row. Nothing here changes at run time.
 */
#include "scanners/FormatCatalogue.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "scanners/ContentChecks.h"
#include "scanners/docs/OfficeScan.h"
#include "scanners/docs/PdFormat.h"
#include "scanners/docs/RARScanner.h"
#include "scanners/docs/SevenZipScanner.h"
#include "scanners/docs/ZipScanner.h"
#include "scanners/image/BmpScanner.h"
#include "scanners/image/GifScanner.h"
#include "scanners/image/JpegScanner.h"
#include "scanners/image/JxlScanner.h"
#include "scanners/image/PngScanner.h"
#include "scanners/image/PsdScanner.h"
#include "scanners/image/WebPScanner.h"
#include "scanners/media/AACScanner.h"
#include "scanners/media/AIFFScanner.h"
#include "scanners/media/ASFScanner.h"
#include "scanners/media/AUScanner.h"
#include "scanners/media/AVIScanner.h"
#include "scanners/media/FLACScanner.h"
#include "scanners/media/FLVScanner.h"
#include "scanners/media/MIDIScanner.h"
#include "scanners/media/IsoMediaScanner.h"
#include "scanners/media/MP3Scanner.h"
#include "scanners/media/MatroskaScanner.h"
#include "scanners/media/OGGScanner.h"
#include "scanners/media/RAScanner.h"
#include "scanners/media/RMScanner.h"
#include "scanners/media/SWFScanner.h"
#include "scanners/media/TransportStreamScanner.h"
#include "scanners/raw/MRWScanner.h"
#include "scanners/raw/ORFScanner.h"
#include "scanners/raw/RAFScanner.h"
#include "scanners/raw/TiffScanner.h"
#include "scanners/raw/X3FScanner.h"

namespace kovra {
namespace {

// Gives every scanner class a factory of the same signature, so the table can store a plain
// function pointer and build a scanner without knowing its type. Each call makes a new object that
// the caller owns.
template <class T>
std::unique_ptr<CBaseScanner> Create() {
  return std::make_unique<T>();
}

// Pairs the name with the address of Create for T. The name is typed by hand, so it has to be kept
// in step with the template argument. Being constexpr, it lets the objects below exist without
// start-up code.
template <class T>
constexpr ScannerClass Class(const char* name) {
  return ScannerClass{name, &Create<T>};
}

// The scanner classes, one object each: rows of one class point at the same object.
constexpr ScannerClass kBmp = Class<CBmpScanner>("CBmpScanner");
// Serves one row with two names, "jpg" and "jpeg"; a second spelling needs no row of its own.
constexpr ScannerClass kJpeg = Class<CJpegScanner>("CJpegScanner");
constexpr ScannerClass kPng = Class<CPngScanner>("CPngScanner");
constexpr ScannerClass kGif = Class<CGifScanner>("CGifScanner");
// Shared by TIF, TIFF and many camera formats such as DNG, NEF, ARW and CR2, so a change to this
// scanner touches all of those rows.
constexpr ScannerClass kTiff = Class<CTiffScanner>("CTiffScanner");
// Serves the ORF, RAW and RW2 rows, whose finds are nevertheless checked by CheckTiffFind.
constexpr ScannerClass kOrf = Class<CORFScanner>("CORFScanner");
constexpr ScannerClass kMrw = Class<CMRWScanner>("CMRWScanner");
constexpr ScannerClass kRaf = Class<CRAFScanner>("CRAFScanner");
constexpr ScannerClass kX3f = Class<CX3FScanner>("CX3FScanner");
// Serves ZIP itself and the formats packed as ZIP archives: the newer Office documents, EPUB, the
// OpenDocument rows and EIP. All of them use CheckZipFind.
constexpr ScannerClass kZip = Class<CZipScanner>("CZipScanner");
constexpr ScannerClass kRa = Class<CRAScanner>("CRAScanner");
constexpr ScannerClass kRm = Class<CRMScanner>("CRMScanner");
// WAV shares this class with AVI, XVID and DIVX, as both WAV and AVI are RIFF containers.
constexpr ScannerClass kAvi = Class<CAVIScanner>("CAVIScanner");
// The one class here that serves two groups: movies and sound such as MP4 and M4A, and pictures
// such as HEIC, AVIF and CR3. The picture rows carry no content check, whereas the audio and video
// rows use CheckMovieFind.
constexpr ScannerClass kIsoMedia = Class<CIsoMediaScanner>("CIsoMediaScanner");
// One class for ASF, WMA and WMV, which are the same container under different extensions.
constexpr ScannerClass kAsf = Class<CASFScanner>("CASFScanner");
constexpr ScannerClass kAiff = Class<CAIFFScanner>("CAIFFScanner");
// Also serves the OPUS row.
constexpr ScannerClass kOgg = Class<COGGScanner>("COGGScanner");
constexpr ScannerClass kMidi = Class<CMIDIScanner>("CMIDIScanner");
constexpr ScannerClass kAu = Class<CAUScanner>("CAUScanner");
constexpr ScannerClass kFlv = Class<CFLVScanner>("CFLVScanner");
constexpr ScannerClass kSwf = Class<CSWFScanner>("CSWFScanner");
constexpr ScannerClass kMp3 = Class<CMP3Scanner>("CMP3Scanner");
// The older binary Office formats, DOC, XLS, PPT and VSD; their newer forms, such as DOCX, go
// through kZip.
constexpr ScannerClass kOffice = Class<COfficeScan>("COfficeScan");
constexpr ScannerClass kPdf = Class<CPdFormat>("CPdFormat");
constexpr ScannerClass kRar = Class<CRARScanner>("CRARScanner");
constexpr ScannerClass kWebP = Class<CWebPScanner>("CWebPScanner");
constexpr ScannerClass kJxl = Class<CJxlScanner>("CJxlScanner");
constexpr ScannerClass kPsd = Class<CPsdScanner>("CPsdScanner");
constexpr ScannerClass kMatroska = Class<CMatroskaScanner>("CMatroskaScanner");
// The MTS and M2TS rows share this class, and each lists both names in its own order, since the
// first name chooses the icon. Plain TS has a separate class.
constexpr ScannerClass kM2ts = Class<CM2TSScanner>("CM2TSScanner");
constexpr ScannerClass kTs = Class<CTSScanner>("CTSScanner");
constexpr ScannerClass kFlac = Class<CFLACScanner>("CFLACScanner");
constexpr ScannerClass kAac = Class<CAACScanner>("CAACScanner");
constexpr ScannerClass kSevenZip = Class<CSevenZipScanner>("CSevenZipScanner");

// The groups are named constants so that every row of a group carries exactly the same text; a
// spelling that differed would make a new group.
constexpr const char* kImages = "Images";
constexpr const char* kAudioVideo = "Audio/Video";
constexpr const char* kDocs = "Docs";

// Short names for the enum values, so that a row of the table fits on one line. kNoPreview is a
// definite answer: a row that has it is not looked up in the extension lists further down.
constexpr EPreviewKind kNoPreview = EPreviewKind::None;
constexpr EPreviewKind kViewer = EPreviewKind::Viewer;
constexpr EPreviewKind kPlayer = EPreviewKind::Player;
constexpr ECaptureTime kNoTime = ECaptureTime::None;
// Used by the JPG row and by every row of kTiff and kOrf, including those without a preview or a
// content check.
constexpr ECaptureTime kExif = ECaptureTime::Exif;
// Goes with kIsoMedia: every row of that class has it and no other row does. A new row for that
// class should follow suit.
constexpr ECaptureTime kIsoTimes = ECaptureTime::IsoMedia;

// group, label, scanner class, names (the first chooses the icon), preview, capture time, content check
constexpr CatalogueRow kRows[] = {
    {kImages, "BMP", &kBmp, {"bmp"}, kViewer, kNoTime},
    {kImages, "JPG", &kJpeg, {"jpg", "jpeg"}, kViewer, kExif, &CheckJpegFind},
    {kImages, "PNG", &kPng, {"png"}, kViewer, kNoTime, &CheckPngFind},
    {kImages, "GIF", &kGif, {"gif"}, kViewer, kNoTime, &CheckGifFind},
    {kImages, "TIF", &kTiff, {"tif", "tiff"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "TIFF", &kTiff, {"tiff"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "DNG", &kTiff, {"dng"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "PEF", &kTiff, {"pef"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "NEF", &kTiff, {"nef"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "ARW", &kTiff, {"arw"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "3FR", &kTiff, {"3fr"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "ORF", &kOrf, {"orf"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "RAW", &kOrf, {"raw"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "RW2", &kOrf, {"raw2", "rw2"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "CR2", &kTiff, {"cr2"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "CRW", &kTiff, {"crw"}, kViewer, kExif},
    {kImages, "SR2", &kTiff, {"sr2"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "MEF", &kTiff, {"mef"}, kViewer, kExif, &CheckTiffFind},
    {kImages, "RICOH", &kTiff, {"ricoh", "richo"}, kNoPreview, kExif, &CheckTiffFind},
    {kImages, "MRW", &kMrw, {"mrw"}, kViewer, kNoTime},
    {kImages, "RAF", &kRaf, {"raf"}, kViewer, kNoTime},
    {kImages, "X3F", &kX3f, {"x3f"}, kViewer, kNoTime},
    {kImages, "EIP", &kZip, {"eip"}, kNoPreview, kNoTime, &CheckZipFind},
    {kImages, "IIQ", &kTiff, {"iiq"}, kNoPreview, kExif, &CheckTiffFind},
    {kAudioVideo, "RA", &kRa, {"ra"}, kPlayer, kNoTime},
    {kAudioVideo, "RAM", &kRa, {"ram"}, kNoPreview, kNoTime},
    {kAudioVideo, "RM", &kRm, {"rm"}, kPlayer, kNoTime},
    {kAudioVideo, "WAV", &kAvi, {"wav"}, kNoPreview, kNoTime},
    {kAudioVideo, "MOV", &kIsoMedia, {"mov"}, kPlayer, kIsoTimes, &CheckMovieFind},
    {kAudioVideo, "AVI", &kAvi, {"avi"}, kPlayer, kNoTime},
    {kAudioVideo, "ASF", &kAsf, {"asf"}, kPlayer, kNoTime},
    {kAudioVideo, "AIFF", &kAiff, {"aiff"}, kPlayer, kNoTime},
    {kAudioVideo, "WMA", &kAsf, {"wma"}, kPlayer, kNoTime},
    {kAudioVideo, "WMV", &kAsf, {"wmv"}, kPlayer, kNoTime},
    {kAudioVideo, "AIF", &kAiff, {"aif"}, kPlayer, kNoTime},
    {kAudioVideo, "MP4", &kIsoMedia, {"mp4", "mpeg4"}, kPlayer, kIsoTimes, &CheckMovieFind},
    {kAudioVideo, "M4V", &kIsoMedia, {"m4v"}, kPlayer, kIsoTimes, &CheckMovieFind},
    {kAudioVideo, "M4A", &kIsoMedia, {"m4a"}, kPlayer, kIsoTimes, &CheckMovieFind},
    {kAudioVideo, "3GP", &kIsoMedia, {"3gp"}, kPlayer, kIsoTimes, &CheckMovieFind},
    {kAudioVideo, "3GPP", &kIsoMedia, {"3gpp"}, kPlayer, kIsoTimes, &CheckMovieFind},
    {kAudioVideo, "QT", &kIsoMedia, {"qt"}, kPlayer, kIsoTimes, &CheckMovieFind},
    {kAudioVideo, "OGG", &kOgg, {"ogg"}, kPlayer, kNoTime},
    {kAudioVideo, "MID", &kMidi, {"mid"}, kPlayer, kNoTime},
    {kAudioVideo, "MIDI", &kMidi, {"midi"}, kPlayer, kNoTime},
    {kAudioVideo, "AU", &kAu, {"au"}, kPlayer, kNoTime},
    {kAudioVideo, "SND", &kAu, {"snd"}, kPlayer, kNoTime},
    {kAudioVideo, "FLV", &kFlv, {"flv"}, kPlayer, kNoTime},
    {kAudioVideo, "XVID", &kAvi, {"xvid"}, kPlayer, kNoTime},
    {kAudioVideo, "DIVX", &kAvi, {"divx"}, kPlayer, kNoTime},
    {kAudioVideo, "SWF", &kSwf, {"swf"}, kNoPreview, kNoTime},
    {kAudioVideo, "MP3", &kMp3, {"mp3"}, kPlayer, kNoTime},
    {kDocs, "PPT", &kOffice, {"ppt"}, kNoPreview, kNoTime},
    {kDocs, "DOC", &kOffice, {"doc"}, kNoPreview, kNoTime},
    {kDocs, "XLS", &kOffice, {"xls"}, kNoPreview, kNoTime},
    {kDocs, "VSD", &kOffice, {"vsd"}, kNoPreview, kNoTime},
    {kDocs, "PPTX", &kZip, {"pptx"}, kNoPreview, kNoTime, &CheckZipFind},
    {kDocs, "DOCX", &kZip, {"docx"}, kNoPreview, kNoTime, &CheckZipFind},
    {kDocs, "XLSX", &kZip, {"xlsx"}, kNoPreview, kNoTime, &CheckZipFind},
    {kDocs, "ZIP", &kZip, {"zip"}, kNoPreview, kNoTime, &CheckZipFind},
    {kDocs, "PDF", &kPdf, {"pdf"}, kNoPreview, kNoTime, &CheckPdfFind},
    {kDocs, "RAR", &kRar, {"rar"}, kNoPreview, kNoTime},
    // Rows added to the original 61.
    {kImages, "HEIC", &kIsoMedia, {"heic"}, kViewer, kIsoTimes},
    {kImages, "HEIF", &kIsoMedia, {"heif"}, kViewer, kIsoTimes},
    {kImages, "AVIF", &kIsoMedia, {"avif"}, kViewer, kIsoTimes},
    {kImages, "CR3", &kIsoMedia, {"cr3"}, kViewer, kIsoTimes},
    {kAudioVideo, "3G2", &kIsoMedia, {"3g2"}, kPlayer, kIsoTimes, &CheckMovieFind},
    {kImages, "WEBP", &kWebP, {"webp"}, kViewer, kNoTime},
    {kImages, "JXL", &kJxl, {"jxl"}, kViewer, kNoTime},
    {kImages, "PSD", &kPsd, {"psd", "psb"}, kViewer, kNoTime},
    {kAudioVideo, "MKV", &kMatroska, {"mkv"}, kPlayer, kNoTime},
    {kAudioVideo, "WEBM", &kMatroska, {"webm"}, kPlayer, kNoTime},
    {kAudioVideo, "MTS", &kM2ts, {"mts", "m2ts"}, kPlayer, kNoTime},
    {kAudioVideo, "M2TS", &kM2ts, {"m2ts", "mts"}, kPlayer, kNoTime},
    {kAudioVideo, "TS", &kTs, {"ts"}, kPlayer, kNoTime},
    {kAudioVideo, "FLAC", &kFlac, {"flac"}, kPlayer, kNoTime},
    {kAudioVideo, "AAC", &kAac, {"aac"}, kPlayer, kNoTime},
    {kAudioVideo, "OPUS", &kOgg, {"opus"}, kPlayer, kNoTime},
    {kDocs, "7Z", &kSevenZip, {"7z"}, kNoPreview, kNoTime},
    {kDocs, "EPUB", &kZip, {"epub"}, kNoPreview, kNoTime, &CheckZipFind},
    {kDocs, "ODT", &kZip, {"odt"}, kNoPreview, kNoTime, &CheckZipFind},
    {kDocs, "ODS", &kZip, {"ods"}, kNoPreview, kNoTime, &CheckZipFind},
    {kDocs, "ODP", &kZip, {"odp"}, kNoPreview, kNoTime, &CheckZipFind},
    {kDocs, "ODG", &kZip, {"odg"}, kNoPreview, kNoTime, &CheckZipFind},
};

// Image extensions that no catalogue row gives but a file system may hold; the viewer shows them.
constexpr const char* kFileSystemViewerExtensions[] = {
    "srf", "dcr", "kdc", "k25", "nrw", "wmf", "ani", "psp", "pic", "j6i", "eps", "dpx", "pix",
    "als", "fli", "flc", "cam", "dcm", "dds", "ico", "icl", "jif", "kpq", "lff", "mng"};

// The sizes are compared first because std::equal reads as many characters from `b` as `a` has.
// The casts keep tolower defined for bytes above 127. "HEIC" equals "heic", but "tif" does not
// equal "tiff".
bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

}  // namespace

// Today's phone and camera formats a file system may hold, for the viewer and for the player (a row of
// their own, where there is one, answers first).
constexpr const char* kCurrentViewerExtensions[] = {"webp", "jxl", "heic", "heif", "hif", "avif", "cr3"};
// Of these, only "m4b" has no row in kRows, as only "hif" has none in the viewer list above; the
// others would matter if their row were removed.
constexpr const char* kCurrentPlayerExtensions[] = {"mkv", "webm", "mts", "m2ts", "ts", "3g2", "m4b", "opus"};

// A view of kRows, not a copy; the array lives as long as the program, so the span and pointers to
// its rows stay valid.
const std::span<const CatalogueRow> kCatalogue(kRows);

// The order of the steps is the rule: a row's answer is final, even when it is None, as for WAV.
// Without a row, "nrw" is found in the first list and gives Viewer, "hif" in the second gives
// Viewer, and "m4b" in the third gives Player. An unknown extension gives None. The lists hold
// names without a dot, so the extension must come without one too.
EPreviewKind PreviewKindOfExtension(std::string_view extension) {
  if (const CatalogueRow* row = RowWithName(kCatalogue, extension)) return row->m_nPreview;
  for (const char* e : kFileSystemViewerExtensions)
    if (EqualsNoCase(e, extension)) return EPreviewKind::Viewer;
  for (const char* e : kCurrentViewerExtensions)
    if (EqualsNoCase(e, extension)) return EPreviewKind::Viewer;
  for (const char* e : kCurrentPlayerExtensions)
    if (EqualsNoCase(e, extension)) return EPreviewKind::Player;
  return EPreviewKind::None;
}

// Unlike the preview lookup, this has no lists to fall back on: "hif" can be viewed but gives None
// here, because only rows name a source for the capture time.
ECaptureTime CaptureTimeOfExtension(std::string_view extension) {
  const CatalogueRow* row = RowWithName(kCatalogue, extension);
  return row ? row->m_nCaptureTime : ECaptureTime::None;
}

}  // namespace kovra
