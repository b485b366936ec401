// The content checks of the finds over fuzz input. The first byte picks the check, the rest is the find.
// The JPEG decoder's answers must also keep within the find: where it fails or ends lies inside it.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "core/FindBytes.h"
#include "scanners/ContentChecks.h"
#include "scanners/image/JpegDataCheck.h"

namespace {

using namespace kovra;

constexpr std::array<ECondition (*)(IFindBytes&, ScanState&), 7> kChecks = {
    &CheckJpegFind, &CheckPngFind, &CheckGifFind, &CheckZipFind, &CheckPdfFind, &CheckMovieFind, &CheckTiffFind};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CMemoryBytes bytes(data + 1, size - 1);
  ScanState state;
  const ECondition condition = kChecks[data[0] % kChecks.size()](bytes, state);
  if (condition != ECondition::Good && condition != ECondition::Damaged && condition != ECondition::Unchecked)
    std::abort();
  if (data[0] % kChecks.size() == 0) {
    const JpegCheckResult r = CheckJpegData(bytes);
    if (r.m_nVerdict == EJpegVerdict::Damaged && r.m_nFailOffset > size - 1) std::abort();
    if (r.m_nVerdict == EJpegVerdict::Good && r.m_nEnd > size - 1) std::abort();
  }
  return 0;
}
