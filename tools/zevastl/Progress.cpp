// The progress line: one thread rewrites it a few times a second while large inputs are worked on.
#include "Progress.h"

#include "ToolOutput.h"

#include "ZEVAPlatformLayer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <system_error>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace zevastl {

struct Progress::Entry {
  std::string name;
  uint64_t bytes = 0;
  uint64_t readAtStart = 0;
  const char* stage = nullptr;  // null while reading
  bool percent = true;          // whether the stage counts its progress
  uint64_t writeBytes = 0;      // writing: the bytes the save is to write, else 0
  uint64_t writtenAtStart = 0;
  std::atomic<uint32_t> permille{0};
};

namespace {

// Bytes this process has read so far, by the system's count: the plug-in's reads go through
// descriptors the tool never sees, so this is how their progress shows.
uint64_t BytesReadByProcess() { return ZEVAPlatform::BytesReadByProcess(); }
uint64_t BytesWrittenByProcess() { return ZEVAPlatform::BytesWrittenByProcess(); }

class Board {
 public:
  static Board& Get() {
    static Board* board = new Board();  // never destroyed: jobs may end after main returns
    return *board;
  }

  bool Enabled() const noexcept { return enabled_; }

  void Add(const std::shared_ptr<Progress::Entry>& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    // Shown at once, not when the thread that redraws it first runs, which may be after the read.
    Draw();
    if (!started_) {
      try {
        std::thread([this] { Run(); }).detach();
        started_ = true;
      } catch (const std::system_error&) {
        // No thread to be had: the line changes only with its stages, and a later input tries again.
      }
    }
  }

  void Remove(const std::shared_ptr<Progress::Entry>& entry) {
    std::lock_guard lock(mutex_);
    entries_.remove(entry);
    if (entries_.empty()) Clear();
  }

  void Print(const std::function<void()>& print) {
    std::lock_guard lock(mutex_);
    Clear();
    print();
  }

  // Runs change and shows the line as it now stands, without waiting for the next turn.
  void Redraw(const std::function<void()>& change) {
    std::lock_guard lock(mutex_);
    change();
    Draw();
  }

 private:
  Board() : enabled_(::isatty(STDERR_FILENO) == 1) {}

  // Holding the lock.
  void Clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

  void Run() {
    for (bool first = true;; first = false) {
      // The line appears at once, then changes a few times a second.
      if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::lock_guard lock(mutex_);
      Draw();
    }
  }

  // Holding the lock.
  void Draw() {
    if (entries_.empty()) return;
    uint64_t readingBytes = 0, readingStart = UINT64_MAX;
    for (const auto& e : entries_) {
      if (e->stage) continue;
      readingBytes += e->bytes;
      readingStart = std::min(readingStart, e->readAtStart);
    }
    const Progress::Entry& shown = *entries_.front();
    unsigned percent;
    if (!shown.stage) {
      // Reads running side by side share the count; each is shown at the share of them all.
      const uint64_t read = BytesReadByProcess() - readingStart;
      percent = static_cast<unsigned>(std::min<uint64_t>(99, readingBytes ? read * 100 / readingBytes : 0));
    } else if (shown.writeBytes) {
      const uint64_t written = BytesWrittenByProcess() - shown.writtenAtStart;
      percent = static_cast<unsigned>(std::min<uint64_t>(99, written * 100 / shown.writeBytes));
    } else {
      percent = shown.permille.load(std::memory_order_relaxed) / 10;
    }
    if (shown.percent)
      std::fprintf(stderr, "\r%s: %s %u%%\033[K", shown.name.c_str(), shown.stage ? shown.stage : "reading", percent);
    else
      std::fprintf(stderr, "\r%s: %s\033[K", shown.name.c_str(), shown.stage);
    std::fflush(stderr);
    shown_ = true;
  }

  const bool enabled_;
  std::mutex mutex_;
  std::list<std::shared_ptr<Progress::Entry>> entries_;
  bool started_ = false;
  bool shown_ = false;
};

}  // namespace

Progress::Progress(const std::string& name, uint64_t bytes) {
  Board& board = Board::Get();
  if (bytes < kProgressBytes || !board.Enabled()) return;
  entry_ = std::make_shared<Entry>();
  entry_->name = TerminalName(name);
  entry_->bytes = bytes;
  entry_->readAtStart = BytesReadByProcess();
  board.Add(entry_);
}

Progress::~Progress() {
  if (entry_) Board::Get().Remove(entry_);
}

void Progress::Stage(const char* stage, bool percent) {
  if (!entry_) return;
  entry_->permille.store(0, std::memory_order_relaxed);
  Board::Get().Redraw([&] {
    entry_->stage = stage;
    entry_->percent = percent;
    entry_->writeBytes = 0;
  });
}

void Progress::Writing(uint64_t bytes) {
  if (!entry_) return;
  Board::Get().Redraw([&] {
    entry_->stage = "writing";
    entry_->percent = true;
    entry_->writeBytes = std::max<uint64_t>(bytes, 1);
    entry_->writtenAtStart = BytesWrittenByProcess();
  });
}

std::atomic<uint32_t>* Progress::Permille() noexcept { return entry_ ? &entry_->permille : nullptr; }

void WithoutProgressLine(const std::function<void()>& print) {
  Board& board = Board::Get();
  if (!board.Enabled()) {
    print();
    return;
  }
  board.Print(print);
}

}  // namespace zevastl
