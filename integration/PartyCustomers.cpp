// The stock and pharmacy customer forms' shared part: see PartyCustomers.h.
#include "integration/PartyCustomers.h"

#include "components/X11AdoConnection.h"
#include "core/session/Messages.h"
#include "platform/web/Controls.h"
#include "platform/web/DataControls.h"
#include "shell/ListsSearch.h"

namespace {
namespace partycust {

// Read into Q_ by openLookups. The lookup needs its Area_id and Area_name columns.
constexpr std::string_view kAreas = "Select * From Areas";

// Describes the Customers table to the party frame. Only the system and accountTyped vary between
// callers; the columns, the tables that refer to a customer, the clean-up statement and the
// message numbers are shared, so a change here reaches every form built on this class.
PartyTableDef customersOf(SisterSystem system, bool accountTyped) {
  return PartyTableDef{
      .system = system,
      .table = "Customers",
      .number = "Cust_id",
      .code = "Cust_Code",
      .nameA = "Cust_name",
      .nameE = "Cust_nameE",
      .account = "Acc_Cust_ID",
      .accountButton = "BtnAccCust",
      .uses = {{"Offers_a", "Cust_id"}, {"Trans_a", "Cust_id"}, {"Vouchers", "Cust_id"}},
      .cleanUp = {"DELETE FROM Cust_ledger WHERE Cust_id = :V"},
      .protectedNumber = 0,
      .protectedItem = 80,
      .numberEveryNew = true,
      .zeroOnNew = {"Max_credits"},
      .items = {.notFound = 1,
                .badName = 2,
                .badNumber = 0,
                .badCode = 0,
                .dupNumber = 3,
                .dupName = 4,
                .inUse = 8,
                .askDelete = 9,
                .searchTitle = 6,
                .codePrompt = 7,
                .namePrompt = 77,
                .dupCode = 78,
                .noCode = 79},
      .numberBeforeCode = true,
      .askByNumber = true,
      .userOnSave = true,
      .notNegative = {"Max_credits", "Max_period"},
      .ref = {"Areas", "Area_id", 5},
      .ownFields = true,
      .accountTyped = accountTyped,
  };
}

}  // namespace partycust
}  // namespace

// Sets up the customer fields on top of the frame's layout, along with Q_, a second data set that
// holds the areas and gives each customer row the name of its area.
TPartyCustEdit::TPartyCustEdit(TUniMainModule& module, const ScreenDef& def, SisterSystem system,
                               bool accountTyped)
    : TPartyForm(module, def, partycust::customersOf(system, accountTyped)), Q_(addDataSet("Q_")) {
  setCaption(text("  بيانات عميل", "  Customer details"));
  // Room for the customer's longer list of fields without scrolling.
  setSize(780, 660);
  // Q_ only supplies names; areas are not edited through this form.
  Q_.setReadOnly(true);
  // The connection is looked up when Q_ asks for it, not here, so the form can be built before it
  // is connected. conn_ has to be set by the time openLookups runs.
  Q_.setConnectionSource([this]() -> db::Connection& { return conn_->Database(); });
  // AreaName is no column of Customers. It is found by matching the row's Area_id in Q_: a
  // customer with Area_id 5 shows the Area_name of the Areas row numbered 5.
  db_.addLookupField(db::LookupFieldDef{.name = "AreaName",
                                        .type = db::FieldType::Text,
                                        .keyFields = {"Area_id"},
                                        .source = &Q_,
                                        .sourceKeyFields = {"Area_id"},
                                        .resultField = "Area_name"});

  addEdit("Cust_Code", text("كود العميل", "Cust. code."), 60);
  addEdit("Cust_name", text("الاسم عربي", "Arabic name"), 60);
  addEdit("Cust_nameE", text("الاسم انجليزي", "English name"), 60);
  // The area's number, its name from Areas and the pick button on one row.
  web::Panel* area = addField<web::Panel>(*grid_, "lblArea_id", text("المدينة / المنطقة", "City/zone"), "pnlArea");
  area->setFlow(web::Flow::Row);
  auto* areaId = area->add<web::DBEdit>("Area_id", &db_, "Area_id");
  // Together with the digits filter this limits typing to whole numbers from 0 to 9999.
  areaId->setMaxLength(4);
  areaId->setFilter(web::InputFilter::Digits);
  areaId->setWidth(60);
  auto* areaName = area->add<web::DBEdit>("AreaName", &db_, "AreaName");
  // The name is derived from Area_id, so it changes through the number or the pick button and not
  // by typing.
  areaName->setReadOnly(true);
  areaName->setWidth(120);
  area->add<web::Button>("btnPickArea", "...")->clicked().connect([this] { btnPickAreaClick(); });
  addEdit("Contact", text("الشخص المسئول", "Contact"), 60);
  addEdit("Phone_1", text("التليفونات", "Phones"), 15);
  addEdit("Phone_2", text("التليفونات", "Phones"), 15);
  addEdit("Mobile", text("المحمول", "Mobile"), 15);
  addEdit("Fax", text("الفاكس", "Fax"), 15);
  addEdit("EMail", text("البريد الالكتروني", "E-Mail"), 60);
  addEdit("WEB", text("الموقع", "WEB"), 60);
  addEdit("Max_credits", text("حد الائتمان", "Max. credits"), 14)->setFilter(web::InputFilter::Decimal);
  // The credit limit above accepts decimals, while the period takes whole numbers. Both columns
  // are also listed under notNegative in customersOf.
  addEdit("Max_period", text("فترة السداد", "Max. period"), 10)->setFilter(web::InputFilter::Integer);
  grid_->add<web::Label>("lblAddress", text("العنوان", "Address"));
  grid_->add<web::DBMemo>("Address", &db_, "Address");
  grid_->add<web::Label>("lblRemarks", text("ملاحظات", "Remarks"));
  grid_->add<web::DBMemo>("Remarks", &db_, "Remarks");
  grid_->add<web::Label>("lblActive", "");
  grid_->add<web::DBCheckBox>("Is_active", text("نشط", "Enabled"), &db_, "Is_active");
  addAccountField(text("حساب العميل", "Cust. account"));
}

// Closing before opening makes each call read Areas afresh, so names changed since the last call
// show up in AreaName.
void TPartyCustEdit::openLookups() {
  Q_.close();
  Q_.setCommandText(std::string(partycust::kAreas));
  Q_.open();
}

// Offers the areas of the connected database. The query renames its columns to Item_Id, Name_a and
// Name_e, and since it takes Area_name for both names, the list reads the same in Arabic and
// English.
void TPartyCustEdit::btnPickAreaClick() {
  if (!conn_ || !db_.isActive()) return;
  SelectRows(
      [this](TListsSearch& list, int result) {
        // Only an OK with a positive number is taken, so confirming without a selection keeps the
        // customer's present area.
        if (result == web::mrOk && list.SelectedItem > 0) SetArea(list.SelectedItem);
      },
      [this]() -> db::Connection& { return conn_->Database(); },
      "SELECT Area_id AS Item_Id, Area_name AS Name_a, Area_name AS Name_e FROM Areas ORDER BY Area_id");
}

// Puts the area into the current row, switching a browsed row to edit state first; the change is
// stored with the customer's next save. Only the number is set, because AreaName follows through
// the lookup.
void TPartyCustEdit::SetArea(std::int32_t area) {
  if (!db_.isActive()) return;
  if (db_.state() == db::DataSetState::Browse) db_.edit();
  db_.setField("Area_id", area);
  updateNavButtons();
}
