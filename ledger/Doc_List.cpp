// TDocList: see Doc_List.h.
#include "ledger/Doc_List.h"

#include "components/Utils.h"
#include "core/session/DataHelpers.h"
#include "core/session/Messages.h"

namespace {

// Lets the user edit Table_04 through one dataset and the grid bound to it. The constructor
// attaches the guard and the hooks, and FxOpen loads the rows. From then on the dataset drives the
// code: an insert calls dbNewRecord for a number, and a save calls dbBeforePost, which can stop it
// with one of the messages below.
constexpr MsgItem kDocListMsg[] = {
    {100, "رقم المستند غير صحيح.", "Incorrect document number"},
    {101, "اسم المستند غير صحيح.", "Incorrect document name."},
};

constexpr MsgItem kDocListFx[] = {
    {1, "Doc_Listdb", "Select * From Table_04 Order By Doc_id;", MsgTexts::Sql},
};

constexpr CatalogueDecl kDocListCatalogues[] = {{"Msg", kDocListMsg}, {"Fx", kDocListFx}};

}  // namespace

const ScreenDef TDocList::Def{
    .formClass = "TDocList",
    .key = "Doc_List",
    .english = "Setup Documents List",
    .arabic = "إعداد قائمة أنواع المستندات",
    .proc = "DocList",
    .right = OpenRight::OpenSilent,
    .catalogues = kDocListCatalogues,
};

// checkSql names Table_04 without listing it in its own From, so it works only nested inside a
// query over checkTable.
TDocList::TDocList(TUniMainModule& module)
    : ScreenForm(module, Def),
      Msg_(catalogue("Msg")),
      Fx_(catalogue("Fx")),
      // Journal lines carry the document type (Journals_3 holds none).
      db_(addDataSet("db", {.confirmFieldA = "Name_a",
                            .confirmFieldE = "Name_a",
                            .checkMode = Tx60CheckModeType::cm_All,
                            .checkTable = "Table_04",
                            .checkFields = "Doc_id",
                            .checkSql = "Select * From Journals_2 Where Doc_id = Table_04.Doc_id",
                            .onNewRecord = [this] { dbNewRecord(); },
                            .beforePost = [this] { dbBeforePost(); }})) {
  setCaption(text(Def.arabic, Def.english));
  setSize(520, 480);

  web::Panel* toolbar = addToolbar(*this, "pnlTools");
  for (const char* name : {"btn_Add_db", "btn_Save_db", "btn_Cancel_db", "btn_Del_db"}) addNavButton(*toolbar, name);

  auto* grid = addWorkArea(*this, "pnlGrid")->add<web::Grid>("G1", &db_);
  grid->setAlign(web::Align::Client);
  grid->setAllowInsert(true);
  grid->addColumn("Doc_id", "#", "#", 70);
  grid->addColumn("Name_a", "اسم المستند", "Document name", 320);

  addCloseButton(*addButtonBar());
}

void TDocList::FxOpen() { openDataSet(db_, Fx_.GetStrE(1)); }

// The number is a proposal taken when the row is started; dbBeforePost checks the value that is
// really about to be saved.
void TDocList::dbNewRecord() { db_.setField("Doc_id", DbNextID(module(), "Table_04", "Doc_id", "")); }

void TDocList::dbBeforePost() {
  // The number is tested first: a row with number 0 and a blank name reports message 100, and the
  // abort keeps 101 from being shown as well.
  if (FieldAsInt(db_, "Doc_id") <= 0) ShowMsgAndAbort(Msg_.GetItem(100), this);
  if (IsFieldBlank(db_.field("Name_a"))) ShowMsgAndAbort(Msg_.GetItem(101), this);
}

void ShowDocList(std::function<void(TDocList*, int)> done) { OpenScreenModal<TDocList>(std::move(done)); }
