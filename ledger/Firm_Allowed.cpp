// TFirmAllowed: see Firm_Allowed.h.
#include "ledger/Firm_Allowed.h"

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "ledger/Firms.h"

namespace {

// Moves firms between two lists for one user by adding and deleting User_Firms rows. db1_ holds
// the users; a move in it leads through db1AfterScroll to openFirmLists, which passes the user's
// number to db2_ (firms not allowed) and db3_ (firms allowed) and reopens both. Button_Click
// changes the table directly and then takes the same path, so the lists are refilled from the
// database rather than adjusted in memory.
constexpr MsgItem kFirmAllowedFx[] = {
    {1, "Firm_Alloweddb3",
     "Select User_Firms.User_id, User_Firms.Firm_id, Firms.Name_a From User_Firms Left Join Firms On "
     "Firms.Firm_id = User_Firms.Firm_id Where User_Firms.User_id = :User_id Order By User_Firms.Firm_id",
     MsgTexts::Sql},
    {2, "Firm_Alloweddb2",
     "Select Firm_id, Name_a From Firms Where Not Exists (Select * From User_Firms Where "
     "(User_Firms.Firm_id = Firms.Firm_id) And (User_Firms.User_id = :User_id)) Order By Firm_id",
     MsgTexts::Sql},
    // The users and groups by number and name: nothing else of secUsers is
    // read, so no stored password is ever loaded for a list.
    {3, "Firm_Alloweddb1", "Select User_id, User_Name From secUsers Where User_id>0 Order By User_id;",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kFirmAllowedCatalogues[] = {{"Fx", kFirmAllowedFx}};

constexpr int kFirmAllowedWidth = 960, kFirmAllowedHeight = 600;

// Read-only because rows move between the lists through the buttons' own statements, not through
// posts of the dataset.
web::Grid* addFirmAllowedGrid(web::Container& parent, std::string name, Tx60ADODataSet& data) {
  auto* grid = parent.add<web::Grid>(std::move(name), &data);
  grid->setAlign(web::Align::Client);
  grid->setReadOnly(true);
  return grid;
}

}  // namespace

const ScreenDef TFirmAllowed::Def{
    .formClass = "TFirmAllowed",
    .key = "Firm_Allowed",
    .english = "Setup Allowed Firms",
    .arabic = "تحديد الشركات المتاحة للمستخدمين",
    .proc = "FirmAllowed",
    .right = OpenRight::OpenSilent,
    .catalogues = kFirmAllowedCatalogues,
};

// The datasets are created before the label and the buttons that openFirmLists writes to, so db1_
// must not be opened until the constructor has made them.
TFirmAllowed::TFirmAllowed(TUniMainModule& module)
    : ScreenForm(module, Def),
      Fx_(catalogue("Fx")),
      db1_(addDataSet("db1", {.afterScroll = [this] { db1AfterScroll(); }})),
      db2_(addDataSet("db2")),
      db3_(addDataSet("db3")) {
  setCaption(text(Def.arabic, Def.english));

  // Two halves side by side: the users with the firms not allowed yet, and
  // the chosen user's allowed firms.
  setSize(kFirmAllowedWidth, kFirmAllowedHeight);
  web::Panel* area = addWorkArea(*this, "pnlWork");
  web::Panel* left = area->add<web::Panel>("pnlLeft");
  left->setAlign(web::Align::Start);
  left->setFlow(web::Flow::Column);
  left->setWidth(kFirmAllowedWidth / 2);
  web::Panel* right = addWorkArea(*area, "pnlRight");

  web::Grid* users = addFirmAllowedGrid(*addWorkArea(*left, "pnlUsers"), "G1", db1_);
  users->addColumn("User_id", "#", "#", 60);
  users->addColumn("User_Name", "اسم المستخدم", "User name", 220);

  web::Panel* notAllowed = addWorkArea(*left, "pnlNotAllowed");
  web::Grid* firms = addFirmAllowedGrid(*notAllowed, "G2", db2_);
  firms->addColumn("Firm_id", "#", "#", 60);
  firms->addColumn("Name_a", "الشركات غير المتاحة", "Firms not allowed", 260);
  web::Panel* addButtons = addToolbar(*notAllowed, "pnlAdd");
  addButtons->setAlign(web::Align::Bottom);
  btn_Add_ = addButtons->add<web::Button>("btn_Add", text("إضافة", "Add"));
  btn_AddAll_ = addButtons->add<web::Button>("btn_AddAll", text("إضافة الكل", "Add all"));

  x50DBText1_ = right->add<web::Label>("x50DBText1");
  x50DBText1_->setAlign(web::Align::Top);
  x50DBText1_->setBold(true);
  web::Grid* allowed = addFirmAllowedGrid(*right, "G3", db3_);
  allowed->addColumn("Firm_id", "#", "#", 60);
  allowed->addColumn("Name_a", "الشركات المتاحة", "Firms allowed", 260);
  web::Panel* delButtons = addToolbar(*right, "pnlDel");
  delButtons->setAlign(web::Align::Bottom);
  btn_Del_ = delButtons->add<web::Button>("btn_Del", text("حذف", "Delete"));
  btn_DelAll_ = delButtons->add<web::Button>("btn_DelAll", text("حذف الكل", "Delete all"));

  // One handler serves the four buttons and tells them apart by address, so the pointers must be
  // set before this loop. The lambda copies the pointer, since the loop variable is gone by the
  // time of a click.
  for (web::Button* button : {btn_Add_, btn_AddAll_, btn_Del_, btn_DelAll_})
    button->clicked().connect([this, button] { Button_Click(*button); });

  addCloseButton(*addButtonBar());
  // No dataset is open yet, so this disables all four buttons until FxOpen has filled the lists.
  updateListButtons();
}

// The firm lists are opened explicitly so that they do not depend on a scroll of db1_; with no
// users they are still opened, for user 0.
void TFirmAllowed::FxOpen() {
  openDataSet(db1_, Fx_.GetStrE(3), true);
  openFirmLists();
}

void TFirmAllowed::db1AfterScroll() {
  if (!db1_.isActive()) return;
  openFirmLists();
}

// 0 can stand for nobody because the users' query keeps only User_id above 0.
std::int32_t TFirmAllowed::currentUser() const {
  if (!db1_.isActive() || db1_.recordCount() == 0) return 0;
  return static_cast<std::int32_t>(FieldAsInt(db1_, "User_id"));
}

void TFirmAllowed::openFirmLists() {
  const std::int32_t user = currentUser();
  x50DBText1_->setCaption(user == 0 ? std::string() : PlainCaption(db1_.field("User_Name").toText()));
  // Both queries filter on :User_id, so the parameter must be set before either is opened.
  for (Tx60ADODataSet* list : {&db2_, &db3_}) list->params() = db::Params{{"User_id", user}};
  openDataSet(db2_, Fx_.GetStrE(2), true);
  openDataSet(db3_, Fx_.GetStrE(1), true);
  updateListButtons();
}

void TFirmAllowed::updateListButtons() {
  const bool toAdd = db2_.isActive() && db2_.recordCount() > 0;
  const bool toDelete = db3_.isActive() && db3_.recordCount() > 0;
  btn_Add_->setEnabled(toAdd);
  btn_AddAll_->setEnabled(toAdd);
  btn_Del_->setEnabled(toDelete);
  btn_DelAll_->setEnabled(toDelete);
}

// The checks come before the statement: first the right, then the user. A database error is logged
// and shown but does not leave the method, so the lists are read again after a failure too and
// show what the tables hold.
void TFirmAllowed::Button_Click(web::Button& sender) {
  const bool adding = &sender == btn_Add_ || &sender == btn_AddAll_;
  if (adding ? !CheckCanAdd(module(), Def.key) : !CheckCanDelete(module(), Def.key)) return;
  const std::int32_t user = currentUser();
  // Needed although the buttons are disabled over empty lists: for user 0 the query of db2_ can
  // still return firms, which enables the add buttons.
  if (user == 0) return;
  // The firm the list on the button's side stands on.
  auto firmOf = [](const Tx60ADODataSet& list) -> std::int32_t {
    // 0 means a closed or empty list; the single-firm branches below then skip their statement.
    return list.isActive() && list.recordCount() > 0 ? static_cast<std::int32_t>(FieldAsInt(list, "Firm_id")) : 0;
  };
  try {
    db::Connection& conn = module().Conn.Database();
    if (&sender == btn_Add_) {
      if (const std::int32_t firm = firmOf(db2_)) AllowFirm(conn, user, firm);
    } else if (&sender == btn_Del_) {
      if (const std::int32_t firm = firmOf(db3_)) DisallowFirm(conn, user, firm);
    } else if (&sender == btn_AddAll_) {
      AllowAllFirms(conn, user);
    } else {
      DisallowAllFirms(conn, user);
    }
  } catch (const db::Error& e) {
    AppendLog(std::string("FirmAllowed: ") + e.what());
    ShowMsg(this, e.what());
  }
  openFirmLists();
}
