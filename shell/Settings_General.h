// Screen key Settings_General, procedure "Options": the firm's contact
// lines, the journal numbering, the currency nouns and auditor captions of
// printed documents, the default printer and the firm logo.
//
// Invariants:
//  1. The screen edits a copy of the session's settings record; only Ok
//     writes the copy back (and the "GenSetting" section of "Tallorix.ini"),
//     so Cancel leaves the session's settings, the table and the INI file as
//     they were.
//  2. The "Mail Sender" and "Sharepoint " pages keep their switches and
//     panels hidden; their fields are filled from the copy and taken back at
//     Ok, so the stored values (credentials sealed) pass through unchanged.
//     Password edits start empty (no password reaches the browser) and an
//     empty one keeps the stored password.
//  3. A logo is taken only when its content is a whole PNG, JPEG or GIF
//     picture, whatever its name says. It is stored in the program folder's
//     "files/" (never served) under a generated name, and reaches the browser
//     only inline, in the session that shows it. The session's LogoPath
//     follows the upload at once; when the screen closes, an uploaded file
//     that Ok did not keep is deleted and LogoPath goes back to the kept one.
//  4. The printers are the server's print queues (CUPS "lpstat -e"); a
//     machine without them lists none, without an error.
#pragma once

#include <string>
#include <vector>

#include "core/session/Screen.h"
#include "core/session/Settings.h"
#include "platform/web/Pickers.h"
#include "platform/web/Upload.h"

class TGeneralOptions : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TGeneralOptions(TUniMainModule& module);

  void FxOpen() override;
  void btnOkClick();
  void btn_Img1Click();
  void btn_Clear1Click();
  void UniFileUpload1Completed(const web::UploadedFile& file);

  const TSetupDataRec& copy() const { return copy_; }
  ~TGeneralOptions() override;

private:
  void showLogo();
  void fillHiddenPages();
  void takeHiddenPages();
  // Deletes the files this screen uploaded, but the kept logo.
  void dropUploads();

  TSetupDataRec copy_;
  std::string keptLogo_;               // LogoPath as stored (at open, or by Ok)
  std::vector<std::string> uploaded_;  // file names this screen put into files/
  web::CheckBox* chMailSender_ = nullptr;
  web::CheckBox* chMailAutomatic_ = nullptr;
  web::FieldGrid* pnlMail_ = nullptr;
  web::Edit* edtMailFrom_ = nullptr;
  web::Edit* edtMailHost_ = nullptr;
  web::Edit* edtMailPort_ = nullptr;
  web::Edit* edtMailPassword_ = nullptr;
  web::Edit* edtMailBCC_ = nullptr;
  web::Edit* edtMailCC_ = nullptr;
  web::TimePicker* tmSendTime_ = nullptr;
  web::CheckBox* chSharePoint_ = nullptr;
  web::FieldGrid* pnlSharePoint_ = nullptr;
  web::Edit* edtSPSiteUrl_ = nullptr;
  web::Edit* edtSPDomain_ = nullptr;
  web::Edit* edtSPUserName_ = nullptr;
  web::Edit* edtSPPassword_ = nullptr;
  web::Edit* edtSPUploadFolder_ = nullptr;
  web::Edit* edtFirmName_ = nullptr;
  web::Edit* edtAddress_ = nullptr;
  web::Edit* edtPhone_ = nullptr;
  web::Edit* edtFax_ = nullptr;
  web::ComboBox* cbPrinter_ = nullptr;
  web::ComboBox* cbScanner_ = nullptr;
  web::RadioGroup* rgJournal_ = nullptr;
  std::array<web::Edit*, 4> curr_{};
  std::array<web::Edit*, 3> auditor_{};
  web::Image* Img1_ = nullptr;
  web::FileUpload* UniFileUpload1_ = nullptr;
};

// The server's print queues (CUPS "lpstat -e"), in its order; empty when
// lpstat is missing or fails.
std::vector<std::string> ServerPrinters();

// Which picture a file's first bytes show: "image/png", "image/jpeg",
// "image/gif", or "" for anything else.
std::string PictureTypeOf(std::string_view head);
