// TCentersAllow: see Centers_Allow.h.
#include "ledger/Centers_Allow.h"

#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "shell/UniFormAskForFirmYear.h"

namespace {
namespace centersallow {

// Shows the cost centres of the session's firm and year in a read-only grid and inverts the
// Visible flag of the current row on Space or a double click. Opening the screen and confirming
// another firm and year both lead to loadData, which binds the session's values and opens the
// dataset with SQL item 1 below. Both gestures end in toggleVisible, which edits and posts in one
// go, so it leaves no change waiting for a Save.
constexpr MsgItem kFx[] = {
    {1, "Centers_Allowdb",
     "Select * From Table_02 Where (Firm_id = :Firm_id) And (Year_id = :Year_id) Order By Cost_id;", MsgTexts::Sql},
};

constexpr CatalogueDecl kCatalogues[] = {{"Fx", kFx}};

// Red 225, green 225, blue 200.
constexpr const char* kHiddenBackground = "#e1e1c8";

}  // namespace centersallow
}  // namespace

const ScreenDef TCentersAllow::Def{
    .formClass = "TCentersAllow",
    .key = "Centers_Allow",
    .english = "Prevent or allow using of cost centers",
    .arabic = "منع أو إتاحة استخدام مراكز التكلفة",
    .proc = "CentersAllow",
    .right = OpenRight::OpenSilent,
    .catalogues = centersallow::kCatalogues,
};

TCentersAllow::TCentersAllow(TUniMainModule& module)
    : ScreenForm(module, Def),
      Fx_(catalogue("Fx")),
      db_(addDataSet("db", {.confirmFieldA = "Name_a", .confirmFieldE = "Name_a"})) {
  setCaption(text(Def.arabic, Def.english));
  setSize(560, 460);

  web::Panel* toolbar = addToolbar(*this, "pnlTools");
  toolbar->add<web::Button>("btn_Firm", text("الشركة والعام المالي", "Firm and year"))->clicked().connect([this] {
    btn_FirmClick();
  });
  FirmName_ = toolbar->add<web::Label>("FirmName");

  auto* grid = addWorkArea(*this, "pnlGrid")->add<web::Grid>("G", &db_);
  grid->setAlign(web::Align::Client);
  grid->setReadOnly(true);
  grid->addColumn("Cost_id", "رقم المركز", "Cost no.", 90);
  grid->addColumn("Name_a", "اسم مركز التكلفة", "Cost center name", 340);
  grid->setCellColors([](const web::Grid::CellInfo& cell) {
    web::CellColors colors;
    const db::Value visible = cell.value("Visible");
    // A null Visible keeps the normal colours; a stored 0 alone gets the hidden background.
    if (!visible.isNull() && visible.asInt() == 0) colors.background = centersallow::kHiddenBackground;
    return colors;
  });
  grid->keyPressed().connect([this](web::KeyEvent& key, int column) { GKeyDown(key, column); });
  grid->doubleClicked().connect([this](int) { GDblClick(); });

  addCloseButton(*addButtonBar());
}

void TCentersAllow::FxOpen() { loadData(); }

void TCentersAllow::loadData() {
  FirmName_->setCaption(PlainCaption(module().Setup.FirmName));
  db_.params() = db::Params{{"Firm_id", module().CurrentFirm()}, {"Year_id", module().CurrentYear()}};
  openDataSet(db_, Fx_.GetStrE(1));
}

void TCentersAllow::GKeyDown(web::KeyEvent& key, int) {
  // Other keys stay unhandled, so the grid can still use them.
  if (!key.is(" ")) return;
  key.handled = true;
  toggleVisible();
}

void TCentersAllow::GDblClick() { toggleVisible(); }

void TCentersAllow::toggleVisible() {
  // A firm and year without cost centres has no row to edit.
  if (!db_.isActive() || db_.isEmpty()) return;
  db_.edit();
  // Any non-zero value becomes 0, and 0 becomes 1.
  db_.setField("Visible", FieldAsInt(db_, "Visible") != 0 ? 0 : 1);
  db_.post();
}

void TCentersAllow::btn_FirmClick() {
  SelectCurrentFirmYear([this](TUniFormAskForFirmYear&, int result) {
    // loadData takes firm and year from the module, not from the closed form; any other result
    // keeps the present rows.
    if (result == web::mrOk) loadData();
  });
}
