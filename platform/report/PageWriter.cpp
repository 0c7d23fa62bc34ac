// Drawing recorded pages into PDF files on one thread or on the shared pool,
// and joining the pieces; see PageWriter.h.
#include "platform/report/PageWriter.h"

#include "platform/report/PdfJoin.h"

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/report/Report.h"
#include "platform/report/Value.h"

namespace report {

// ---------------------------------------------------------------------------
// Painter

void Painter::paint(cairo_t* cr, const RecordedPage& page) {
  for (const DrawOp& op : page.ops) {
    const ReportObject& obj = *op.obj;
    const Box& box = op.box;
    switch (obj.kind()) {
      case ObjectKind::Memo: {
        if (obj.fill) fillBox(cr, box, *obj.fill);
        auto& text = memos_[op.obj];
        if (!text) text = std::make_unique<MemoText>(fonts_, *obj.memo(), obj.width);
        text->setText(op.text);
        text->draw(cr, box, *obj.memo());
        drawFrame(cr, box, obj.frame);
        break;
      }
      case ObjectKind::Line:
        drawLine(cr, box.x, box.y, box.x + obj.width, box.y + obj.height, std::get<Line>(obj.content));
        break;
      case ObjectKind::Rect:
        if (obj.fill) fillBox(cr, box, *obj.fill);
        drawFrame(cr, box, obj.frame);
        break;
      case ObjectKind::Picture: {
        if (obj.fill) fillBox(cr, box, *obj.fill);
        const Picture& pic = std::get<Picture>(obj.content);
        drawPicture(cr, pictures_.get(pic.file), box, pic.scale);
        drawFrame(cr, box, obj.frame);
        break;
      }
      case ObjectKind::QrCode: {
        const QrCode& q = *obj.qrCode();
        if (obj.fill) fillBox(cr, box, *obj.fill);
        if (op.qr) drawQr(cr, *op.qr, box.x, box.y, q.codeParams.pixelSize, q.codeParams.margin);
        drawFrame(cr, box, obj.frame);
        break;
      }
    }
  }
}

namespace {

// ---------------------------------------------------------------------------
// The process-wide drawing pool

std::mutex gLimitMutex;
int gLimitSetting = 0;  // guarded by gLimitMutex

int affinityCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

// Worker threads that run tasks in the order they were submitted. Started on
// first use with drawThreadLimit() threads; they live until the process ends.
class DrawPool {
public:
  static DrawPool& instance() {
    static DrawPool pool(drawThreadLimit());
    return pool;
  }
  int size() const { return static_cast<int>(threads_.size()); }

  void submit(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

  ~DrawPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }

private:
  explicit DrawPool(int n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
  }

  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();  // tasks catch their own failures
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// ---------------------------------------------------------------------------
// One thread: draw each page as it comes

void drawPages(PdfSurface& pdf, Painter& painter, const RecordedPage& page) {
  cairo_t* cr = pdf.beginPage();
  painter.paint(cr, page);
  pdf.endPage();
}

class SerialWriter final : public PageWriter {
public:
  SerialWriter(const std::filesystem::path& file, const PdfPageSetup& setup)
      : pdf_(file, setup.widthPx, setup.heightPx, setup.title), painter_(setup.reportsFolder) {}
  void add(RecordedPage page) override { drawPages(pdf_, painter_, page); }
  int finish() override {
    pdf_.finish();
    return 1;
  }

private:
  PdfSurface pdf_;
  Painter painter_;
};

// ---------------------------------------------------------------------------
// Several threads: ranges of pages drawn into pieces, joined at the end

// A file of our own beside the report's, removed when no longer needed.
class TempFile {
public:
  explicit TempFile(const std::filesystem::path& beside) {
    std::string pattern = (beside.parent_path() / ("." + beside.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) throw ReportError("cannot write the PDF file " + beside.string());
    ::close(fd);
    path_ = pattern;
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// The pages one drawing thread wrote, in the order it wrote them. Once the
// piece's file is complete its surface and painter (fonts, layouts,
// pictures) go, so that they are not held while the pieces are joined.
struct Piece {
  Piece(const std::filesystem::path& file, const PdfPageSetup& setup)
      : temp(file), pdf(std::make_unique<PdfSurface>(temp.path(), setup.widthPx, setup.heightPx, setup.title)),
        painter(std::make_unique<Painter>(setup.reportsFolder)) {}
  void finish() {
    pdf->finish();
    pdf.reset();
    painter.reset();
  }
  TempFile temp;
  std::unique_ptr<PdfSurface> pdf;
  std::unique_ptr<Painter> painter;
  std::vector<int> pages;
};

// What a render shares with the pool's threads; they hold it by shared_ptr so
// that it outlives the last task that touches it.
struct Shared {
  explicit Shared(int threads) : maxPieces(threads) {}
  std::mutex mutex;
  std::condition_variable changed;
  const int maxPieces;  // one per thread the render may use
  int created = 0;      // pieces made or being made
  int inFlight = 0;     // ranges queued or being drawn, at most maxPieces
  bool cancelled = false;
  std::exception_ptr error;
  std::vector<std::unique_ptr<Piece>> pieces;
  std::vector<Piece*> idle;
};

void drawRange(const std::shared_ptr<Shared>& s, const std::filesystem::path& file, const PdfPageSetup& setup,
               const std::vector<RecordedPage>& pages) {
  // Each range starts a piece of its own until the render has one per thread,
  // so that ranges spread over the threads however fast each one is; then it
  // takes an idle one (with at most maxPieces ranges in flight, one is idle
  // unless making a piece failed, and then the render stops anyway).
  Piece* piece = nullptr;
  bool skip = false, create = false;
  {
    std::lock_guard lock(s->mutex);
    if (s->cancelled || s->error) {
      skip = true;
    } else if (s->created < s->maxPieces || s->idle.empty()) {
      ++s->created;
      create = true;
    } else {
      piece = s->idle.back();
      s->idle.pop_back();
    }
  }
  std::unique_ptr<Piece> fresh;
  try {
    if (create) {
      fresh = std::make_unique<Piece>(file, setup);
      piece = fresh.get();
    }
    if (!skip) {
      for (const RecordedPage& page : pages) {
        drawPages(*piece->pdf, *piece->painter, page);
        piece->pages.push_back(page.number);
      }
    }
  } catch (...) {
    std::lock_guard lock(s->mutex);
    if (!s->error) s->error = std::current_exception();
  }
  std::lock_guard lock(s->mutex);
  if (fresh) s->pieces.push_back(std::move(fresh));
  if (piece) s->idle.push_back(piece);
  --s->inFlight;
  s->changed.notify_all();
}

// Joins the pieces' pages in report order into `file`.
void joinPieces(const std::vector<std::unique_ptr<Piece>>& pieces, int pageCount, const std::filesystem::path& file) {
  std::vector<PdfJoinPart> parts;
  parts.reserve(pieces.size());
  for (const auto& piece : pieces) parts.push_back({piece->temp.path(), piece->pages});
  if (std::optional<std::string> problem = joinPdfParts(parts, pageCount, file)) throw ReportError(*problem);
}

class ParallelWriter final : public PageWriter {
public:
  ParallelWriter(const std::filesystem::path& file, const PdfPageSetup& setup, int expectedPages, int threads)
      : file_(file), setup_(setup), threads_(threads), shared_(std::make_shared<Shared>(threads)) {
    // Small ranges balance the threads; large ones cost fewer hand-overs. A
    // report of unknown length hands out ranges of a fixed size.
    range_ = expectedPages > 0 ? std::clamp(expectedPages / (threads * 4), 1, 25) : 8;
    firstRange_ = std::max(range_, kMinParallelPages);
  }

  ~ParallelWriter() override {
    std::vector<std::unique_ptr<Piece>> pieces;
    {
      std::unique_lock lock(shared_->mutex);
      shared_->cancelled = true;
      shared_->changed.wait(lock, [&] { return shared_->inFlight == 0; });
      // No task touches the pieces any more; the pool may still hold the
      // shared state a moment longer, the pieces' files go now.
      shared_->idle.clear();
      pieces = std::move(shared_->pieces);
    }
  }

  void add(RecordedPage page) override {
    ++pages_;
    held_.push_back(std::move(page));
    if (static_cast<int>(held_.size()) >= (started_ ? range_ : firstRange_)) handOut();
  }

  int finish() override {
    if (!started_) {
      // It all fitted in the first range: one thread, straight into the file.
      SerialWriter serial(file_, setup_);
      for (auto& page : held_) serial.add(std::move(page));
      held_.clear();
      return serial.finish();
    }
    if (!held_.empty()) handOut();
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->inFlight == 0; });
    if (shared_->error) std::rethrow_exception(shared_->error);
    // Finishing a piece writes its font subsets, which is real work: on the
    // pool too, one piece per task.
    shared_->inFlight = static_cast<int>(shared_->pieces.size());
    for (auto& piece : shared_->pieces) {
      DrawPool::instance().submit([s = shared_, p = piece.get()] {
        try {
          p->finish();
        } catch (...) {
          std::lock_guard failed(s->mutex);
          if (!s->error) s->error = std::current_exception();
        }
        std::lock_guard done(s->mutex);
        --s->inFlight;
        s->changed.notify_all();
      });
    }
    shared_->changed.wait(lock, [&] { return shared_->inFlight == 0; });
    if (shared_->error) std::rethrow_exception(shared_->error);
    lock.unlock();
    try {
      joinPieces(shared_->pieces, pages_, file_);
    } catch (const ReportError&) {
      throw;
    } catch (const std::exception& e) {
      throw ReportError("cannot write the PDF file " + file_.string() + ": " + e.what());
    }
    return static_cast<int>(shared_->pieces.size());
  }

private:
  void handOut() {
    {
      std::unique_lock lock(shared_->mutex);
      shared_->changed.wait(lock, [&] { return shared_->inFlight < threads_ || shared_->error; });
      if (shared_->error) std::rethrow_exception(shared_->error);
      ++shared_->inFlight;
    }
    started_ = true;
    auto pages = std::make_shared<std::vector<RecordedPage>>(std::move(held_));
    held_.clear();
    DrawPool::instance().submit([s = shared_, file = file_, setup = setup_, pages] {
      drawRange(s, file, setup, *pages);
    });
  }

  std::filesystem::path file_;
  PdfPageSetup setup_;
  int threads_;
  int range_ = 8, firstRange_ = 8;
  int pages_ = 0;
  bool started_ = false;
  std::vector<RecordedPage> held_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace

void setDrawThreadLimit(int threads) {
  std::lock_guard lock(gLimitMutex);
  gLimitSetting = std::max(0, threads);
}

int drawThreadLimit() {
  int cores = affinityCores();
  std::lock_guard lock(gLimitMutex);
  return gLimitSetting > 0 ? std::min(cores, gLimitSetting) : cores;
}

std::unique_ptr<PageWriter> makePageWriter(const std::filesystem::path& file, const PdfPageSetup& setup,
                                           int expectedPages, int threads) {
  int limit = threads > 0 ? std::min(threads, drawThreadLimit()) : drawThreadLimit();
  bool small = expectedPages > 0 && expectedPages < kMinParallelPages;
  if (limit <= 1 || small) return std::make_unique<SerialWriter>(file, setup);
  limit = std::min(limit, DrawPool::instance().size());
  if (limit <= 1) return std::make_unique<SerialWriter>(file, setup);
  return std::make_unique<ParallelWriter>(file, setup, expectedPages, limit);
}

}  // namespace report
