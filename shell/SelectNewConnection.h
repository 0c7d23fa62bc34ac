// The new-connection wizard TSelectNewConnectionForm ("New Connection"): the
// first user of an installation (or a user at the server machine) chooses
// the accounting database: a new PostgreSQL database, an existing one, or a
// new one filled from an uploaded SQLite file of this system. "Finish" saves
// the data source for the next session.
//
//   page 1 (engine) --Next--> page 2 (server, login) --Next: server answers-->
//   page 3 (new / existing / migration) --Finish: done--> closed (OK)
//   "Prev" steps back; "Cancel" closes from any page (nothing saved)
//   migration: Finish starts a job; its progress window closes the wizard
//   with OK when the job finished, and leaves it on page 3 otherwise.
//
// Invariants:
//  1. It opens only for a client that may run it (NewConnection.h): on the
//     server machine itself, or while nothing is configured; it needs no
//     logged-in user, since there may be no database yet.
//  2. Every check is made on the server (the name filter, the required
//     fields, the upload's size); the work is the server-side functions of
//     NewConnection.h, which the form only calls.
//  3. No password is sent back to the browser; integrated security stores
//     no user and no password.
//  4. An upload that no migration took is deleted when the wizard closes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components/Utils.h"
#include "core/store/ConnectionSettings.h"
#include "core/session/Screen.h"
#include "platform/web/Upload.h"

class TSelectNewConnectionForm : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TSelectNewConnectionForm(TUniMainModule& module);
  ~TSelectNewConnectionForm() override;

  int page() const { return page_; }
  const TMMConnectionSettings& settings() const { return settings_; }

  // Handlers, named as the wizard's.
  void Button_Click(web::Button& button);
  void rSQLServerClick();
  void rServerClick();
  void rbWinAuthClick();
  void rbNewDBClick();
  void ODCompleted(const web::UploadedFile& file);

private:
  void showPage(int page);
  void enterPage2();
  void enterPage3();
  void Finish();
  void finishMigration();
  // Shows the catalogue's item (and more), puts the focus on `field`, and
  // abandons the event.
  [[noreturn]] void refuse(int item, web::Control* field, const std::string& message = {});
  void dropUpload();

  Tx60MsgHolder& Fx_;
  TMMConnectionSettings settings_;
  int page_ = 1;
  std::vector<std::string> databases_;  // what "Choose Existed Database" offered
  std::filesystem::path upload_;        // the private copy of the uploaded file

  web::Button* btnCancel_ = nullptr;
  web::Button* btnNext_ = nullptr;
  web::Button* btnPrev_ = nullptr;
  web::Button* btnFinish_ = nullptr;
  web::Panel* pnlPage1_ = nullptr;
  web::Panel* pnlPage2_ = nullptr;
  web::Panel* pnlPage3_ = nullptr;
  web::RadioGroup* rSQLServer_ = nullptr;
  web::RadioGroup* rAccess_ = nullptr;
  web::Panel* gbConnectionType_ = nullptr;
  web::RadioGroup* rServer_ = nullptr;
  web::Edit* edServerName_ = nullptr;
  web::RadioGroup* rbWinAuth_ = nullptr;
  web::Panel* gbLogin_ = nullptr;
  web::Edit* edUserName_ = nullptr;
  web::Edit* edPassword_ = nullptr;
  web::RadioGroup* rbNewDB_ = nullptr;
  web::Panel* gbNewDB_ = nullptr;
  web::Edit* edDatabaseName_ = nullptr;
  web::Panel* gbExistDB_ = nullptr;
  web::ComboBox* cbDatabaseName_ = nullptr;
  web::Panel* gbMigration_ = nullptr;
  web::Edit* edMigrationDBAccessName_ = nullptr;
  web::Button* btnBrowse_ = nullptr;
  web::Edit* edAdminPassword_ = nullptr;
  web::Edit* edMigrationDBName_ = nullptr;
  web::CheckBox* chkAdminName_ = nullptr;
  web::Edit* edAdminName_ = nullptr;
  web::Edit* edDescription_ = nullptr;
  web::FileUpload* OD_ = nullptr;
};

// CreateNewConn's wizard for the session whose event the calling thread
// serves: shown modally when the client may run it and none is open yet;
// otherwise an information box says that it runs only on the server
// machine. `mode` picks the language of that box.
void OfferNewConnectionWizard(TUniMainModule& module, BiDiMode mode);
