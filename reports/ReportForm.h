// The report frame: the parameter form every report is written as. A report
// form subclasses ReportForm, declares its ScreenDef with ReportScreenDef,
// adds its criteria controls in its constructor and overrides the steps of
// the road it needs; the frame owns the firm and fiscal-year combos, the
// buttons, the datasets, the report component and the road itself.
//
//   class TRep4xx : public ReportForm {
//   public:
//     static const ScreenDef Def;  // ReportScreenDef("TRep4xx", "Rep_4xx", ..., kCatalogues)
//     explicit TRep4xx(TUniMainModule& m) : ReportForm(m, Def, {.templateName = "Rep4xx"}) {
//       Level = addField<web::ComboBox>(criteriaFields(), "lblLevel", text("المستوى", "Level"), "Level");
//     }
//   protected:
//     void Checks() override { if (GetComboCode(*Level) == "0") Fail(103); }
//     void OpenData() override {
//       ReportData("db", Msg().GetSql(800, {FirmCode()}), {{"Year_id", YearCode()}});
//     }
//     std::optional<std::string> TagText(int tag) override { ... 200: title + YearCaption() ... }
//   };
//
// The road (btn_OkClick), in this order:
//   firm/year check --> Checks() --> PrepareBalances() --> OpenData() (each
//   statement opened read-only; a failure shows its message and ends the
//   event) --> template loaded (TemplateName(); a failed load ends the event)
//   --> mirrored for English sessions (unless Mirroring::Never) -->
//   SetVariables() --> datasets bound, RepBeforePrint hooked --> PDF shown
//   --> AfterShow()
//
// Invariants:
//  1. Values reach the statements only as bound parameters ("@" slots and
//     ":Name" markers alike); nothing the user typed is pasted into SQL.
//  2. A statement that cannot be opened ends the road after its message: no
//     report is ever prepared without the rows of one of its statements.
//  3. The firm combo lists only the firms of the logged-in user (User_Firms).
//  4. Everything the tag contract prints (firm name, footer, the form's
//     texts) is read before the report is prepared, so the render touches no
//     database and both of its passes see the same texts.
//  5. The template is loaded afresh at every "Ok": an edited file is used at
//     the next run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/IntDate.h"
#include "core/session/ReportData.h"
#include "core/session/ReportLoader.h"
#include "core/session/Screen.h"
#include "platform/db/DataSet.h"
#include "platform/db/Value.h"
#include "platform/report/DataSet.h"
#include "reports/ReportRoad.h"

// A report form's ScreenDef: Open right of its key, one modal instance per
// session, needing no current firm and year (the form picks its own).
constexpr ScreenDef ReportScreenDef(std::string_view formClass, std::string_view key, std::string_view english,
                                    std::string_view arabic, std::string_view proc,
                                    std::span<const CatalogueDecl> catalogues) {
  return ScreenDef{.formClass = formClass,
                   .key = key,
                   .english = english,
                   .arabic = arabic,
                   .proc = proc,
                   .right = OpenRight::Open,
                   .instances = Instances::Single,
                   .showing = Showing::Modal,
                   .catalogues = catalogues};
}

// The frame's own catalogue (the firm, fiscal-year and period statements
// every report form shares), for the catalogue walk.
extern const ScreenDef ReportFrameDef;

struct ReportFrameOptions {
  std::string templateName;          // the default of TemplateName()
  bool firmYear = true;              // firm and fiscal-year combos
  Mirroring mirroring = Mirroring::ForEnglish;
  // Items of the form's "Msg" shown for a missing firm or fiscal year; 0:
  // the frame's own texts. A form with one message gives it as both.
  std::int32_t firmMessage = 0;
  std::int32_t yearMessage = 0;
};

// A date criterion: the read-only edit showing the date in the session's
// short form and the calendar button beside it.
struct ReportDatePick {
  web::Edit* edit = nullptr;
  web::Button* button = nullptr;
  IntDate date;  // Gregorian, no date when none; what statements and checks use
};

// A number the user typed (an account or journal number): optional blanks
// around an optional minus and decimal digits that fit 64 bits; nullopt for
// any other text.
std::optional<std::int64_t> TypedInteger(std::string_view text);

class ReportForm : public ScreenForm {
public:
  ReportForm(TUniMainModule& module, const ScreenDef& def, ReportFrameOptions options);
  ~ReportForm() override;

  // Fills the firm combo, chooses the session's current firm, fills its
  // years, chooses the session's current year, then FillCriteria().
  void FxOpen() override;
  // Keeps the chosen firm, refills the years (choosing the first), then
  // Year_idChange().
  void Firm_idChange();
  // Keeps the chosen year, then YearChanged().
  void Year_idChange();
  // The report road (see the diagram above).
  void btn_OkClick();
  void btn_CancelClick() { close(web::mrCancel); }
  // The memo-tag contract, run before each object prints.
  void RepBeforePrint(report::PrintObject& object);

  // The rows the last run bound under that name (ReportData or
  // ReportTable), as the report reads them; null when none.
  const report::DataSet* LastReportData(std::string_view userName) const;

  // The chosen codes; 0 when none is chosen.
  std::int32_t FirmCode() const;
  std::int32_t YearCode() const;
  // The chosen year's combo text: " (mm-dd-yyyy) - (mm-dd-yyyy)".
  std::string YearCaption() const;

  web::ComboBox* Firm_id = nullptr;
  web::ComboBox* Year_id = nullptr;
  ReportComponent Rep;

protected:
  // ---- the steps a report overrides -----------------------------------------------
  // Its own combos and defaults (after the firm and year are chosen).
  virtual void FillCriteria() {}
  // What depends on the year: refill or clear it.
  virtual void YearChanged() {}
  // Its checks in order; a failed one calls Fail().
  virtual void Checks() {}
  // Balance preparation for the reports that need it.
  virtual void PrepareBalances() {}
  // Opens its datasets with ReportData, in its order.
  virtual void OpenData() {}
  virtual std::string TemplateName() const { return options_.templateName; }
  // Variables beyond the loader's firm variables.
  virtual void SetVariables() {}
  // A memo's text for a tag; nullopt for the frame's own handling (101 firm
  // name, 102 firm footer, 100 version banner; any other tag left alone).
  virtual std::optional<std::string> TagText(int tag) { (void)tag; return std::nullopt; }
  // The same for a form whose text depends on the rows being printed (the
  // object reads the current row of a dataset); by default TagText(tag).
  virtual std::optional<std::string> ObjectText(report::PrintObject& object) { return TagText(object.tag()); }
  // A tag whose memo is filled again on every print instead of once.
  virtual bool RefillsTag(int tag) const { (void)tag; return false; }
  // After the PDF is shown (focus moves, closing with OK).
  virtual void AfterShow() {}
  // The firm the tags 101 and 102 name: the chosen firm, or the session's
  // current firm on a form without firm combos.
  virtual std::int32_t ReportFirm() const;

  // ---- what the steps use ---------------------------------------------------------
  // The form's "Msg" catalogue (a report without one has no messages).
  Tx60MsgHolder& Msg() { return catalogue("Msg"); }
  // Shows item `id` of "Msg" and ends the event (the form stays open).
  [[noreturn]] void Fail(std::int32_t id);
  // Opens `statement` read-only on the session connection (its "@" slots
  // bound as GetSql made them, its ":Name" markers from `named`) and binds it
  // to the report under `userName`. Invariant 2 on failure.
  // `prepare` runs on the dataset before it opens (calculated fields).
  db::DataSet& ReportData(std::string userName, const CatalogueSql& statement, const db::Params& named = {},
                          const db::FieldTypes& types = {},
                          const std::function<void(db::DataSet&)>& prepare = {});
  // Rows the form computes itself (figures rolled up in code), bound to the
  // report under `userName`; held until the next run.
  report::TableDataSet& ReportTable(std::string userName, std::vector<std::string> fields);
  // The grid under the firm and year where a report adds its criteria, and
  // the panel under it for its group boxes.
  web::FieldGrid& criteriaFields() { return *criteriaFields_; }
  web::Panel& criteriaPanel() { return *criteriaPanel_; }
  // A date criterion in `grid`: caption, read-only edit `name` + "_" and
  // calendar button `name` ("F1": edit "F1_", button "F1"), starting at today.
  ReportDatePick& addDatePick(web::FieldGrid& grid, std::string name, std::string caption);
  // Keeps `date` (a Hijri day as its Gregorian day; 0 clears the pick).
  void setPickedDate(ReportDatePick& pick, IntDate date);
  // Fills a period combo for the chosen firm and year; `startOnly` shows
  // " (start)" instead of " (start) - (end)".
  void fillPeriods(web::ComboBox& combo, bool startOnly = false);
  const ReportSessionInfo& sessionInfo() const { return info_; }

private:
  void fillFirms();
  void fillYears();
  void checkFirmYear();

  ReportFrameOptions options_;
  Tx60MsgHolder frameMsg_;
  web::FieldGrid* criteriaFields_ = nullptr;
  web::Panel* criteriaPanel_ = nullptr;
  std::vector<std::unique_ptr<ReportDatePick>> datePicks_;
  std::vector<std::unique_ptr<db::DataSet>> data_;
  std::vector<std::unique_ptr<DataSetReportData>> reportData_;
  std::vector<std::unique_ptr<report::TableDataSet>> reportTables_;
  std::vector<std::pair<std::string, const report::DataSet*>> bound_;
  ReportSessionInfo info_;
  std::string firmName_, firmFooter_;
  std::int32_t firm_ = 0, year_ = 0;
};
