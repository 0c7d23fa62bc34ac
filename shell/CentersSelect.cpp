// TCentersSelect: see CentersSelect.h.
#include "shell/CentersSelect.h"

#include "core/session/DataHelpers.h"
#include "core/session/FirmYear.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/db/Connection.h"
#include "platform/db/Sql.h"
#include "shell/UniFormAskFor.h"

namespace {
namespace centers {

// Shows the visible cost centres of one firm and year and returns the chosen Cost_id as text.
// SelectCostCenter sets CostFirm and CostYear in the configure step, because FxOpen builds the
// list's statement from them. Find asks for part of a name, looks up a number with a query of its
// own and moves the grid's dataset to that row. OK, Enter and a double click all end in
// btn_OkClick, which takes the row the dataset stands on.
constexpr MsgItem kMsg[] = {
    {10, "البحث بالاسم", "Find by name"},
    {11, "الاسم", "Name"},
    {100, "لاتوجد سجلات.", "No records."},
    {101, "مركز التكلفة غير صحيح.", "Incorrect cost center."},
    {900, "",
     "Select Cost_id, Name_a As CostName From Table_02 Where (Firm_id=@) And (Year_id=@) And (Visible=1) "
     "Order By Cost_id",
     MsgTexts::Sql},
};
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

}  // namespace centers
}  // namespace

const ScreenDef TCentersSelect::Def{
    .formClass = "TCentersSelect",
    .right = OpenRight::None,
    .showing = Showing::Modal,
    .catalogues = centers::kCatalogues,
};

TCentersSelect::TCentersSelect(TUniMainModule& module)
    : ScreenForm(module, Def), Msg_(catalogue("Msg")), db_(addDataSet("db")) {
  setCaption(text("اختيار مركز التكلفة", " Seelct cost center"));
  setSize(460, 420);
  web::Grid* grid = AddPickerGrid(*this, "G", db_, [this] { btn_OkClick(); });
  grid->addColumn("Cost_id", "#", "#", 60);
  grid->addColumn("CostName", Msg_.GetStrA(11), Msg_.GetStrE(11), 320);
  const DialogButtons buttons = AddOkCancelButtons(*this, "btn_Ok", text("موافق", "Ok"), "btn_Cancel",
                                                   text("إهمال", "Cancel"), [this] { btn_OkClick(); });
  // Index 0 puts the button ahead of Cancel and OK, which the bar already holds.
  auto* find = static_cast<web::Button*>(
      buttons.bar->insertChild(std::make_unique<web::Button>("btn_Find", Msg_.GetItem(10)), 0));
  find->setSpeed(true);
  find->clicked().connect([this] { btn_FindClick(); });
}

void TCentersSelect::FxOpen() {
  // The values fill the @ marks of statement 900 in order, firm first and year second. The
  // parameters that come back belong to this text and are set before the dataset opens.
  const CatalogueSql q = Msg_.GetSql(900, {CostFirm, CostYear});
  db_.params() = q.params;
  openDataSet(db_, q.sql, true);
  SelectedCost.clear();
}

std::int32_t TCentersSelect::FindCost(const std::string& typed) {
  if (!IsSessionConnected(module())) return 0;
  db::Connection& c = module().Conn.Database();
  const std::string sql = "Select Min(Cost_id) As First_Cost From Table_02 Where " +
                          FirmYearCriteria(CostFirm, CostYear) + " And " + c.dialect().likeCi("Name_a", ":Pattern");
  // The typed text matches anywhere in the name: "5%" finds names holding those two characters,
  // not every name with a 5. Empty text gives the pattern "%%", which every name that is not Null
  // matches, so the lowest number comes back.
  const auto rows = c.tryQuery(sql, {{"Pattern", "%" + db::escapeLike(typed) + "%"}},
                               {{"First_Cost", db::FieldType::Integer}});
  // Min over no rows still returns one row, holding Null, so the Null test is the one that catches
  // a name without a match. A failed query also ends as 0.
  if (!rows || rows->empty() || rows->value(0, 0).isNull()) return 0;
  return static_cast<std::int32_t>(rows->value(0, 0).asInt());
}

void TCentersSelect::btn_FindClick() {
  AskForText(
      [this](TUniFormAskFor& ask, int result) {
        if (result != web::mrOk) return;
        const std::int32_t cost = FindCost(ask.Text());
        // Nothing is shown when no name matches or the match is not listed.
        if (cost != 0 && db_.isActive()) db_.locate("Cost_id", db::Value(cost));
      },
      Msg_.GetItem(10), Msg_.GetItem(11), false, "");
}

void TCentersSelect::btn_OkClick() {
  // The abort ends the click here, so the field below is read only when there is a row, and the
  // dialog stays open.
  if (!db_.isActive() || db_.recordCount() == 0) ShowMsgAndAbort(Msg_.GetItem(101), this);
  SelectedCost = VarToTextDef(db_.field("Cost_id"));
  close(web::mrOk);
}

void SelectCostCenter(CostCenterDone done, std::int32_t firm, std::int32_t year) {
  // The configure step refers to this function's parameters, so it is valid only until the
  // function returns.
  OpenDialog<TCentersSelect>(
      [&](TCentersSelect& centers) {
        centers.CostFirm = firm;
        centers.CostYear = year;
      },
      std::move(done));
}
