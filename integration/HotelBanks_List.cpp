// TBanksList: see HotelBanks_List.h.
#include "integration/HotelBanks_List.h"

#include "components/Utils.h"
#include "core/session/FormPrep.h"
#include "core/session/Messages.h"
#include "platform/web/Controls.h"
#include "platform/web/DataControls.h"
#include "platform/web/Grid.h"

namespace {
namespace hotelbanks {

// Item 1 is what dbBeforePost asks Fx_ for when both names are blank, so the number here and the
// one in that call have to stay the same.
constexpr MsgItem kFx[] = {
    {1, "من فضلك أدخل اسم البنك.", "Please enter bank name."},
};
constexpr CatalogueDecl kCatalogues[] = {{"Fx", kFx}};

// A null field and one holding only blanks both come back empty, so the callers need a single
// empty() test for "nothing entered".
std::string trimmed(const db::Value& v) { return v.isNull() ? std::string() : TrimBlanks(v.toText()); }

}  // namespace hotelbanks
}  // namespace

const ScreenDef TBanksList::Def{
    .formClass = "TBanksList",
    .key = "HotelBanks_List",
    .english = "Hotel Banks Lists",
    .arabic = "قوائم البنوك فنادق ",
    .proc = "ShowBanksList",
    .right = OpenRight::OpenSilent,
    .instances = Instances::PerCall,
    .catalogues = hotelbanks::kCatalogues,
};

// Builds the whole screen itself (OwnLayout::Yes) over the data set named "db", which is also the
// ending of the add, delete, save and cancel buttons. Each edit, memo and check box is bound to
// db_, so the grid and the detail show the same current row.
TBanksList::TBanksList(TUniMainModule& module)
    : TPartyForm(module, Def, BankTable(SisterSystem::Hotel), OwnLayout::Yes, "db", "Hotel_id") {
  setSize(900, 560);
  web::Panel* title = addToolbar(*this, "pnlTitle");
  title->add<web::Label>("lblTitle", text(Def.arabic, Def.english));
  addCloseButton(*title, "btnClose");
  buildConnectPanel();

  // The grid at the start side (mirrored in Arabic), the detail beside it.
  web::Panel* work = addWorkArea(*this, "pnlWork");
  web::Grid* grid = work->add<web::Grid>("G", &db_);
  grid->setReadOnly(true);
  grid->setAlign(web::Align::Start);
  grid->setWidth(300);
  grid->addColumn("Bank_id", "#", "#", 50);
  grid->addColumn("Name_a", "اسم البنك", "Bank name", 230);

  web::Panel* detail = work->add<web::Panel>("p1");
  detail->setAlign(web::Align::Client);
  web::FieldGrid* fields = addFieldGrid(*detail, "grdFields", 2);
  // The column name serves three times: as the control's name, as the bound field and, after
  // "lbl", as the label's name. The control is returned so that a call can go on setting it, as
  // the first one does with its hint.
  auto edit = [&](const char* field, std::string caption) {
    return addField<web::DBEdit>(*fields, std::string("lbl") + field, std::move(caption), field, &db_, field);
  };
  edit("Name_a", text("الاسم عربي", "Arabic  name "))->setHint(text("اكتب الاسم", "Type the caption"));
  edit("Name_e", text("الاسم انجليزي", "English name"));
  edit("Bank_Code", text("كود البنك", "Bank Code"));
  edit("Contact", text("الشخص المسئول", "Contact "));
  edit("Phone_1", text("أرقام التليفونات", "Phone Numbers "));
  edit("Phone_2", text("أرقام التليفونات", "Phone Numbers "));
  edit("Fax", text("فاكس", "Fax "));
  edit("Mobile", text("محمول", "Mobile "));
  edit("EMail", text("البريد الالكتروني", "EMail "));
  edit("WEB", text("الموقع", "Web "));
  fields->add<web::Label>("lblAddress", text("العنوان", "Address "));
  fields->add<web::DBMemo>("Address", &db_, "Address");
  fields->add<web::Label>("lblRemarks", text("ملاحظات", "Remarks "));
  fields->add<web::DBMemo>("Remarks", &db_, "Remarks");
  // The empty label fills the caption cell, so the check box lands in the field column.
  fields->add<web::Label>("lblActive", "");
  fields->add<web::DBCheckBox>("Is_active", text("نشط", "Active"), &db_, "Is_active");
  // Typed or picked; the save takes only a posting account of the link.
  fields->add<web::Label>("lblAcc_Bank_ID", text("حساب البنك", "Bank account"));
  web::Panel* accountRow = fields->add<web::Panel>("pnlAccount");
  accountRow->setFlow(web::Flow::Row);
  accountRow->add<web::DBEdit>("Acc_Bank_ID", &db_, "Acc_Bank_ID")->setWidth(100);
  accountRow->add<web::Button>("BtnAccBank", "...")->clicked().connect([this] { BtnAccClick(); });

  web::Panel* tools = addButtonBar("pnlTools");
  addNavButton(*tools, "btnAdd_db");
  // The form's own delete flow: right, this hotel's vouchers, the question.
  addNavButton(*tools, "btnDel_db", [this](web::Button&) { btnDel_dbClick(); });
  addNavButton(*tools, "btnSave_db");
  addNavButton(*tools, "btnCancel_db");
}

// Checks and completes the names before the write. With Name_a blank and Name_e "Nile", both
// columns are stored as "Nile". Trimming serves the test only; the copy takes the field's own
// value.
void TBanksList::dbBeforePost() {
  // Both flags describe the current save only, so they are cleared before a refusal can leave the
  // method.
  numbered_ = codeFromNumber_ = false;
  const std::string nameA = hotelbanks::trimmed(db_.field("Name_a"));
  const std::string nameE = hotelbanks::trimmed(db_.field("Name_e"));
  if (nameA.empty() && nameE.empty()) ShowMsgAndAbort(Fx_.GetItem(1), this);
  // At most one of these two copies runs, because the case of two blank names has already been
  // refused above.
  if (nameA.empty()) db_.setField("Name_a", db_.field("Name_e"));
  if (nameE.empty()) db_.setField("Name_e", db_.field("Name_a"));
  checkAccount();
}

// Numbers a new bank. The lock comes first even for an edited row, which then returns with its
// number unchanged, as does a new row that already carries a number.
void TBanksList::dbBeforeWrite() {
  lockTable();
  if (db_.state() != db::DataSetState::Insert || FieldAsInt(db_, "Bank_id") != 0) return;
  // The next number of this hotel, taken under the lock.
  const std::int64_t n = nextNumber();
  db_.setField("Bank_id", n);
  numbered_ = true;
  const std::string code = hotelbanks::trimmed(db_.field("Bank_Code"));
  // A code of "0" counts as no code. If the next number is 7, a blank or "0" code becomes "7",
  // while a typed "B12" stays.
  if (code.empty() || code == "0") {
    db_.setField("Bank_Code", std::to_string(n));
    codeFromNumber_ = true;
  }
}

std::string TBanksList::deleteQuestion() { return text(DeleteQuestionA, DeleteQuestionE); }

std::string TBanksList::inUseText() {
  return text("لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.",
              "Can't delete this record because it is already deployed.");
}
