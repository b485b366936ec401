#pragma once
// Pictures of found items for the result page's thumbnail grid and preview pane, decoded outside this
// process by the picture helper (`picora --thumbnail-server`, viewer/ThumbnailProtocol.h) with the
// viewer's decoders and limits.
//
// Want() queues an item; the picture arrives later through Ready() and is then returned by Find(). Only
// what is asked for is read and decoded: the grid asks for the items it paints. The queue keeps the
// kMaxPending most recent wishes (the newest first, the pane's before the grid's), so items scrolled past
// before their turn are never read. Pictures are kept in a cache of kCacheBytes.
//
// The item's bytes are read from the drive (g_pDevice) on this thread, in pieces of at most kPieceBytes
// per turn of the event loop, into a private temporary folder (mode 0700), and handed to the helper by
// path; the copy is deleted when the helper has answered. Nothing is read while the drive-busy check says
// another command owns the drive (a recovery runs under a modal dialog). One file is with the helper at a
// time, so a helper that dies, breaks the protocol or takes longer than the time limit did so on that
// file: the file is marked (Marked(), its picture says why) and never handed over again, and the next
// request starts a new helper. The helper's replies are checked before use; nothing of them is decoded
// here but raw pixels.
//
// Photos are asked for as pictures, video and audio as a frame with the duration; other items get no
// request. Everything runs on the GUI thread and nothing waits.
#include <QCache>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/ByteRun.h"
#include "core/ResultNode.h"
#include "viewer/ThumbnailProtocol.h"

class QTemporaryDir;

namespace kovra {

enum class EPictureUse : uint8_t { Thumbnail = 0, Pane = 1 };

struct ItemPicture {
  QImage m_image;              // null: none
  uint32_t m_nDurationMs = 0;  // video and audio; 0 when not known
  bool m_bMarked = false;      // the helper ended (or hung) on this file
  QString m_strWhy;            // why there is no picture
  int m_nSide = 0;             // the side it was asked for
};

inline constexpr int kThumbnailSide = 128;
inline constexpr int kMaxPending = 64;
inline constexpr qint64 kCacheBytes = 48LL << 20;
inline constexpr uint64_t kPieceBytes = 1 << 20;
inline constexpr int kSliceMs = 8;                      // reading per turn of the event loop
inline constexpr int kBusyRetryMs = 250;                // while another command owns the drive
inline constexpr uint64_t kMaxPictureBytes = 256ULL << 20;  // larger items are not read for a picture
inline constexpr int kPictureTimeoutMs = 45000;         // the viewer's 30 s decode limit and some room
inline constexpr int kFrameTimeoutMs = 25000;
inline constexpr const char* kHelperEndedText = "The picture decoder ended on this file.";

class CThumbnailSource : public QObject {
  Q_OBJECT
 public:
  explicit CThumbnailSource(QObject* parent = nullptr);
  ~CThumbnailSource() override;  // ends the helper; the temporary folder goes with its copies

  // Asks for the picture of `node` at `side` pixels (the pane's side may change; a cached picture smaller
  // than asked is asked for again). Items without a picture kind are ignored.
  void Want(const ResultNode* node, EPictureUse use, int side = kThumbnailSide);
  // The picture when it has arrived (null otherwise); valid until the next call into this object.
  const ItemPicture* Find(const ResultNode* node, EPictureUse use) const;
  bool Marked(const ResultNode* node) const { return m_marked.contains(node); }
  // Forgets every picture, wish and mark (the result tree is about to be replaced).
  void Clear();

  // Whether another command owns the drive now; default: never.
  void SetDriveBusyCheck(std::function<bool()> busy) { m_fnDriveBusy = std::move(busy); }
  // The helper; default: picora beside this program with kServerArgument. Tests point it elsewhere.
  void SetHelper(const QString& program, const QStringList& arguments);
  // How many files were handed to the helper so far.
  int RequestsSent() const { return m_nRequestsSent; }
  qint64 HelperProcessId() const { return m_helper.processId(); }
  int HelperStarts() const { return m_nHelperStarts; }

 signals:
  void Ready(const ResultNode* node, EPictureUse use);

 private:
  struct Wish {
    const ResultNode* m_pNode;
    EPictureUse m_nUse;
    int m_nSide;
  };
  struct Copy {
    Wish m_wish;
    QString m_strPath;
    std::unique_ptr<QFile> m_pFile;
    std::vector<ByteRun> m_runs;
    size_t m_nRun = 0;
    uint64_t m_nRunDone = 0;
    bool m_bFrame = false;
    uint32_t m_nRequestId = 0;  // the id the helper's reply must carry
  };
  static quint64 Key(const ResultNode* node, EPictureUse use) { return quint64(quintptr(node)) << 1 | quint64(use); }
  void Pump();
  bool StartCopy(const Wish& wish);
  bool ContinueCopy(const QElapsedTimer& slice);  // true when the copy is complete
  void SendReady();
  void OnOutput();
  void OnHelperGone();
  void Settle(const Wish& wish, ItemPicture picture);
  void MarkCurrent(const QString& why);
  bool EnsureHelper();
  void EndHelper();
  void DropCopy(std::optional<Copy>& copy);
  QString Folder();

  std::deque<Wish> m_wishes;
  std::optional<Copy> m_copy;    // being read from the drive
  std::optional<Copy> m_ready;   // read, waiting for the helper
  std::optional<Copy> m_sent;    // with the helper
  uint32_t m_nNextId = 1;
  QProcess m_helper;
  QString m_strHelper;
  QStringList m_helperArguments;
  int m_nHelperStarts = 0;
  bool m_bHelperMissing = false;
  bool m_bHelperEnding = false;
  thumbnails::CFrameReader m_reader;
  QTimer m_pump;
  QTimer m_replyTimer;
  QCache<quint64, ItemPicture> m_cache;
  QSet<const ResultNode*> m_marked;
  std::function<bool()> m_fnDriveBusy;
  std::unique_ptr<QTemporaryDir> m_pFolder;
  int m_nRequestsSent = 0;
};

// The runs of the drive's medium that hold `node`'s bytes in file order; nothing when they cannot be
// placed (the item is then copied whole by the recovered-file writer, if it is small).
std::optional<std::vector<ByteRun>> ItemRuns(const ResultNode& node);

}  // namespace kovra
