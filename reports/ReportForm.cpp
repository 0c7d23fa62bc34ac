// The report frame; see ReportForm.h.
#include "reports/ReportForm.h"

#include <charconv>
#include <stdexcept>

#include "components/IntDate.h"
#include "core/session/ComboFill.h"
#include "core/session/DataHelpers.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/web/Abandon.h"
#include "shell/AskForRangeF.h"
#include "shell/DialogKit.h"
#include "shell/UniFormCalendar.h"

namespace {
namespace reportframe {

// Runs the common course of a report form: firm and year choice, checks, data, template, render. A
// concrete form supplies the hooks, such as Checks, OpenData, SetVariables and AfterShow, which
// btn_OkClick calls in a fixed order. The combos feed firm_ and year_, which the year and period
// lists and the data steps read, so these codes must be refreshed before a dependent list is
// filled. Datasets opened for a run are owned by the form and stay alive until the next run clears
// them. While rendering, the report calls back into RepBeforePrint to fill tagged memos.
constexpr MsgItem kFrameMsg[] = {
    {100, "بيانات الشركة أو المنشأة غير صحيحة.", "Incorrect firm."},
    {101, "بيانات العام المالي غير صحيحة.", "Incorrect fiscal year."},
    {900, "",
     "Select User_Firms.Firm_id, Firms.Name_a As FirmName From User_Firms Inner Join Firms "
     "On User_Firms.Firm_id = Firms.Firm_id Where User_Firms.User_id = @ Order By User_Firms.Firm_id",
     MsgTexts::Sql},
    {901, "", "Select Year_id, Date_start, Date_end From Fiscal_Years Where Firm_id = @ Order By Year_id",
     MsgTexts::Sql},
    {902, "",
     "Select Period_id, Date_start, Date_end From Fiscal_Periods Where (Firm_id = @) And (Year_id = @) "
     "Order By Period_id",
     MsgTexts::Sql},
    {903, "", "Select Name_a, Footer_text From Firms Where Firm_id = :Firm_id", MsgTexts::Sql},
};
constexpr CatalogueDecl kFrameCatalogues[] = {{"Msg", kFrameMsg}};

}  // namespace reportframe
}  // namespace

// Accepts a whole decimal number with spaces around it: " 42 " gives 42 and "-7" gives -7. "12a",
// a lone "-", an empty text and a number beyond 64 bits give no value.
std::optional<std::int64_t> TypedInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // Emptiness is tested first, as front() on an empty view is undefined.
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

const ScreenDef ReportFrameDef{
    .formClass = "TReportFrame",
    .right = OpenRight::None,
    .catalogues = reportframe::kFrameCatalogues,
};

// frameMsg_ is a holder separate from the form's own Msg, so items 100 and 101 can exist in both
// without clashing. It is built by hand, hence the explicit language setting.
ReportForm::ReportForm(TUniMainModule& module, const ScreenDef& def, ReportFrameOptions options)
    : ScreenForm(module, def),
      options_(std::move(options)),
      frameMsg_("Msg", std::string(ReportFrameDef.formClass), reportframe::kFrameMsg) {
  frameMsg_.UseLanguage(module.IsArabic);
  setCaption(text(def.arabic, def.english));
  setWidth(520);
  criteriaFields_ = addFieldGrid(*this, "pnlCriteria");
  // Without this option both combo pointers stay null, and FirmCode and YearCode return 0.
  if (options_.firmYear) {
    Firm_id = addField<web::ComboBox>(*criteriaFields_, "lblFirm", text("الشركة أو المنشأة", "Firm"), "Firm_id");
    Year_id = addField<web::ComboBox>(*criteriaFields_, "lblYear", text("العام المالي", "Fiscal year"), "Year_id");
    Firm_id->changed().connect([this] { Firm_idChange(); });
    Year_id->changed().connect([this] { Year_idChange(); });
  }
  criteriaPanel_ = add<web::Panel>("pnlOptions");
  criteriaPanel_->setFlow(web::Flow::Column);
  AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel", text("إهمال", "Cancel"),
                     [this] { btn_OkClick(); });
  Rep.setBeforePrint([this](report::PrintObject& object) { RepBeforePrint(object); });
}

ReportForm::~ReportForm() = default;

// ---- firm and fiscal year ------------------------------------------------------------

std::int32_t ReportForm::FirmCode() const { return Firm_id ? ChosenCode(*Firm_id) : 0; }
std::int32_t ReportForm::YearCode() const { return Year_id ? ChosenCode(*Year_id) : 0; }

// Drops the code in front of the caption: "7: first - last" gives "first - last". Only the first
// ": " counts, and an item without one comes back whole.
std::string ReportForm::YearCaption() const {
  if (Year_id == nullptr || Year_id->itemIndex() < 0) return {};
  const std::string& item = Year_id->items().at(static_cast<std::size_t>(Year_id->itemIndex()));
  const std::size_t colon = item.find(": ");
  return colon == std::string::npos ? item : item.substr(colon + 2);
}

void ReportForm::fillFirms() { FillFirmCombo(module(), *Firm_id, frameMsg_.GetSql(900, {module().UserInfo.User_id})); }

// A combo that cannot be filled stays empty, and "Ok" then names the missing choice.
void ReportForm::fillYears() {
  Year_id->clearItems();
  if (firm_ != 0) FillYearCombo(module(), *Year_id, frameMsg_.GetSql(901, {firm_}));
}

// Reads the kept firm_ and year_, not the combos, so both must be current before the call. With
// startOnly a null end date is passed to the caption.
void ReportForm::fillPeriods(web::ComboBox& combo, bool startOnly) {
  combo.clearItems();
  if (firm_ == 0 || year_ == 0) return;
  FillCodedCombo(module(), combo, frameMsg_.GetSql(902, {firm_, year_}), "Period_id",
                 [startOnly, arabic = isArabic()](const db::RecordSet& rows, std::size_t i) {
                   return DateRangeCaption(rows.value(i, "Date_start"),
                                           startOnly ? db::Value() : rows.value(i, "Date_end"), arabic);
                 });
}

// The order matters: the years are queried by firm_, so the firm is selected and read back first,
// and FillCriteria comes last because a form may fill lists that depend on both codes.
void ReportForm::FxOpen() {
  if (options_.firmYear) {
    fillFirms();
    Firm_id->selectCode(module().CurrentFirm());
    firm_ = FirmCode();
    fillYears();
    Year_id->selectCode(module().CurrentYear());
    year_ = YearCode();
  }
  FillCriteria();
}

// Selects the new firm's first year, then calls Year_idChange itself, so year_ and the form's
// dependent lists are refreshed even when the firm has no years.
void ReportForm::Firm_idChange() {
  firm_ = FirmCode();
  fillYears();
  if (!Year_id->items().empty()) Year_id->setItemIndex(0);
  Year_idChange();
}

void ReportForm::Year_idChange() {
  year_ = YearCode();
  YearChanged();
}

std::int32_t ReportForm::ReportFirm() const { return options_.firmYear ? firm_ : module().CurrentFirm(); }

// ---- the road ------------------------------------------------------------------------

void ReportForm::Fail(std::int32_t id) { ShowMsgAndAbort(Msg().GetItem(id), this); }

void ReportForm::checkFirmYear() {
  if (!options_.firmYear) return;
  // The combos' selection is what the user sees; the kept codes follow it.
  firm_ = FirmCode();
  year_ = YearCode();
  // A message number given by the form wins over the frame's own text; 0 means none was given.
  auto fail = [this](std::int32_t formItem, std::int32_t frameItem) {
    ShowMsgAndAbort(formItem != 0 ? Msg().GetItem(formItem) : frameMsg_.GetItem(frameItem), this);
  };
  if (firm_ == 0) fail(options_.firmMessage, 100);
  // A missing year falls back in steps: with yearMessage 0 and firmMessage 100 the form's item 100
  // is shown, and with both 0 the frame's item 101.
  if (year_ == 0) fail(options_.yearMessage != 0 ? options_.yearMessage : options_.firmMessage, 101);
}

// Opens the rows, wraps them for the report and binds the wrapper. The wrapper refers to the
// dataset, and Rep and bound_ hold references to the wrapper, so both are kept until the next run.
// The returned reference is valid just as long.
db::DataSet& ReportForm::ReportData(std::string userName, const CatalogueSql& statement, const db::Params& named,
                                    const db::FieldTypes& types,
                                    const std::function<void(db::DataSet&)>& prepare) {
  data_.push_back(OpenReportDataSet(module(), statement, named, types, prepare));
  reportData_.push_back(std::make_unique<DataSetReportData>(*data_.back()));
  Rep.bindDataSet(userName, *reportData_.back());
  // The name is moved only here, after bindDataSet has read it.
  bound_.emplace_back(std::move(userName), reportData_.back().get());
  return *data_.back();
}

// The counterpart of ReportData for rows the form computes itself: it binds a table with the given
// fields, and the caller adds the rows through the returned reference.
report::TableDataSet& ReportForm::ReportTable(std::string userName, std::vector<std::string> fields) {
  reportTables_.push_back(std::make_unique<report::TableDataSet>(std::move(fields)));
  Rep.bindDataSet(userName, *reportTables_.back());
  bound_.emplace_back(std::move(userName), reportTables_.back().get());
  return *reportTables_.back();
}

// Compares the name exactly, case included, and returns the first match or null. The pointer dies
// when the next Ok clears the run.
const report::DataSet* ReportForm::LastReportData(std::string_view userName) const {
  for (const auto& [name, data] : bound_)
    if (name == userName) return data;
  return nullptr;
}

// Validation comes before the old data is dropped, so a refused Ok leaves the previous run's
// datasets in place.
void ReportForm::btn_OkClick() {
  checkFirmYear();
  Checks();
  PrepareBalances();
  // A new run: the previous run's rows go, and no binding outlives them.
  Rep.unbindDataSets();
  // Users go before what they use: bindings, then the wrappers, then the datasets those wrappers
  // refer to.
  bound_.clear();
  reportData_.clear();
  reportTables_.clear();
  data_.clear();
  OpenData();
  info_ = ReportSessionOf(module());
  if (!LoadSessionReport(Rep, TemplateName(), info_, options_.mirroring)) throw web::Abandon();
  // Read before the render (invariant 4).
  firmName_.clear();
  // Cleared first, so that without a connection or a firm row the memos print empty rather than
  // with the previous run's firm.
  firmFooter_.clear();
  if (IsSessionConnected(module())) {
    const CatalogueSql q = frameMsg_.GetSql(903);
    db::Connection& c = module().Conn.Database();
    // A failed query is logged and the report still prints, without firm name and footer. A query
    // that finds no row is not logged.
    if (auto rows = c.tryQuery(q.sql, {{"Firm_id", ReportFirm()}}); rows && !rows->empty()) {
      firmName_ = ReportBracketsText(rows->value(0, "Name_a").toText());
      firmFooter_ = ReportBracketsText(rows->value(0, "Footer_text").toText());
    } else if (!rows) {
      AppendLog("ReportFirm: " + c.lastError());
    }
  }
  SetVariables();
  // An empty result skips AfterShow, so a form's follow-up, such as closing itself, happens only
  // after a report was produced.
  if (ShowReport(Rep, info_).empty()) return;
  AfterShow();
}

// A tagged memo is offered to the form's ObjectText first, then to the frame for tags 101 and 102,
// then to FillVersionMemo. An empty string from the form counts as an answer and is printed as
// such; only nullopt passes the memo on.
void ReportForm::RepBeforePrint(report::PrintObject& object) {
  if (object.kind() != report::ObjectKind::Memo || object.tag() == 0) return;
  const int tag = object.tag();
  std::optional<std::string> text = ObjectText(object);
  if (!text) {
    if (tag == 101) text = firmName_;
    else if (tag == 102) text = firmFooter_;
  }
  if (!text) {
    FillVersionMemo(object);
    return;
  }
  object.setText(std::move(*text));
  // With the tag at 0, a later call for the same object returns at the first test and the text
  // stays. Tags for which RefillsTag is true keep asking, for text that changes from print to
  // print.
  if (!RefillsTag(tag)) object.setTag(0);
}

// ---- dates ---------------------------------------------------------------------------

ReportDatePick& ReportForm::addDatePick(web::FieldGrid& grid, std::string name, std::string caption) {
  auto pick = std::make_unique<ReportDatePick>();
  grid.add<web::Label>("lbl" + name, std::move(caption));
  auto* row = grid.add<web::Panel>("pnl" + name);
  row->setFlow(web::Flow::Row);
  pick->edit = row->add<web::Edit>(name + "_");
  pick->edit->setReadOnly(true);
  pick->button = row->add<web::Button>(name, "...");
  // The handlers capture this plain pointer because pick itself is moved into datePicks_ below.
  // The object stays at its heap address, so the pointer holds as long as the form keeps the pick.
  ReportDatePick* p = pick.get();
  pick->button->clicked().connect([this, p] {
    ShowCalendar([this, p](TTUniFormCalendar& calendar, int result) {
      // Cancelling, or returning without a day (CalDate 0), leaves the earlier date as it was.
      if (result == web::mrOk && calendar.CalDate != 0) setPickedDate(*p, IntDate(calendar.CalDate));
    });
  });
  // Must follow the creation of the edit, since setPickedDate writes the date's text into it.
  setPickedDate(*p, IntDate::today());
  datePicks_.push_back(std::move(pick));
  return *p;
}

void ReportForm::setPickedDate(ReportDatePick& pick, IntDate date) {
  // Statements compare Gregorian days: a day picked on the calendar's Hijri
  // page is kept as the same Gregorian day.
  pick.date = date.isNull() ? date : date.toGregorian();
  // The text is only for display, in the session's format; a null date shows as an empty box.
  // Statements take the number from pick.date.
  pick.edit->setText(date.isNull() ? std::string() : SessionDateText(isArabic(), pick.date.number()));
}
