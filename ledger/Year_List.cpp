// TYearList: see Year_List.h.
#include "ledger/Year_List.h"

#include <tuple>

#include "components/IntDate.h"
#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "ledger/Periods.h"
#include "platform/web/Abandon.h"
#include "platform/web/DataControls.h"
#include "shell/FirmSelect.h"
#include "shell/UniFormCalendar.h"

namespace {

// Items 101 and 102 belong to the checks of a year in db1BeforePost, 103 to both delete buttons,
// and 104 to 107 to the checks of a period against its year in db2BeforePost.
constexpr MsgItem kYearListMsg[] = {
    {101, "رقم العام المالي غير صحيح.", "Incorrect fiscal year number."},
    {102, "تواريخ بداية ونهاية العام المالي غير صحيحة.", "Incorrect date start and date end values."},
    {103, "لا يمكن الإلغاء أو التعديل لوجود قيود ومعاملات مرتبطه بالسنة المالية الحالية.",
     "Can't delete or edit because journals related to current fiscal year."},
    {104, "تاريخ بداية الفترة المالية أقل من تاريخ بداية السنة المالية.",
     "Date start of Fiscal period less than date start of fiscal year."},
    {105, "تاريخ نهاية الفترة المالية أكبر من تاريخ نهاية السنة المالية.",
     "Date end of Fiscal period greater than date end of fiscal year."},
    {106, "تاريخ بداية الفترة المالية أكبر من تاريخ نهاية السنة المالية.",
     "Date Start of Fiscal period greater than date end of fiscal year."},
    {107, "تاريخ نهاية الفترة المالية أقل من تاريخ بداية السنة المالية.",
     "Date end of Fiscal period less than date start of fiscal year."},
};

// The parameter names in these texts must match those that chooseFirm and openPeriods set before
// opening the datasets. Item 1 feeds the years, item 2 the periods.
constexpr MsgItem kYearListFx[] = {
    {1, "Year_Listdb1", "Select * From Fiscal_Years Where Firm_id = :Firm_id Order By Year_id;", MsgTexts::Sql},
    {2, "Year_Listdb2", "Select * From Fiscal_Periods where (Year_id = :Year_id) and (Firm_id = :Firm_id) Order By Period_id;",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kYearListCatalogues[] = {{"Msg", kYearListMsg}, {"Fx", kYearListFx}};

// Positions in the order in which addYearListGrid adds its columns: 0 the number, 1 the start, 2
// the end, 3 the closed tick. A column added before the dates there must move these too, or the
// calendar opens for the wrong column.
constexpr int kStartColumn = 1, kEndColumn = 2;

// The date number of a date-time field; 0 for none.
std::int32_t yearListDateNumber(const db::Value& value) {
  // The time of day is dropped, so two times on one day compare as equal.
  return value.isNull() ? 0 : value.asDateTime().dateNumber();
}

// The grid keeps its own meaning for these keys in every column: Enter
// posts, Escape cancels, Down on the last row appends, F-keys are the
// form's.
bool isYearListGridKey(const web::KeyEvent& key) {
  const std::string& k = key.key;
  // The digit after F tells a function key from a typed letter: "F5" and "F12" match, while a
  // plain "F" does not and so opens the calendar in a date column.
  return k == "Enter" || k == "Escape" || k == "ArrowDown" ||
         (k.size() >= 2 && k[0] == 'F' && k[1] >= '0' && k[1] <= '9');
}

// Titles of a grid's columns, Arabic and English.
struct YearListTitles {
  const char* numberAr;
  const char* numberEn;
  const char* startAr;
  const char* startEn;
  const char* endAr;
  const char* endEn;
};

// A grid of years or periods: the number, the start and end dates (no
// typing: the calendar fills them) and the closed flag as a tick.
web::Grid* addYearListGrid(web::Container& parent, std::string name, Tx60ADODataSet& data, const char* numberField,
                           const YearListTitles& t) {
  auto* grid = parent.add<web::Grid>(std::move(name), &data);
  grid->setAlign(web::Align::Client);
  grid->setAllowInsert(true);
  grid->setTypedKeysToServer(true);
  grid->addColumn(numberField, t.numberAr, t.numberEn, 90);
  // The start must come before the end here, because kStartColumn and kEndColumn count on it.
  for (auto [field, ar, en] : {std::tuple{"Date_start", t.startAr, t.startEn}, std::tuple{"Date_end", t.endAr, t.endEn}}) {
    web::GridColumn& c = grid->addColumn(field, ar, en, 130);
    c.displayFormat = "dd/mm/yyyy";
    c.readOnly = true;
    c.stopOnEnter = true;  // a key here opens the calendar
  }
  web::GridColumn& closed = grid->addColumn("Closed", "مقفلة", "Closed", 70);
  closed.toggle = true;
  closed.readOnly = true;
  return grid;
}

}  // namespace

const ScreenDef TYearList::Def{
    .formClass = "TYearList",
    .key = "Year_List",
    .english = "Setup Fiscal Years",
    .arabic = "إعداد السنوات المالية",
    .proc = "YearList",
    .right = OpenRight::OpenSilent,
    .catalogues = kYearListCatalogues,
};

// The two datasets form a master and its detail: db1_ holds the years of the chosen firm, db2_ the
// periods of the year under the cursor, reopened by db1_'s afterScroll. Both are set up alike: the
// before hooks refuse bad input, and the `after` hooks add the dependent rows on the connection
// they are given. The hooks capture `this` and use both datasets, so they must not run before
// construction is complete.
TYearList::TYearList(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      db1_(addDataSet(
          "db1",
          {.confirmFieldA = "Year_id",
           .confirmFieldE = "Year_id",
           .checkMode = Tx60CheckModeType::cm_All,
           .checkTable = "Fiscal_Years",
           .checkFields = "Firm_id;Year_id",
           .checkSql = "Select * From Accounts Where Firm_id = Fiscal_Years.Firm_id And Year_id = Fiscal_Years.Year_id",
           .postedField = "Closed",
           .postedMsgA = "لايمكن تعديل بيانات السنة المالية لأنه تم إقفالها.",
           .postedMsgE = "Can't edit fiscal year record because it has been closed.",
           .onNewRecord = [this] { db1NewRecord(); },
           .beforePost = [this] { db1BeforePost(); },
           .afterPost = [this] { db1AfterPost(); },
           .afterScroll = [this] { db1AfterScroll(); },
           .after = [this](db::Connection& conn) { db1Write(conn); }})),
      db2_(addDataSet(
          "db2",
          {.confirmFieldA = "Period_id",
           .confirmFieldE = "Period_id",
           .checkMode = Tx60CheckModeType::cm_All,
           .checkTable = "Fiscal_Periods",
           .checkFields = "Firm_id;Year_id",
           .checkSql = "Select * From Accounts Where Firm_id = Fiscal_Periods.Firm_id And Year_id = "
                       "Fiscal_Periods.Year_id",
           .postedField = "Closed",
           .postedMsgA = "لايمكن تعديل سجل الفترة المالية لأنه تم إقفالها.",
           .postedMsgE = "Can't edit fiscal period record because it has been closed.",
           // A period belongs to a saved year: none is added while the year is typed.
           .beforeInsert =
               [this] {
                 // Gives up without a message when the years are closed, the list is empty, or a
                 // year is being inserted or edited, since there is then no settled year to take
                 // the keys from.
                 if (!db1_.isActive() || db1_.recordCount() == 0 || db1_.state() != db::DataSetState::Browse)
                   throw web::Abandon();
               },
           .onNewRecord = [this] { db2NewRecord(); },
           .beforePost = [this] { db2BeforePost(); },
           .after = [this](db::Connection& conn) { db2Write(conn); }})) {
  setCaption(text(Def.arabic, Def.english));

  setSize(720, 700);
  web::Panel* firmBar = addToolbar(*this, "pnlFirm");
  firmBar->add<web::Button>("btn_Firm", text("الشركة", "Firm"))->clicked().connect([this] { btn_FirmClick(); });
  FirmName_ = firmBar->add<web::Label>("FirmName");

  // The years take a fixed band; the periods (up to twelve and more) the rest.
  web::Panel* yearsArea = addWorkArea(*this, "pnlG1");
  yearsArea->setAlign(web::Align::Top);
  yearsArea->setHeight(230);
  addNavButtons(*addToolbar(*yearsArea, "pnlYears"), "db1", [this] { btn_Del_db1Click(); });
  auto* notes = yearsArea->add<web::DBMemo>("xNotes", &db1_, "Notes");
  notes->setAlign(web::Align::Bottom);
  notes->setHeight(60);
  web::Grid* years =
      addYearListGrid(*yearsArea, "G1", db1_, "Year_id", {"رقم السنة", "Year no.", "البداية", "Start", "النهاية", "End"});
  years->keyPressed().connect([this](web::KeyEvent& key, int column) { G1KeyDown(key, column); });

  web::Panel* periodsArea = addWorkArea(*this, "pnlG2");
  addNavButtons(*addToolbar(*periodsArea, "pnlPeriods"), "db2", [this] { btn_Del_db2Click(); });
  web::Grid* periods = addYearListGrid(*periodsArea, "G2", db2_, "Period_id",
                                       {"#", "#", "تاريخ البداية", "Start date", "تاريخ النهاية", "End date"});
  periods->keyPressed().connect([this](web::KeyEvent& key, int column) { G2KeyDown(key, column); });

  addCloseButton(*addButtonBar());
}

// The dataset's name becomes part of each button's name, giving btn_Add_db1 or btn_Del_db2, which
// keeps the two toolbars apart. The delete handler is moved into the button's own callback because
// it must outlive this call.
void TYearList::addNavButtons(web::Container& bar, std::string_view dataSet, std::function<void()> onDelete) {
  for (const char* action : {"Add", "Save", "Cancel"})
    addNavButton(bar, "btn_" + std::string(action) + "_" + std::string(dataSet));
  // The delete buttons run the screen's own delete, without a question.
  addNavButton(bar, "btn_Del_" + std::string(dataSet), [onDelete = std::move(onDelete)](web::Button&) { onDelete(); });
}

// The screen starts by asking for a firm; until one is chosen both datasets stay closed.
void TYearList::FxOpen() { btn_FirmClick(); }

void TYearList::btn_FirmClick() {
  SelectFirm([this](TFirmSelect& picker, int result) {
    // Cancelling the picker, or returning no firm, leaves the firm shown before and its lists as
    // they were.
    if (result == web::mrOk && picker.SelectedFirm != 0) chooseFirm(picker.SelectedFirm);
  });
}

// firm_ is set first because openPeriods and db1NewRecord read it. The periods are closed before
// the years they depend on, so no period of the old firm is left beside years of the new one.
void TYearList::chooseFirm(std::int32_t firm) {
  firm_ = firm;
  FirmName_->setCaption(PlainCaption(DbLookup(module(), "Firms", "Name_a", "Firm_id=" + std::to_string(firm)).toText()));
  db2_.close();
  db1_.close();
  db1_.params() = db::Params{{"Firm_id", firm}};
  if (!openDataSet(db1_, Fx_.GetStrE(1))) {
    // With the years not opened, the firm is taken back as well, so the caption does not name a
    // firm whose years are not shown.
    firm_ = 0;
    FirmName_->setCaption({});
  }
}

// Shows the periods of the stored year under the cursor. With no such year, or while one is being
// typed, it opens for year 0, which gives an empty list because db1BeforePost refuses year numbers
// below 1.
void TYearList::openPeriods() {
  const bool onYear = db1_.isActive() && db1_.recordCount() > 0 && db1_.state() == db::DataSetState::Browse;
  db2_.params() = db::Params{{"Firm_id", firm_}, {"Year_id", onYear ? FieldAsInt(db1_, "Year_id") : 0}};
  openDataSet(db2_, Fx_.GetStrE(2));
}

void TYearList::db1AfterScroll() { openPeriods(); }

void TYearList::db1NewRecord() {
  db1_.setField("Firm_id", firm_);
  // The number is looked up within the firm, so each firm counts its own years. It is only a
  // proposal: the column can be typed over, and db1BeforePost checks what is finally there.
  db1_.setField("Year_id", DbNextID(module(), "Fiscal_Years", "Year_id", "Firm_id=" + std::to_string(firm_)));
}

// The dates are compared as whole days and the start must lie before the end, so a year starting
// and ending on 1 January is refused. A missing date counts as 0; with both missing, 0 >= 0
// refuses the year.
void TYearList::db1BeforePost() {
  if (FieldAsInt(db1_, "Year_id") < 1) ShowMsgAndAbort(Msg_.GetItem(101), this);
  const std::int32_t start = yearListDateNumber(db1_.field("Date_start"));
  const std::int32_t end = yearListDateNumber(db1_.field("Date_end"));
  if (!IsValidDateNum(start) || !IsValidDateNum(end) || start >= end) ShowMsgAndAbort(Msg_.GetItem(102), this);
}

void TYearList::db1Write(db::Connection& conn) {
  if (db1_.state() == db::DataSetState::Browse) return;  // a delete brings nothing
  // Reached for a new year and for an edited one, as the state is not Browse in either case, so
  // GenerateFiscalPeriods is also called for a year that may already have periods.
  GenerateFiscalPeriods(conn, {static_cast<std::int32_t>(FieldAsInt(db1_, "Firm_id")),
                               static_cast<std::int32_t>(FieldAsInt(db1_, "Year_id"))});
}

void TYearList::db1AfterPost() {
  // A new year was inserted where the cursor stood: read the years again in
  // their order, staying on the saved one.
  db1_.refresh();
  // Reads the periods again, because db1Write may have generated some during the save.
  openPeriods();
}

// A period takes its firm and year from the current row of db1_, which db2_'s beforeInsert has
// made sure is a stored one. Its number is looked up within that firm and year, so each year
// counts its periods separately.
void TYearList::db2NewRecord() {
  const std::int64_t firm = FieldAsInt(db1_, "Firm_id"), year = FieldAsInt(db1_, "Year_id");
  db2_.setField("Firm_id", firm);
  db2_.setField("Year_id", year);
  db2_.setField("Period_id", DbNextID(module(), "Fiscal_Periods", "Period_id",
                                      "(Year_id=" + std::to_string(year) + ") And (Firm_id=" + std::to_string(firm) + ")"));
  // Closed is also the dataset's postedField, so a new period starts out explicitly open.
  db2_.setField("Closed", 0);
}

void TYearList::db2BeforePost() {
  // Full date-time values, not days: a period one second before its year's
  // start begins before the year. A missing date lies before any year.
  const db::Value yearStart = db1_.field("Date_start"), yearEnd = db1_.field("Date_end");
  const db::Value start = db2_.field("Date_start"), end = db2_.field("Date_end");
  // A missing first date counts as earlier than anything, and a missing second date is not later
  // than any present one. So a period without a start is refused with 104, and one without an end
  // with 107.
  auto before = [](const db::Value& a, const db::Value& b) {
    return a.isNull() || (!b.isNull() && a.asDateTime() < b.asDateTime());
  };
  if (before(start, yearStart)) ShowMsgAndAbort(Msg_.GetItem(104), this);
  // The null test leaves a missing end to the last check; without it, a year with no end date
  // would report such a period as ending too late.
  if (!end.isNull() && before(yearEnd, end)) ShowMsgAndAbort(Msg_.GetItem(105), this);
  // Reached when the start lies past the year but the end does not. For the year 2024, a start of
  // 1 February 2025 with an end of 30 June 2024 passes the first two checks and stops here; with
  // an end in March 2025, message 105 comes first.
  if (before(yearEnd, start)) ShowMsgAndAbort(Msg_.GetItem(106), this);
  if (before(end, yearStart)) ShowMsgAndAbort(Msg_.GetItem(107), this);
}

void TYearList::db2Write(db::Connection& conn) {
  if (db2_.state() == db::DataSetState::Browse) return;  // a delete brings nothing
  // Runs after an insert and after an edit alike, so CreatePeriodAccountRows can meet a period
  // that was saved before.
  CreatePeriodAccountRows(conn, {static_cast<std::int32_t>(FieldAsInt(db2_, "Firm_id")),
                                 static_cast<std::int32_t>(FieldAsInt(db2_, "Year_id")),
                                 static_cast<std::int32_t>(FieldAsInt(db2_, "Period_id"))});
}

// Shared by both grids: a key in a date column opens the calendar instead of typing. Other columns
// and the grid's own keys return with `handled` untouched, so the grid still acts on them.
void TYearList::dateKeyDown(Tx60ADODataSet& data, web::KeyEvent& key, int column) {
  if ((column != kStartColumn && column != kEndColumn) || isYearListGridKey(key)) return;
  key.handled = true;
  // An empty list is accepted while a row is being inserted, so the first year or period can get
  // its dates; in Browse there would be no row to fill. The key has been marked handled by then
  // and does nothing more.
  if (!data.isActive() || (data.state() == db::DataSetState::Browse && data.recordCount() == 0)) return;
  const std::string field = column == kStartColumn ? "Date_start" : "Date_end";
  // The dataset is captured by reference because it belongs to the screen, while the field name is
  // copied, being a local that is gone once this method returns.
  ShowCalendar([&data, field](TTUniFormCalendar& calendar, int result) {
    if (result != web::mrOk || calendar.CalDate == 0) return;
    // The field holds a Gregorian day: a day chosen on the Hijri page is
    // converted.
    const std::int32_t date = IsHijriDateNum(calendar.CalDate) ? ConvertDateNum(calendar.CalDate) : calendar.CalDate;
    const auto day = db::DateTime::fromParts(DateNumYear(date), DateNumMonth(date), DateNumDay(date));
    // The state is tested again because the dataset may have been closed while the calendar was
    // open. Parts that form no real day are dropped without a message.
    if (!day || !data.isActive()) return;
    // A row already being inserted or edited keeps its state, so choosing the second date does not
    // disturb the first.
    if (data.state() == db::DataSetState::Browse) data.edit();
    data.setField(field, *day);
  });
}

// Returns true only when the cursor is on a stored row that may go. Typed changes are cancelled
// first, so the keys the callers read afterwards are those in the table, not ones typed over them.
bool TYearList::mayDeleteCurrent(Tx60ADODataSet& data) {
  CheckCanDelete(module(), Def.key);
  if (!data.isActive() || data.recordCount() == 0) return false;
  // Must be read before cancel(), which ends the insert state. For a new row the cancel is the
  // whole delete, so the callers stop there.
  const bool inserting = data.state() == db::DataSetState::Insert;
  data.cancel();  // a row being typed is dropped, not deleted
  if (inserting) return false;
  CheckRelatedData(module(), data, Def.key, "Delete");
  return true;
}

// The year is deleted directly on the connection and not through db1_, so the lists do not notice
// by themselves: the years are read again, then the periods of the year the cursor is on now.
void TYearList::btn_Del_db1Click() {
  if (!mayDeleteCurrent(db1_)) return;
  const auto firm = static_cast<std::int32_t>(FieldAsInt(db1_, "Firm_id"));
  const auto year = static_cast<std::int32_t>(FieldAsInt(db1_, "Year_id"));
  db::Connection& conn = module().Conn.Database();
  // Journals are counted after the rights and related-data checks but before anything is deleted,
  // so a year in use is refused with nothing changed.
  if (firm != 0 && CountYearJournals(conn, {firm, year}) > 0) ShowMsgAndAbort(Msg_.GetItem(103), this);
  DeleteEmptyFiscalYear(conn, {firm, year});
  db1_.refresh();
  openPeriods();
}

// Follows the same order as the delete of a year, but passes the period along, so the journal
// count concerns that period and not the rest of its year.
void TYearList::btn_Del_db2Click() {
  if (!mayDeleteCurrent(db2_)) return;
  const auto firm = static_cast<std::int32_t>(FieldAsInt(db2_, "Firm_id"));
  const auto year = static_cast<std::int32_t>(FieldAsInt(db2_, "Year_id"));
  const auto period = static_cast<std::int32_t>(FieldAsInt(db2_, "Period_id"));
  db::Connection& conn = module().Conn.Database();
  if (firm != 0 && period != 0 && CountYearJournals(conn, {firm, year}, period) > 0)
    ShowMsgAndAbort(Msg_.GetItem(103), this);
  DeleteFiscalPeriod(conn, {firm, year, period});
  // Only the periods are read again, as the list of years is not affected.
  db2_.refresh();
}
