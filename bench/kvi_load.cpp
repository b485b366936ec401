// Loading a saved scan: the time ReadScanInfoFile takes to read a .kvi and rebuild its result tree, the
// number of entries, and the memory the loaded tree holds (resident set after the load against before it,
// and the process's peak).
// Usage: build/bin/bench_kvi_load FILE.kvi [RUNS]      (default 3 runs; the best time is reported)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/ResultNode.h"
#include "session/ScanInfo.h"

using namespace kovra;

namespace {

double StatusMiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
  return 0;
}

uint64_t CountNodes(const ResultNode& root) {
  uint64_t count = 0;
  std::vector<const ResultNode*> pending{&root};
  while (!pending.empty()) {
    const ResultNode* n = pending.back();
    pending.pop_back();
    for (const ResultNode* c = n->m_pFirstChild; c; c = c->m_pNextSibling) {
      ++count;
      pending.push_back(c);
    }
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.kvi [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  double best = 1e30;
  uint64_t entries = 0;
  double heldMiB = 0;
  for (int run = 0; run < runs; ++run) {
    const double before = StatusMiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    ScanInfoHeader header;
    std::unique_ptr<ResultNode> root;
    const ScanInfoOutcome outcome = ReadScanInfoFile(argv[1], header, root);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!outcome.Ok()) {
      std::fprintf(stderr, "%s: %s\n", argv[1], outcome.m_strMessage.c_str());
      return 1;
    }
    best = std::min(best, seconds);
    entries = CountNodes(*root);
    heldMiB = StatusMiB("VmRSS") - before;
    const auto freeStart = std::chrono::steady_clock::now();
    root.reset();
    const double freeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - freeStart).count();
    std::printf("run %d: load %.3f s, release %.3f s, resident +%.1f MiB\n", run + 1, seconds, freeSeconds, heldMiB);
  }
  std::printf("%llu entries: best load %.3f s, peak resident %.1f MiB\n", (unsigned long long)entries, best,
              StatusMiB("VmHWM"));
  return 0;
}
