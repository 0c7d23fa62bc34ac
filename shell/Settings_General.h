// Screen key Settings_General, procedure "Options": the firm's contact
// lines, the journal numbering, the currency nouns and auditor captions of
// printed documents, the default printer and the firm logo.
//
// Invariants:
//  1. The screen edits a copy of the session's settings record; only Ok
//     writes the copy back (and the "GenSetting" section of "Tallorix.ini"),
//     so Cancel leaves the session's settings, the table and the INI file as
//     they were.
//  2. The mail and upload settings are not shown at all; their stored values
//     (credentials sealed) pass through unchanged, and no password reaches
//     the browser.
//  3. A logo is taken only when its content is a PNG, JPEG or GIF picture,
//     whatever its name says. It is stored in the program folder's "files/"
//     (never served) under a generated name, and reaches the browser only
//     inline, in the session that shows it.
//  4. The printers are the server's print queues (CUPS "lpstat -e"); a
//     machine without them lists none, without an error.
#pragma once

#include <string>
#include <vector>

#include "core/session/Screen.h"
#include "core/session/Settings.h"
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

private:
  void showLogo();

  TSetupDataRec copy_;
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
