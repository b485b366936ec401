/*
 * Gets small pictures of found items from a helper process, so that no decoding happens here.
 * Want() queues a wish; Pump() runs from a timer in short slices and copies one item at a time to
 * a temporary file, which SendReady() passes to the helper and OnOutput() hears back about. An
 * item moves from the queue through m_copy, m_ready and m_sent, which hold one each, so the next
 * copy can be prepared while the helper works. Success and failure both end in Settle(), which
 * caches the result and emits Ready. Nodes are held as bare pointers, so Clear() has to come
 * before they are freed.
 */
#include "ui/preview/ThumbnailSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "core/DiskDrive.h"
#include "filesystems/FileSystemContent.h"
#include "recovery/ResultWriter.h"
#include "ui/preview/PreviewCommand.h"

namespace kovra {
namespace {

constexpr uint64_t kWholeCopyLimit = 8ULL << 20;  // items without placed runs are copied whole up to this

// The item's extension for the copy's name (the decoders choose by it): letters and digits only.
QString SafeExtension(const ResultNode& node) {
  const QString name = QStringView(node.Name()).toString();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  QString extension;
  if (dot >= 0) {
    // Stops at the first unfit character instead of skipping it: "jpeg-old" gives "jpeg", while
    // "~1" gives nothing and so becomes "bin".
    for (const QChar c : name.mid(dot + 1)) {
      if (extension.size() >= 8 || c.unicode() > 127 || !c.isLetterOrNumber()) break;
      extension += c;
    }
  }
  return extension.isEmpty() ? QStringLiteral("bin") : extension;
}

}  // namespace

std::optional<std::vector<ByteRun>> ItemRuns(const ResultNode& node) {
  if (!g_pDevice || node.IsFolder()) return std::nullopt;
  std::vector<ByteRun> runs;
  if (node.m_nOrigin != 0) {
    // Rejects a start that would overflow 64 bits before it is computed. In range, m_nStart 10
    // with m_nDataOffset 24 gives byte 5144.
    if (node.m_nStart > (UINT64_MAX - node.m_nDataOffset) / 512) return std::nullopt;
    const uint64_t start = node.m_nStart * 512 + node.m_nDataOffset;
    const uint64_t medium = g_pDevice->SizeInBytes();
    if (start >= medium) return std::nullopt;
    // The run is cut at the end of the medium: an item of 1000 bytes that starts 600 bytes before
    // the end gets a run of 600.
    runs.push_back({0, start, std::min(node.m_nSize, medium - start)});
    return runs;
  }
  if (!FileSystemItemRuns(node, *g_pDevice, runs)) return std::nullopt;
  return runs;
}

CThumbnailSource::CThumbnailSource(QObject* parent)
    : QObject(parent),
      m_strHelper(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("picora"))),
      m_helperArguments{QLatin1String(thumbnails::kServerArgument)},
      m_cache(int(kCacheBytes >> 10)) {
  m_pump.setInterval(0);
  connect(&m_pump, &QTimer::timeout, this, &CThumbnailSource::Pump);
  m_replyTimer.setSingleShot(true);
  connect(&m_replyTimer, &QTimer::timeout, this, [this] {
    MarkCurrent(QLatin1String(kHelperEndedText));
    EndHelper();
  });
  m_helper.setStandardErrorFile(QProcess::nullDevice());
  connect(&m_helper, &QProcess::readyReadStandardOutput, this, &CThumbnailSource::OnOutput);
  connect(&m_helper, &QProcess::finished, this, &CThumbnailSource::OnHelperGone);
  connect(&m_helper, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A program that cannot start emits no finished signal, so the clean-up is called here. The
    // flag is set first because OnHelperGone() picks its text by it; it then blocks further starts
    // until SetHelper().
    if (error == QProcess::FailedToStart) {
      m_bHelperMissing = true;
      OnHelperGone();
    }
  });
}

CThumbnailSource::~CThumbnailSource() {
  m_helper.disconnect(this);
  if (m_helper.state() != QProcess::NotRunning) {
    m_helper.closeWriteChannel();  // the helper ends when its input does
    if (!m_helper.waitForFinished(1000)) m_helper.kill();
    m_helper.waitForFinished(1000);
  }
}

void CThumbnailSource::SetHelper(const QString& program, const QStringList& arguments) {
  m_strHelper = program;
  m_helperArguments = arguments;
  m_bHelperMissing = false;
}

void CThumbnailSource::Want(const ResultNode* node, EPictureUse use, int side) {
  if (!node || node->IsFolder() || m_marked.contains(node)) return;
  const PreviewKind kind = PreviewKindOfName(QStringView(node->Name()).toString());
  if (kind == PreviewKind::None) return;
  side = std::clamp(side, thumbnails::kMinSide, thumbnails::kMaxSide);
  if (const ItemPicture* have = m_cache.object(Key(node, use))) {
    // A failure is final while it stays cached. A picture made for side 128 answers a wish for 96
    // but not one for 256; m_nSide is the side asked for, so a small original is not fetched over
    // and over.
    if (have->m_image.isNull() || have->m_nSide >= side) return;  // a larger one is wanted now
  }
  for (const std::optional<Copy>* busy : {&m_copy, &m_ready, &m_sent}) {
    if (*busy && (*busy)->m_wish.m_pNode == node && (*busy)->m_wish.m_nUse == use) return;
  }
  const auto same = [&](const Wish& w) { return w.m_pNode == node && w.m_nUse == use; };
  m_wishes.erase(std::remove_if(m_wishes.begin(), m_wishes.end(), same), m_wishes.end());
  const Wish wish{node, use, side};
  if (use == EPictureUse::Pane) {
    m_wishes.push_front(wish);
  } else {
    // The newest first, behind the pane's.
    auto at = std::find_if(m_wishes.begin(), m_wishes.end(), [](const Wish& w) { return w.m_nUse != EPictureUse::Pane; });
    // With pane wish P and grid wishes A and B queued, a new grid wish C gives P, C, A, B.
    // Overflow is cut from the back, where the oldest grid wishes are, without a Ready signal;
    // they have to be asked for again.
    m_wishes.insert(at, wish);
  }
  while (m_wishes.size() > size_t(kMaxPending)) m_wishes.pop_back();
  m_pump.start();
}

// The cache owns the result and may delete it at the next insertion or Clear(), so callers must
// use the pointer at once and not keep it.
const ItemPicture* CThumbnailSource::Find(const ResultNode* node, EPictureUse use) const {
  return m_cache.object(Key(node, use));
}

void CThumbnailSource::Clear() {
  m_wishes.clear();
  DropCopy(m_copy);
  DropCopy(m_ready);
  if (m_sent) m_sent->m_wish.m_pNode = nullptr;  // its answer is about a node that is going away
  m_cache.clear();
  m_marked.clear();
}

QString CThumbnailSource::Folder() {
  if (!m_pFolder) {
    m_pFolder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("kovra-pictures-XXXXXX")));
    if (!m_pFolder->isValid()) {
      m_pFolder.reset();
      return {};
    }
  }
  return m_pFolder->path();
}

void CThumbnailSource::DropCopy(std::optional<Copy>& copy) {
  if (!copy) return;
  // The file is closed before it is removed, since some systems refuse to delete an open one.
  copy->m_pFile.reset();
  QFile::remove(copy->m_strPath);
  copy.reset();
}

void CThumbnailSource::Pump() {
  if (!m_ready && !m_copy && m_wishes.empty()) {
    m_pump.stop();
    return;
  }
  if (m_fnDriveBusy && m_fnDriveBusy()) {
    m_pump.setInterval(kBusyRetryMs);  // looks again later, without spinning
    return;
  }
  m_pump.setInterval(0);
  QElapsedTimer slice;
  slice.start();
  while (!m_ready && slice.elapsed() < kSliceMs) {
    if (!m_copy) {
      if (m_wishes.empty()) break;
      const Wish wish = m_wishes.front();
      m_wishes.pop_front();
      // A false return means the wish is already settled as a failure, so the next one is taken
      // within the same slice.
      if (!StartCopy(wish)) continue;
    }
    if (ContinueCopy(slice)) {
      // A moved-from optional still holds a value, so without the reset m_copy would look like a
      // copy in progress.
      m_ready = std::move(m_copy);
      m_copy.reset();
    }
  }
  if (m_ready && !m_sent) SendReady();
  // A ready copy alone does not keep the timer going; OnOutput() or OnHelperGone() starts it again
  // when the helper is free.
  if (!m_copy && m_wishes.empty()) m_pump.stop();
}

bool CThumbnailSource::StartCopy(const Wish& wish) {
  const ResultNode& node = *wish.m_pNode;
  const bool frame = PreviewKindOfName(QStringView(node.Name()).toString()) == PreviewKind::Player;
  if (node.m_nSize == 0 || node.m_nSize > kMaxPictureBytes) {
    Settle(wish, {{}, 0, false, QStringLiteral("too large for a picture")});
    return false;
  }
  const QString folder = Folder();
  if (folder.isEmpty() || !g_pDevice) {
    Settle(wish, {{}, 0, false, QStringLiteral("nothing to read from")});
    return false;
  }
  Copy copy;
  copy.m_wish = wish;
  copy.m_bFrame = frame;
  copy.m_strPath = QDir(folder).filePath(QStringLiteral("item-%1.%2").arg(m_nNextId).arg(SafeExtension(node)));
  // Known runs are only noted here and read piece by piece in ContinueCopy(). The fallback below
  // writes the whole item in one go, which is why its size is limited.
  if (std::optional<std::vector<ByteRun>> runs = ItemRuns(node)) {
    copy.m_runs = std::move(*runs);
    copy.m_pFile = std::make_unique<QFile>(copy.m_strPath);
    if (!copy.m_pFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      Settle(wish, {{}, 0, false, copy.m_pFile->errorString()});
      return false;
    }
  } else if (node.m_nSize <= kWholeCopyLimit) {
    // Data the runs cannot describe (kept inside a file record, compressed): the writer puts it together.
    try {
      const WriteOutcome outcome = WriteResultItem(node, folder.toStdU16String(), *g_pDevice);
      const QString written = QString::fromStdU16String(outcome.m_path.u16string());
      // The writer picks its own file name, so the result is renamed to the numbered one. Anything
      // short of Written is discarded.
      if (outcome.m_nStatus != WriteStatus::Written || written.isEmpty() || !QFile::rename(written, copy.m_strPath)) {
        if (!written.isEmpty()) QFile::remove(written);
        Settle(wish, {{}, 0, false, QStringLiteral("cannot be read")});
        return false;
      }
    } catch (const CRecoveryAbort& abort) {
      Settle(wish, {{}, 0, false, QString::fromStdString(abort.what())});
      return false;
    }
  } else {
    Settle(wish, {{}, 0, false, QStringLiteral("cannot be read")});
    return false;
  }
  ++m_nNextId;
  m_copy = std::move(copy);
  return true;
}

// Returns true when nothing more will be read, whether the copy is whole or cut short, and false
// when the slice is used up. m_nRun and m_nRunDone keep the place for the next slice.
bool CThumbnailSource::ContinueCopy(const QElapsedTimer& slice) {
  Copy& copy = *m_copy;
  if (!copy.m_pFile) return true;  // written whole already
  std::vector<char> buffer;
  while (copy.m_nRun < copy.m_runs.size()) {
    const ByteRun& run = copy.m_runs[copy.m_nRun];
    if (copy.m_nRunDone >= run.m_nLength) {
      ++copy.m_nRun;
      copy.m_nRunDone = 0;
      continue;
    }
    if (slice.elapsed() >= kSliceMs) return false;
    // With 4096 bytes of a 5000-byte run done, at most 904 are asked for. A short read is fine, as
    // only the bytes received are counted.
    const size_t want = size_t(std::min(kPieceBytes, run.m_nLength - copy.m_nRunDone));
    buffer.resize(want);
    const int64_t got = g_pDevice ? g_pDevice->ReadBytesAt(buffer.data(), want, run.m_nMediumOffset + copy.m_nRunDone) : -1;
    if (got <= 0 || copy.m_pFile->write(buffer.data(), got) != got) {
      // What could be read is decoded: a cut file still shows its upper part.
      copy.m_nRun = copy.m_runs.size();
      break;
    }
    copy.m_nRunDone += uint64_t(got);
  }
  // The helper opens the file by its path, so buffered bytes have to reach it before the copy
  // counts as ready.
  copy.m_pFile->close();
  copy.m_pFile.reset();
  return true;
}

bool CThumbnailSource::EnsureHelper() {
  if (m_helper.state() != QProcess::NotRunning) return true;
  if (m_bHelperMissing) return false;
  m_reader.Clear();
  ++m_nHelperStarts;
  m_helper.start(m_strHelper, m_helperArguments);
  return true;
}

void CThumbnailSource::SendReady() {
  // A killed helper counts as running until its finished signal arrives, and a request written to
  // it would be lost. The copy stays in m_ready meanwhile.
  if (m_bHelperEnding) return;
  if (!EnsureHelper()) {
    const Wish wish = m_ready->m_wish;
    DropCopy(m_ready);
    Settle(wish, {{}, 0, false, QStringLiteral("the picture decoder is missing")});
    return;
  }
  m_sent = std::move(m_ready);
  m_ready.reset();
  thumbnails::Request request;
  request.m_nId = m_nNextId++;
  request.m_nKind = m_sent->m_bFrame ? thumbnails::kFrameRequest : thumbnails::kPictureRequest;
  request.m_nSide = m_sent->m_wish.m_nSide;
  request.m_strPath = m_sent->m_strPath;
  m_sent->m_nRequestId = request.m_nId;
  ++m_nRequestsSent;
  m_helper.write(thumbnails::BuildRequest(request));
  m_replyTimer.start(m_sent->m_bFrame ? kFrameTimeoutMs : kPictureTimeoutMs);
}

void CThumbnailSource::OnOutput() {
  m_reader.Append(m_helper.readAllStandardOutput());
  while (m_sent) {
    std::optional<QByteArray> payload = m_reader.Next();
    if (!payload) break;
    std::optional<thumbnails::Reply> reply = thumbnails::ParseReply(*payload, m_sent->m_wish.m_nSide);
    if (!reply || reply->m_nId != m_sent->m_nRequestId) {
      MarkCurrent(QLatin1String(kHelperEndedText));  // a helper that breaks the protocol is not trusted
      EndHelper();
      return;
    }
    m_replyTimer.stop();
    // The wish is saved and m_sent emptied before Settle(), because a receiver of Ready may call
    // Want() straight away, which looks at m_sent.
    const Wish wish = m_sent->m_wish;
    DropCopy(m_sent);
    Settle(wish, {reply->m_image, reply->m_nDurationMs, false, reply->m_strWhy, wish.m_nSide});
  }
  if (m_reader.Broken() && m_sent) {
    MarkCurrent(QLatin1String(kHelperEndedText));
    EndHelper();
    return;
  }
  if (m_ready || m_copy || !m_wishes.empty()) m_pump.start();
}

void CThumbnailSource::EndHelper() {
  if (m_helper.state() == QProcess::NotRunning) return;
  m_bHelperEnding = true;  // nothing more goes to it; OnHelperGone follows
  m_helper.kill();
}

void CThumbnailSource::OnHelperGone() {
  m_bHelperEnding = false;
  m_replyTimer.stop();
  // After a timeout or a bad reply MarkCurrent() has already emptied m_sent, so this is for a
  // helper that died by itself or did not start. Waiting copies stay and go to the next helper.
  if (m_sent) MarkCurrent(m_bHelperMissing ? QStringLiteral("the picture decoder is missing") : QLatin1String(kHelperEndedText));
  m_reader.Clear();
  if (m_ready || m_copy || !m_wishes.empty()) m_pump.start();
}

void CThumbnailSource::MarkCurrent(const QString& why) {
  if (!m_sent) return;
  m_replyTimer.stop();
  const Wish wish = m_sent->m_wish;
  DropCopy(m_sent);
  // Only an item the helper failed on goes into m_marked, which Want() refuses; otherwise one bad
  // file could end helper after helper. A missing decoder says nothing about the item.
  const bool marked = why == QLatin1String(kHelperEndedText);
  if (marked && wish.m_pNode) m_marked.insert(wish.m_pNode);
  Settle(wish, {{}, 0, marked, why, wish.m_nSide});
}

void CThumbnailSource::Settle(const Wish& wish, ItemPicture picture) {
  if (!wish.m_pNode) return;  // asked for before Clear()
  // The cost is in KiB like the cache's limit: a 256 by 256 picture at 4 bytes a pixel costs 256,
  // a failure 1. The entry is stored before Ready is emitted so that receivers can find it.
  const qint64 cost = picture.m_image.isNull() ? 1 : std::max<qint64>(1, picture.m_image.sizeInBytes() >> 10);
  m_cache.insert(Key(wish.m_pNode, wish.m_nUse), new ItemPicture(std::move(picture)), cost);
  emit Ready(wish.m_pNode, wish.m_nUse);
}

}  // namespace kovra
