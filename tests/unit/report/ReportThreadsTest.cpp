// Drawing on several threads: the file must read exactly like the one-threaded
// file (text page by page, page count, "Page N of M", embedded subset fonts),
// the process-wide pool must bound the threads of many renders at once, and a
// render that fails half-way must leave no file and no pieces behind.
// Oracles: pdftotext and pdffonts.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/report/ReportTestSupport.h"

namespace {

using namespace report;
using namespace reporttest;

using ReportThreads = ReportRender;

// Five tall rows a page keep a 300-page report quick to lay out and extract.
constexpr int kRowsPerPage = 5;

std::string ledgerBands(bool totalPages) {
  std::string footer = totalPages ? "Page [Page] of [TotalPages] — صفحة [Page] من [TotalPages]" : "Page [Page]";
  return R"(
  <band kind="pageHeader" name="Head" height="30">
    <memo width="718" height="30" align="center" rtl="true" bold="true">دفتر الأستاذ General ledger</memo>
  </band>
  <band kind="masterData" name="Rows" dataSet="db" height="190">
    <memo left="518" width="200" height="30" frame="all" align="right" rtl="true">[db.Account]</memo>
    <memo left="218" width="300" height="30" frame="all" align="right" rtl="true">[db.Notes]</memo>
    <memo left="18" width="200" height="30" frame="all" align="right" format="number:#,##0.00">[db.N / db.D]</memo>
  </band>
  <band kind="pageFooter" name="Foot" height="20">
    <memo width="718" height="20" align="center">)" +
         footer + R"(</memo>
  </band>)";
}

const char* kAccounts[] = {"الصندوق الرئيسي", "Main bank account", "مصروفات إدارية وعمومية", "Sales revenue"};
const char* kNotes[] = {"قيد إثبات المبيعات النقدية", "Transfer to branch فرع جدة", "Bank charges"};

// `rows` rows; the row numbered `failAt` (1-based) divides by zero.
TableDataSet ledgerRows(int rows, int failAt = 0) {
  TableDataSet db({"Account", "Notes", "N", "D"});
  for (int i = 1; i <= rows; ++i)
    db.addRow({text(kAccounts[i % 4]), text(kNotes[i % 3]), integer(i * 1234), integer(i == failAt ? 0 : 1)});
  return db;
}

// pdftotext ends each page with a form feed.
std::vector<std::string> pagesOf(const std::filesystem::path& pdf) {
  std::string all = pdfText(pdf);
  std::vector<std::string> pages;
  std::size_t from = 0;
  for (std::size_t ff; (ff = all.find('\f', from)) != std::string::npos; from = ff + 1)
    pages.push_back(all.substr(from, ff - from));
  return pages;
}

bool manyCores() { return drawThreadLimit() >= 2; }

TEST_F(ReportThreads, ManyThreadsPrintWhatOneThreadPrints) {
  if (!manyCores()) GTEST_SKIP() << "the process may use one core only";
  struct Case {
    int pages;
    bool parallel;  // small reports stay on one thread
  } cases[] = {{1, false}, {7, true}, {300, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages");
    TableDataSet db = ledgerRows(c.pages * kRowsPerPage);
    std::filesystem::path files[2];
    int threadsUsed[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      Report r(templateOf(ledgerBands(true)));
      r.bindDataSet("db", db);
      r.setThreads(k == 0 ? 1 : 4);
      files[k] = pdfPath("ledger-" + std::to_string(c.pages) + "-" + std::to_string(k));
      RenderResult res = r.renderPdf(files[k]);
      EXPECT_EQ(res.pages, c.pages);
      threadsUsed[k] = res.threads;
    }
    EXPECT_EQ(threadsUsed[0], 1);
    if (c.parallel) {
      EXPECT_GT(threadsUsed[1], 1) << "drawn on several threads";
    } else {
      EXPECT_EQ(threadsUsed[1], 1);
    }
    EXPECT_EQ(pdfPageCount(files[1]), c.pages);
    auto one = pagesOf(files[0]);
    auto many = pagesOf(files[1]);
    ASSERT_EQ(one.size(), static_cast<std::size_t>(c.pages));
    ASSERT_EQ(many.size(), one.size());
    for (std::size_t p = 0; p < one.size(); ++p) EXPECT_EQ(many[p], one[p]) << "page " << p + 1;
    // Right values, not only equal ones: each page's footer and first row.
    for (int p : {1, (c.pages + 1) / 2, c.pages}) {
      const std::string& page = many[static_cast<std::size_t>(p - 1)];
      std::string n = std::to_string(p), m = std::to_string(c.pages);
      EXPECT_NE(page.find("Page " + n + " of " + m), std::string::npos) << page;
      // pdftotext gives the Arabic half of the footer in visual order.
      EXPECT_NE(page.find("صفحة"), std::string::npos) << page;
      std::string firstAmount = formatNumber(integer(((p - 1) * kRowsPerPage + 1) * 1234), "#,##0.00");
      EXPECT_NE(page.find(firstAmount), std::string::npos) << firstAmount << " on page " << p << "\n" << page;
    }
    EXPECT_NE(many.front().find("General ledger"), std::string::npos);
    EXPECT_NE(many.front().find("الصندوق الرئيسي"), std::string::npos);

    // Every font embedded and subset, and the same faces as one thread uses.
    std::set<std::string> faces[2];
    for (int k = 0; k < 2; ++k) {
      auto fonts = pdfFonts(files[k]);
      ASSERT_FALSE(fonts.empty());
      for (const auto& f : fonts) {
        EXPECT_TRUE(f.embedded) << f.name << " is not embedded";
        auto plus = f.name.find('+');
        EXPECT_EQ(plus, 6u) << f.name << " is not a subset";
        faces[k].insert(f.name.substr(plus + 1));
      }
    }
    EXPECT_EQ(faces[1], faces[0]);
  }
}

// The data fails on a late page: with page totals the counting pass stops
// before anything is drawn; without them ranges are already being drawn on
// other threads when the failure comes.
TEST_F(ReportThreads, DataFailingHalfWayLeavesNoFileAndNoPieces) {
  if (!manyCores()) GTEST_SKIP() << "the process may use one core only";
  for (bool totalPages : {true, false}) {
    SCOPED_TRACE(totalPages ? "with TotalPages" : "without TotalPages");
    TableDataSet db = ledgerRows(60 * kRowsPerPage, 40 * kRowsPerPage);
    Report r(templateOf(ledgerBands(totalPages)));
    r.bindDataSet("db", db);
    r.setThreads(4);
    auto file = pdfPath("fails");
    try {
      r.renderPdf(file);
      ADD_FAILURE() << "the render succeeded";
    } catch (const ReportError& e) {
      EXPECT_NE(std::string(e.what()).find("on band \"Rows\""), std::string::npos) << e.what();
    }
    for (const auto& left : std::filesystem::directory_iterator(folder()))
      ADD_FAILURE() << left.path() << " was left behind";
    // The same report renders whole once the data is right.
    TableDataSet good = ledgerRows(60 * kRowsPerPage);
    r.bindDataSet("db", good);
    EXPECT_EQ(r.renderPdf(file).pages, 60);
    EXPECT_EQ(pdfPageCount(file), 60);
    std::filesystem::remove(file);
  }
}

// Ten renders at once share the process's drawing pool: they start no threads
// of their own beyond it, and each file is whole and in order.
TEST_F(ReportThreads, ConcurrentRendersShareThePool) {
  if (!manyCores()) GTEST_SKIP() << "the process may use one core only";
  auto threadCount = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{});
  };
  constexpr int kSessions = 10, kPages = 12;
  TableDataSet db = ledgerRows(kPages * kRowsPerPage);
  const auto before = threadCount();
  std::atomic<long> most{0};
  std::vector<RenderResult> results(kSessions);
  std::vector<std::string> failures(kSessions);
  std::vector<std::thread> sessions;
  for (int s = 0; s < kSessions; ++s) {
    sessions.emplace_back([&, s] {
      try {
        Report r(templateOf(ledgerBands(true)));
        r.bindDataSet("db", db);
        r.setBeforePrint([&](PrintObject& o) {
          if (o.bandName() != "Foot") return;  // once a page is often enough
          long n = static_cast<long>(threadCount());
          for (long seen = most.load(); n > seen && !most.compare_exchange_weak(seen, n);) {
          }
        });
        results[static_cast<std::size_t>(s)] = r.renderPdf(pdfPath("session-" + std::to_string(s)));
      } catch (const std::exception& e) {
        failures[static_cast<std::size_t>(s)] = e.what();
      }
    });
  }
  for (auto& t : sessions) t.join();
  // The sessions' own threads and the pool (if this test started it); Pango
  // now and then runs a short-lived helper thread for a font map, so allow one
  // per font map alive (each session's layout, each drawing thread). Threads
  // of their own for each render would be up to kSessions * drawThreadLimit().
  EXPECT_LE(most.load(), before + 2 * (kSessions + drawThreadLimit()));
  for (int s = 0; s < kSessions; ++s) {
    SCOPED_TRACE("session " + std::to_string(s));
    EXPECT_EQ(failures[static_cast<std::size_t>(s)], "");
    EXPECT_EQ(results[static_cast<std::size_t>(s)].pages, kPages);
    auto pages = pagesOf(pdfPath("session-" + std::to_string(s)));
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(kPages));
    for (int p = 1; p <= kPages; ++p)
      EXPECT_NE(pages[static_cast<std::size_t>(p - 1)].find("Page " + std::to_string(p) + " of 12"), std::string::npos);
  }
}

TEST_F(ReportThreads, TheProcessSettingCanKeepReportsOnOneThread) {
  if (!manyCores()) GTEST_SKIP() << "the process may use one core only";
  TableDataSet db = ledgerRows(20 * kRowsPerPage);
  setDrawThreadLimit(1);
  Report r(templateOf(ledgerBands(true)));
  r.bindDataSet("db", db);
  RenderResult one = r.renderPdf(pdfPath("limited"));
  setDrawThreadLimit(0);
  RenderResult many = r.renderPdf(pdfPath("unlimited"));
  EXPECT_EQ(one.threads, 1);
  EXPECT_GT(many.threads, 1);
  EXPECT_EQ(one.pages, 20);
  EXPECT_EQ(pagesOf(pdfPath("limited")), pagesOf(pdfPath("unlimited")));
}

}  // namespace
