// The shared web application of the browser-facing fuzz targets (WebHarness.h).
#include "fuzz/WebHarness.h"

#include <mutex>

#include "fuzz/FuzzTarget.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/web/Controls.h"
#include "platform/web/DataControls.h"
#include "platform/web/Grid.h"
#include "platform/web/Lists.h"
#include "platform/web/PageControl.h"
#include "platform/web/Pickers.h"
#include "platform/web/Tree.h"
#include "platform/web/Upload.h"

namespace fuzz {

// Runs one in-process web application over a small SQLite table and gives each input a new session
// on it. The constructor opens the database and then builds the application, whose session hook
// recreates the table and the form; freshBrowser() triggers that hook, and log lines gather until
// takeLog() hands them over. Sessions share the one connection, dataset and log held here, so
// inputs have to run one after another. The application's hooks keep a plain pointer to this
// struct, which therefore has to outlive the application.
struct WebHarness::Data {
  std::unique_ptr<db::Connection> conn;
  std::unique_ptr<db::DataSet> lines;
  std::mutex logMutex;
  std::vector<std::string> log;
};

namespace {

// The script runs again for each session on the same database file, hence the DROP first. Its rows
// cover a Gregorian and a Hijri date number, a positive, a negative and a zero amount, and NULL in
// the rate, date and stamp.
constexpr const char* kLinesTable =
    "DROP TABLE IF EXISTS Lines;"
    "CREATE TABLE Lines (Line_id INTEGER PRIMARY KEY, Memo VARCHAR(60), Amount MONEY_INT, Rate REAL,"
    " Trans_date INTEGER, Stamp VARCHAR(30), Posted SMALLINT NOT NULL DEFAULT 0);"
    "INSERT INTO Lines VALUES (1, 'rent', 12345000, 1.5, 20240305, '2024-03-05 10:30:00', 0),"
    " (2, 'fuel', -500000, 0.25, 14450915, '2023-12-31 23:59:59', 1), (3, 'tea', 0, NULL, NULL, NULL, 0);";

// The control names given here are the ones an input can refer to as "$(name)", so renaming a
// control changes what existing corpus files reach. The data-aware edits and the grid are bound to
// the same dataset, which must already be open and must outlive the form.
void buildForm(web::Session& session, db::DataSet& lines) {
  auto* f = session.createForm<web::Form>("FuzzForm", "TFuzzForm");
  auto* edit = f->add<web::Edit>("edtText");
  edit->setMaxLength(20);
  f->add<web::NumberEdit>("edtNumber");
  f->add<web::Memo>("memNotes");
  f->add<web::CheckBox>("chkFlag", "Flag");
  f->add<web::RadioGroup>("rgKind", "Kind")->setItems({"one", "two", "three"});
  auto* combo = f->add<web::ComboBox>("cmbCode");
  // The codes 7 and 9 differ from the positions 0 and 1, so mixing up a code with an index cannot
  // go unnoticed.
  combo->addItem(7, "Cash");
  combo->addItem(9, "Bank");
  f->add<web::ListBox>("lstItems")->setItems({"a", "b", "c"});
  f->add<web::CheckList>("clbItems")->setItems({"x", "y"});
  f->add<web::DatePicker>("dtpDate")->setFormat("dd/mm/yyyy");
  f->add<web::TimePicker>("dtpTime")->setFormat("hh:nn:ss AM");
  auto* tree = f->add<web::TreeView>("tvTree");
  const auto root = tree->addNode(web::TreeView::kNoNode, "root", 1);
  tree->addNode(root, "leaf", 2);
  auto* pages = f->add<web::PageControl>("pcPages");
  pages->addPage("tsOne", "One");
  pages->addPage("tsTwo", "Two");
  auto* menu = f->add<web::PopupMenu>("pmMenu");
  menu->addItem("mnOne", "One");
  auto* menuButton = f->add<web::Button>("btnMenu", "Menu");
  // The handler holds plain pointers, so both controls must still exist when the click arrives.
  menuButton->clicked().connect([menu, menuButton] { menu->popupUnder(*menuButton); });

  f->add<web::DBEdit>("dbMemo", &lines, "Memo");
  f->add<web::DBEdit>("dbAmount", &lines, "Amount");
  f->add<web::DBEdit>("dbRate", &lines, "Rate");
  f->add<web::DBEdit>("dbDate", &lines, "Trans_date");
  f->add<web::DBEdit>("dbStamp", &lines, "Stamp");
  f->add<web::DBCheckBox>("dbPosted", "Posted", &lines, "Posted");
  auto* grid = f->add<web::Grid>("grdLines", &lines);
  grid->addColumn("Line_id", "رقم", "No.", 40);
  grid->addColumn("Memo", "البيان", "Memo", 120);
  grid->addColumn("Amount", "المبلغ", "Amount", 80).displayFormat = "#,##0.0000";
  grid->addColumn("Rate", "النسبة", "Rate", 60);
  grid->addColumn("Trans_date", "التاريخ", "Date", 80);
  grid->addColumn("Stamp", "الوقت", "Stamp", 120);
  grid->addColumn("Posted", "مرحل", "Posted", 40).toggle = true;
  grid->setAllowInsert(true);
  // The format and toggle settings above are assigned after addColumn has returned, so the grid is
  // notified once they are all in place.
  grid->columnsChanged();

  auto* upload = f->add<web::FileUpload>("odFile");
  upload->setFilter(".txt,.csv");
  upload->setMaxSize(4096);
  f->showMain();
  upload->execute();
}

// Looks for fragments of exception texts anywhere in the line, with case counting:
// "vector::_M_range_check" matches through "vector::". A new log message that contains one of
// these fragments would be reported as a finding.
bool isLibraryFailure(std::string_view line) {
  static constexpr std::string_view kMarks[] = {"basic_string", "stoi", "stol", "stod", "vector::", "map::at",
                                                 "bad_variant", "bad_optional", "bad_any", "bad_function",
                                                 "json.exception", "out_of_range", "invalid_argument"};
  for (std::string_view m : kMarks)
    if (line.find(m) != std::string_view::npos) return true;
  return false;
}

}  // namespace

WebHarness& WebHarness::instance() {
  static WebHarness harness;
  return harness;
}

WebHarness::WebHarness() : data_(std::make_unique<Data>()) {
  db::ConnectParams p;
  p.engine = db::Engine::SQLite;
  // Calling scratchFolder() during construction completes that static before the harness, so at
  // exit the harness is destroyed first and its connection is gone before the folder is deleted.
  p.file = scratchFolder() / "web.db";
  p.create = true;
  data_->conn = db::Connection::open(p);
  // The dataset reaches its connection through this callback, so conn is opened first. Being
  // declared after conn, the dataset is also destroyed before it.
  data_->lines = std::make_unique<db::DataSet>([this]() -> db::Connection& { return *data_->conn; });
  data_->lines->setCommandText("SELECT Line_id, Memo, Amount, Rate, Trans_date, Stamp, Posted FROM Lines ORDER BY Line_id");
  data_->lines->setFieldTypes({{"Trans_date", db::FieldType::IntDate},
                               {"Stamp", db::FieldType::DateTime},
                               {"Posted", db::FieldType::Flag}});
  makeApp();
}

WebHarness::~WebHarness() = default;

void WebHarness::makeApp() {
  // The browser was built on the current application, so it has to go before the application does.
  browser_.reset();
  app_.reset();
  web::ApplicationConfig cfg;
  cfg.sweepInterval = std::chrono::milliseconds(0);
  cfg.handlerThreads = 2;
  cfg.cacheRoot = scratchFolder() / "cache";
  cfg.trustedProxies = {"127.0.0.1", "10.0.0.1"};
  // Captures the Data pointer, which stays the same when the application is rebuilt. As data_ is
  // declared before app_, it is still there while the application shuts down.
  cfg.log = [d = data_.get()](const std::string& line) {
    // The application has its own handler threads, so a line may be written while takeLog() is
    // reading.
    std::lock_guard lock(d->logMutex);
    d->log.push_back(line);
  };
  cfg.onSessionStart = [d = data_.get()](web::Session& s) {
    // The table and the dataset start as they were for every session.
    if (d->lines->isActive()) d->lines->close();
    // The dataset is closed before its table is dropped and reopened before the form binds to it.
    // An older session still alive would see its rows reset too.
    auto r = d->conn->runScript(kLinesTable);
    if (!r.ok) fail("cannot reset the fuzz table", r.error);
    d->lines->open();
    buildForm(s, *d->lines);
  };
  app_ = std::make_unique<web::Application>(std::move(cfg));
  browser_ = std::make_unique<web::HeadlessBrowser>(*app_);
  // A loaded machine may be slow; a hang never answers at all.
  browser_->setTimeout(std::chrono::seconds(30));
}

// The returned reference is good only until the next call, which may replace both the application
// and the browser. A failed start is reported as a finding, with the reply's body in the message.
web::HeadlessBrowser& WebHarness::freshBrowser() {
  // Sessions that inputs started for themselves are unreachable afterwards;
  // a new application drops them before they add up.
  if (app_->sessionCount() > 8) makeApp();
  const web::Reply r = browser_->start();
  if (!r.ok())
    fail("a session did not start", "HTTP " + std::to_string(r.httpStatus) + ", status " + r.status + ": " + r.body);
  return *browser_;
}

std::vector<std::string> WebHarness::takeLog() {
  std::lock_guard lock(data_->logMutex);
  // Takes the lines and leaves an empty list under a single lock, so no line written in between is
  // lost or returned twice.
  return std::exchange(data_->log, {});
}

void checkNoLibraryFailure(const std::vector<std::string>& log, std::string_view input) {
  for (const std::string& line : log)
    if (isLibraryFailure(line)) fail("a library exception reached the log: " + line, shown(input));
}

// Goes through the text once and never rescans what it inserted, so a "$" inside a replacement
// stays as it is.
std::string withSessionValues(std::string_view text, web::HeadlessBrowser& browser) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // compare() stops at the end of the text, so a cut-off "$CS" simply does not match and is
    // copied byte by byte.
    if (text.compare(i, 5, "$CSRF") == 0) {
      out += browser.csrf();
      i += 5;
    } else if (text.compare(i, 4, "$SID") == 0) {
      out += browser.cookie();
      i += 4;
    } else if (text.compare(i, 4, "$SEQ") == 0) {
      out += std::to_string(browser.nextSeq());
      i += 4;
    } else if (text.compare(i, 2, "$(") == 0 && text.find(')', i) != std::string_view::npos) {
      // For "$(edtText)" at i = 0, close is 9 and the name is the 7 characters from position 2. An
      // unknown name is copied through with its brackets, and "$(" with no ")" after it is treated
      // as ordinary text.
      const std::size_t close = text.find(')', i);
      const web::ClientNode* node = browser.find(text.substr(i + 2, close - i - 2));
      out += node ? node->id : std::string(text.substr(i, close + 1 - i));
      i = close + 1;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace fuzz
