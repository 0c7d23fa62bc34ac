// TSelectNewConnectionForm: see SelectNewConnection.h.
#include "shell/SelectNewConnection.h"

#include <system_error>

#include "components/Dialogs.h"
#include "core/session/JobProgressForm.h"
#include "core/session/Jobs.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "shell/NewConnection.h"
#include "platform/web/Abandon.h"
#include "platform/web/Session.h"

namespace fs = std::filesystem;

namespace {

// Builds the wizard's three pages once, then moves between them by switching visibility while the
// answers gather in settings_. Next goes through enterPage2 and enterPage3, and page 3 appears
// only after the server check has passed; Finish hands settings_ and page 3's fields to the Wizard
// functions that do the work. Refusals go through refuse, which never returns, so the code after
// such a call runs on accepted input only. The uploaded SQLite file is held in upload_ until a
// migration job takes it or dropUpload deletes it. OfferNewConnectionWizard checks the client's
// address and opens at most one live wizard per session.
const CatalogueDecl kWizardCatalogues[] = {{"DBDQLFx", DBDQLFxItems()}};

// Option indexes of page 3.
constexpr int kOptionNewDatabase = 0;
// The three values are positions in the item list the constructor gives rbNewDB_; changing the
// order on one side only would make Finish run another option's work.
constexpr int kOptionExistingDatabase = 1;
constexpr int kOptionMigration = 2;

}  // namespace

const ScreenDef TSelectNewConnectionForm::Def{
    .formClass = "TSelectNewConnectionForm",
    .key = "",
    .english = "",
    .arabic = "",
    .proc = "",
    .right = OpenRight::None,
    .showing = Showing::Modal,
    .catalogues = kWizardCatalogues,
};

// Fx_ is a reference to the catalogue that Def declares through kWizardCatalogues, so the name
// here and the one declared there must stay the same. No option is preset for the login or the
// database here; enterPage2 and enterPage3 do that on entry.
TSelectNewConnectionForm::TSelectNewConnectionForm(TUniMainModule& module)
    : ScreenForm(module, Def), Fx_(catalogue("DBDQLFx")) {
  setCaption(text("اتصال جديد", "New Connection"));
  // InitConn runs before the assignments, so the engine, connection type and data folder set below
  // are laid over its result and not the other way round.
  settings_.InitConn();
  settings_.EngineType = etSQLServer;
  settings_.ConnectionType = dbctServer;
  settings_.DataFolder = module.DataFolder;

  web::Panel* tools = addToolbar(*this, "pnlTools");
  btnCancel_ = tools->add<web::Button>("btnCancel", text("إلغاء", "Cancel"));
  btnNext_ = tools->add<web::Button>("btnNext", text("التالي", "Next"));
  btnPrev_ = tools->add<web::Button>("btnPrev", text("السابق", "Prev"));
  btnFinish_ = tools->add<web::Button>("btnFinish", text("إنهاء", "Finish"));
  btnCancel_->setCancel(true);
  btnNext_->setDefault(true);

  web::Panel* pages = addWorkArea(*this, "pnlPages");

  // Page 1: the engine.
  pnlPage1_ = addGroupBox(*pages, "pnlPage1", text("من فضلك اختر محرك قاعدة البيانات:", "Please select the Database Engine:"));
  rSQLServer_ = pnlPage1_->add<web::RadioGroup>("rSQLServer");
  // The choice shown as PostgreSQL is stored as etSQLServer, here and in rSQLServerClick; the
  // caption and the enum name differ but mean the same engine in this wizard.
  rSQLServer_->setItems({"PostgreSQL"});
  rSQLServer_->setItemIndex(0);
  // Connected after the index is preset, because the handler uses gbConnectionType_, which is
  // still null until a few lines further down.
  rSQLServer_->changed().connect([this] { rSQLServerClick(); });
  rAccess_ = pnlPage1_->add<web::RadioGroup>("rAccess");
  rAccess_->setItems({"SQLite"});
  rAccess_->setEnabled(false);  // the wizard makes and chooses server databases only
  gbConnectionType_ = addGroupBox(*pnlPage1_, "gbConnectionType", "");
  rServer_ = gbConnectionType_->add<web::RadioGroup>("rServer");
  rServer_->setItems({text("جهاز الخادم", "Server Computer")});
  rServer_->setItemIndex(0);
  rServer_->changed().connect([this] { rServerClick(); });

  // Page 2: the server and the login.
  pnlPage2_ = addGroupBox(*pages, "pnlPage2", DBDQLFxText(1, isArabic()));
  web::FieldGrid* server = addFieldGrid(*pnlPage2_, "fgServer");
  edServerName_ = addField<web::Edit>(*server, "lblServerName", text("اسم الخادم", "Server Name"), "edServerName");
  rbWinAuth_ = pnlPage2_->add<web::RadioGroup>("rbWinAuth");
  rbWinAuth_->setItems({text("استخدام الأمان المتكامل", "Use Windows integrated security"),
                        text("استخدام اسم مستخدم وكلمة مرور محددين", "Use a specific user name and password")});
  rbWinAuth_->changed().connect([this] { rbWinAuthClick(); });
  gbLogin_ = addGroupBox(*pnlPage2_, "gbLogin", "");
  web::FieldGrid* login = addFieldGrid(*gbLogin_, "fgLogin");
  edUserName_ = addField<web::Edit>(*login, "lblUserName", text("اسم المستخدم", "User Name"), "edUserName");
  edPassword_ = addField<web::Edit>(*login, "lblPassword", text("كلمة المرور", "Password"), "edPassword");
  edPassword_->setPassword(true);

  // Page 3: the database.
  pnlPage3_ = addGroupBox(*pages, "pnlPage3",
                          text("من فضلك قم بتحديد قاعدة البيانات :", "Please choose the PostgreSQL Database :"));
  rbNewDB_ = pnlPage3_->add<web::RadioGroup>("rbNewDB");
  rbNewDB_->setItems({text("إنشاء قاعدة بيانات جديدة", "Create New Database"),
                      text("اختيار قاعدة بيانات موجودة", "Choose Existed Database"),
                      text("نقل قاعدة بيانات SQLite موجودة إلى قاعدة بيانات PostgreSQL",
                           "Migration existed SQLite DB to PostgreSQL DB")});
  rbNewDB_->changed().connect([this] { rbNewDBClick(); });

  gbNewDB_ = addGroupBox(*pnlPage3_, "gbNewDB", "");
  web::FieldGrid* newDb = addFieldGrid(*gbNewDB_, "fgNewDB");
  edDatabaseName_ =
      addField<web::Edit>(*newDb, "lblDatabaseName", text("اسم قاعدة البيانات", "Database Name"), "edDatabaseName");
  edDatabaseName_->setFilter(web::InputFilter::Name);
  edDatabaseName_->setMaxLength(63);

  gbExistDB_ = addGroupBox(*pnlPage3_, "gbExistDB", "");
  web::FieldGrid* existing = addFieldGrid(*gbExistDB_, "fgExistDB");
  cbDatabaseName_ =
      addField<web::ComboBox>(*existing, "lblExistDBName", text("اسم قاعدة البيانات", "Database Name"), "cbDatabaseName");
  // Editable, so a name outside the offered list can be typed; Finish passes the text together
  // with databases_ so that WizardChooseDatabase can judge the two.
  cbDatabaseName_->setEditable(true);

  gbMigration_ = addGroupBox(*pnlPage3_, "gbMigration", "");
  web::FieldGrid* migration = addFieldGrid(*gbMigration_, "fgMigration");
  migration->add<web::Label>("lblMigrationDBAccessName", text("قاعدة بيانات SQLite", "SQLite Database"));
  web::Panel* source = migration->add<web::Panel>("pnlMigrationSource");
  source->setFlow(web::Flow::Row);
  edMigrationDBAccessName_ = source->add<web::Edit>("edMigrationDBAccessName");
  edMigrationDBAccessName_->setAlign(web::Align::Client);
  // Read-only because it shows just the name the file had on the user's machine. The path that the
  // migration reads is upload_, which no typing can change.
  edMigrationDBAccessName_->setReadOnly(true);
  btnBrowse_ = source->add<web::Button>("btnBrowse", "....");
  btnBrowse_->setAlign(web::Align::End);
  edAdminPassword_ =
      addField<web::Edit>(*migration, "lblAdminPassword", text("كلمة مرور مدير النظام", "Admin Password"), "edAdminPassword");
  edAdminPassword_->setPassword(true);
  edMigrationDBName_ = addField<web::Edit>(*migration, "lblMigrationDBName",
                                           text("اسم قاعدة بيانات PostgreSQL", "PostgreSQL Database Name"),
                                           "edMigrationDBName");
  edMigrationDBName_->setFilter(web::InputFilter::Name);
  edMigrationDBName_->setMaxLength(63);
  chkAdminName_ = migration->add<web::CheckBox>("chkAdminName");
  chkAdminName_->setCaption(text("اسم مستخدم مدير النظام", "Admin User name"));
  // A name typed here replaces "Admin" as the administrator to verify.
  chkAdminName_->changed().connect([this] { edAdminName_->setEnabled(chkAdminName_->isChecked()); });
  edAdminName_ = migration->add<web::Edit>("edAdminName");

  // The description sits outside the three option groups, so it stays enabled whichever option is
  // chosen and rbNewDBClick leaves its text alone.
  web::FieldGrid* description = addFieldGrid(*pnlPage3_, "fgDescription");
  edDescription_ = addField<web::Edit>(*description, "lblDescription",
                                       text("وصف قاعدة البيانات", "Database Description"), "edDescription");

  OD_ = add<web::FileUpload>("OD");
  OD_->setFilter("SQLite files (*.db)");
  OD_->setMaxSize(MigrationUploadLimit);
  OD_->completed().connect([this](const web::UploadedFile& file) { ODCompleted(file); });

  // The lambda must copy b: the loop variable is gone when a click arrives, while the button it
  // points to lives on in the form.
  for (web::Button* b : {btnCancel_, btnNext_, btnPrev_, btnFinish_, btnBrowse_})
    b->clicked().connect([this, b] { Button_Click(*b); });
  // Deletes an upload that was never handed over. After a migration has started, upload_ is empty
  // and closing leaves the job's file in place.
  closed().connect([this](int) { dropUpload(); });
  // Comes last because showPage dereferences the page panels and the navigation buttons, which
  // must all exist by now.
  showPage(1);
}

// Covers a form destroyed without having been closed. After a normal close upload_ is already
// empty and the call does nothing.
TSelectNewConnectionForm::~TSelectNewConnectionForm() { dropUpload(); }

// Deletes the private copy and forgets it, so a repeated call is harmless. The error_code form of
// remove reports a failure through ec instead of throwing, which matters because the destructor
// calls this; the path is forgotten even when the deletion failed.
void TSelectNewConnectionForm::dropUpload() {
  if (upload_.empty()) return;
  std::error_code ec;
  fs::remove(upload_, ec);
  upload_.clear();
}

// An empty message means that the catalogue text of `item` is shown; otherwise the message wins
// and `item` has only served the caller to pick the field. The focus is set first because
// ShowMsgAndAbort does not come back.
void TSelectNewConnectionForm::refuse(int item, web::Control* field, const std::string& message) {
  if (field) field->setFocus();
  ShowMsgAndAbort(message.empty() ? Fx_.GetItem(item) : message, this);
}

// ---- pages --------------------------------------------------------------------------------

void TSelectNewConnectionForm::showPage(int page) {
  // page_ and the visible panel change together here and nowhere else, so Button_Click can rely on
  // page_ to decide what Next and Prev do. Next and Finish swap places on page 3, and the default
  // button moves along with them.
  page_ = page;
  pnlPage1_->setVisible(page == 1);
  pnlPage2_->setVisible(page == 2);
  pnlPage3_->setVisible(page == 3);
  btnPrev_->setEnabled(page > 1);
  btnNext_->setVisible(page < 3);
  btnFinish_->setVisible(page == 3);
  btnNext_->setDefault(page < 3);
  btnFinish_->setDefault(page == 3);
}

// Going back to page 1 and forward again resets the login to integrated security and clears the
// typed user and password. The handler is called directly, so the group and settings_ match the
// preset without depending on the radio's own event.
void TSelectNewConnectionForm::enterPage2() {
  WizardTakeAdministrator(settings_);
  rbWinAuth_->setItemIndex(0);
  rbWinAuthClick();
  showPage(2);
}

// Order matters: the required fields are checked first, then settings_ is filled because
// WizardCheckServer reads the server and login from it, and page 3 is reset only after the server
// was accepted. A refusal leaves page 2 showing with what was typed.
void TSelectNewConnectionForm::enterPage3() {
  const bool integrated = rbWinAuth_->itemIndex() == 0;
  if (IsBlank(edServerName_->text())) refuse(3, edServerName_);
  if (!integrated && IsBlank(edUserName_->text())) refuse(4, edUserName_);
  settings_.ServerName = edServerName_->text();
  // Integrated security stores an empty user and password even if the edits held something, so the
  // later steps cannot pick up a leftover login.
  settings_.SQLUsr = integrated ? std::string() : edUserName_->text();
  settings_.SQlpasswrd = integrated ? std::string() : edPassword_->text();
  settings_.Persist_Security_Info = integrated;
  // A non-zero result is the catalogue item that explains the refusal; zero means the server was
  // accepted. With integrated security the login edits are disabled, so the focus goes to the
  // server name instead.
  if (const int item = WizardCheckServer(settings_)) refuse(item, integrated ? edServerName_ : edUserName_);

  for (web::Edit* e : {edDatabaseName_, edMigrationDBAccessName_, edAdminPassword_, edMigrationDBName_,
                       edAdminName_, edDescription_})
    e->setText({});
  // The list, the upload and the typed names belong to the previous visit, perhaps to another
  // server, so Prev followed by Next starts page 3 afresh.
  cbDatabaseName_->clearItems();
  cbDatabaseName_->setText({});
  chkAdminName_->setChecked(false);
  dropUpload();
  databases_.clear();
  rbNewDB_->setItemIndex(kOptionNewDatabase);
  // Called directly so that the enabled group matches the preset option before the page is shown.
  rbNewDBClick();
  showPage(3);
}

// ---- handlers -------------------------------------------------------------------------------

void TSelectNewConnectionForm::Button_Click(web::Button& button) {
  if (&button == btnCancel_) {
    close(web::mrCancel);
  } else if (&button == btnNext_) {
    // enterPage2 and enterPage3 call showPage themselves, and only after their checks; calling
    // showPage(page_ + 1) here would skip those checks.
    if (page_ == 1) enterPage2();
    else if (page_ == 2) enterPage3();
  } else if (&button == btnPrev_) {
    // Going back runs no checks and clears nothing by itself; the reset happens when the next page
    // is entered again.
    if (page_ > 1) showPage(page_ - 1);
  } else if (&button == btnFinish_) {
    Finish();
  } else if (&button == btnBrowse_) {
    OD_->execute();
  }
}

// The group has a single item, so the handler just puts the selection back on it and sets the
// engine again.
void TSelectNewConnectionForm::rSQLServerClick() {
  rSQLServer_->setItemIndex(0);
  settings_.EngineType = etSQLServer;
  gbConnectionType_->setEnabled(true);
}

void TSelectNewConnectionForm::rServerClick() {
  rServer_->setItemIndex(0);
  settings_.ConnectionType = dbctServer;
}

// Any index other than 1 counts as integrated, including no selection. Persist_Security_Info
// carries that choice in settings_. Choosing integrated wipes the login in both the edits and
// settings_, so switching to the second option afterwards starts with empty edits.
void TSelectNewConnectionForm::rbWinAuthClick() {
  const bool integrated = rbWinAuth_->itemIndex() != 1;
  settings_.Persist_Security_Info = integrated;
  if (integrated) {
    edUserName_->setText({});
    edPassword_->setText({});
    settings_.SQLUsr.clear();
    settings_.SQlpasswrd.clear();
  }
  gbLogin_->setEnabled(!integrated);
}

// Switching the option throws away what was entered for the others, including the uploaded file,
// so Finish never sees values from an option that is no longer chosen. Only the chosen option's
// group is left enabled.
void TSelectNewConnectionForm::rbNewDBClick() {
  const int option = rbNewDB_->itemIndex();
  for (web::Edit* e : {edDatabaseName_, edMigrationDBAccessName_, edAdminPassword_, edMigrationDBName_, edAdminName_})
    e->setText({});
  cbDatabaseName_->setText({});
  chkAdminName_->setChecked(false);
  // Matches the unticked chkAdminName_ above; ticking the box enables the edit again through its
  // changed handler.
  edAdminName_->setEnabled(false);
  dropUpload();
  gbNewDB_->setEnabled(option == kOptionNewDatabase);
  gbExistDB_->setEnabled(option == kOptionExistingDatabase);
  gbMigration_->setEnabled(option == kOptionMigration);
  if (option == kOptionExistingDatabase) {
    // Asks the server again each time the option is chosen, using the login that enterPage3 has
    // checked. databases_ keeps the same list for Finish to compare the chosen name with.
    databases_ = WizardDatabaseList(settings_);
    cbDatabaseName_->setItems(databases_);
  }
}

// The new file is taken over before the old one is dropped, so a rejected upload leaves the
// earlier one in place and usable. An empty path means rejection, with the reason in error.
void TSelectNewConnectionForm::ODCompleted(const web::UploadedFile& file) {
  std::string error;
  const fs::path kept = TakeMigrationUpload(file.path, module().ServerFolder, error, isArabic());
  if (kept.empty()) ShowMsgAndAbort(error, this);
  dropUpload();
  upload_ = kept;
  edMigrationDBAccessName_->setText(file.originalName);
}

// Reaches close only when the chosen function succeeded, since refuse abandons the event. An index
// outside the three options does nothing.
void TSelectNewConnectionForm::Finish() {
  const bool arabic = isArabic();
  const std::string description = edDescription_->text();
  WizardOutcome o;
  switch (rbNewDB_->itemIndex()) {
    case kOptionNewDatabase:
      o = WizardCreateDatabase(settings_, description, edDatabaseName_->text(), arabic);
      // Picks the field to focus from the refusal: item 8 is about the description, another
      // non-zero item about the database name, and 0 has no field and relies on o.message.
      if (!o.ok)
        refuse(o.item, o.item == 8 ? edDescription_ : o.item ? edDatabaseName_ : static_cast<web::Control*>(nullptr),
               o.message);
      break;
    case kOptionExistingDatabase:
      o = WizardChooseDatabase(settings_, description, cbDatabaseName_->text(), databases_, arabic);
      // Same mapping as for a new database. The casts bring the edit and the combo box to one
      // pointer type, which the conditional operator needs.
      if (!o.ok)
        refuse(o.item,
               o.item == 8 ? static_cast<web::Control*>(edDescription_)
               : o.item    ? static_cast<web::Control*>(cbDatabaseName_)
                           : nullptr,
               o.message);
      break;
    // Returns without closing, because the work goes on in a job and the progress callback closes
    // the form when the job has finished.
    case kOptionMigration: finishMigration(); return;
    default: return;
  }
  close(web::mrOk);
}

// Collects page 3's fields, lets WizardMigrate check them and start the job, then follows the job
// in a progress window. Until the job is accepted the upload still belongs to the form.
void TSelectNewConnectionForm::finishMigration() {
  const bool arabic = isArabic();
  WizardMigration m;
  m.description = edDescription_->text();
  m.source = upload_;
  m.adminPassword = edAdminPassword_->text();
  m.adminNameTicked = chkAdminName_->isChecked();
  m.adminName = edAdminName_->text();
  m.databaseName = edMigrationDBName_->text();
  m.coreLog = module().CoreLogFile();
  const WizardOutcome o = WizardMigrate(settings_, m, arabic, ProcessJobs());
  std::error_code ec;
  // Must come before refuse, which does not return: otherwise upload_ would go on naming a deleted
  // file and the next Finish would offer it as the source.
  if (!upload_.empty() && !fs::exists(upload_, ec)) upload_.clear();  // a refused start deleted it
  if (!o.ok) {
    web::Control* field = nullptr;
    // Item 20 puts the focus on the browse button, since the file name edit beside it is
    // read-only. Items without a case show their message and leave the focus where it is.
    switch (o.item) {
      case 8: field = edDescription_; break;
      case 20: field = btnBrowse_; break;
      case 21: field = edAdminPassword_; break;
      case 22: field = edAdminName_; break;
      case 9:
      case 11: field = edMigrationDBName_; break;
      default: break;
    }
    refuse(o.item, field, o.message);
  }
  // Cleared before the progress window opens, because closing the wizard runs dropUpload, which
  // would delete the file while the job may still be reading it.
  upload_.clear();  // the job owns the file now and deletes it
  ShowJobProgress(
      session(), o.job, text("نقل البيانات", "Migration"), arabic,
      [this, arabic](const JobProgress& end) {
        // The result box is shown through the session, as the form closes right after it. A
        // failure shows the job's message over the open wizard, and other end states do nothing
        // here.
        if (end.state == JobState::Finished) {
          session().showBox(InfoMessageBox(end.message, arabic));
          close(web::mrOk);
        } else if (end.state == JobState::Failed) {
          ShowMsg(this, end.message);
        }
      },
      true);
}

// ---- opening ------------------------------------------------------------------------------

void OfferNewConnectionWizard(TUniMainModule& module, BiDiMode mode) {
  web::Session* session = module.session();
  if (!session) return;
  // Decided by the client's address before any form is made. The box takes its language from
  // `mode`, as there is no form yet whose text() could choose it.
  if (!ConnectionWizardAllowed(session->clientAddress())) {
    const bool rtl = mode == BiDiMode::RightToLeft;
    session->showBox(T11FormMsgBox(TxMsgKind::Information, rtl ? "تنبيه" : "Alert",
                                   rtl ? WizardRefusedTextAr : WizardRefusedTextEn, false, true, mode));
    return;
  }
  // A wizard that is already closing does not count as open, so a new one can be started while the
  // old one is going away.
  if (web::Form* open = session->findForm(TSelectNewConnectionForm::Def.formClass); open && !open->isClosing())
    return;
  // The session takes ownership of the form; the plain pointer is used here just to prepare and
  // show it.
  auto* form = session->addForm(std::make_unique<TSelectNewConnectionForm>(module));
  form->prepare();
  form->showModal();
}
