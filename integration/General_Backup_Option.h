// Screen key General_Backup_Option, procedure "ShowBackupOptions": the
// system-wide settings of the daily backup and of the three sister-system
// links (link flag, linked-database list, target firm, year and user,
// default accounts).
//
//   open --load (a copy of the stored system values)--> editing
//   editing --Ok--> stored (system values only), session's copy of them updated, closed
//   editing --Cancel / Esc--> closed, nothing stored
//
// Invariants:
//  1. Rights: Open of General_Backup_Option, checked by the open routine and
//     again by Ok.
//  2. The screen edits a copy of the stored system values: the session's
//     own firm, year and journal numbering are never touched, and a system
//     whose link is off keeps its stored firm, year, user and accounts.
//  3. The lists are edited in memory, one row per linked database; their
//     passwords never reach the browser (the password edits start empty and
//     an empty edit keeps the stored password). A stored list that cannot
//     be read is reported and kept as stored; a list with an ID twice is
//     refused at Ok. New rows take the highest ID + 1.
//  4. Ok writes every changed value in one transaction (SaveSettings).
#pragma once

#include "core/session/Screen.h"
#include "core/session/Settings.h"
#include "integration/SisterLinks.h"
#include "platform/web/Grid.h"
#include "platform/web/PageControl.h"

#include <array>
#include <memory>

class TBackupDBOptions : public ScreenForm {
public:
  static const ScreenDef Def;
  explicit TBackupDBOptions(TUniMainModule& module);
  ~TBackupDBOptions() override;

  void FxOpen() override;  // the load
  void Button_Click(bool ok);
  void DoBackupChange();
  void LinkClick(SisterSystem system);
  void FirmChange(SisterSystem system);
  void AccountPickerClick(SisterSystem system, web::Edit* target);

  // The values the screen shows and would store.
  const TSetupDataRec& copy() const { return copy_; }

private:
  struct Page {
    SisterSystem system = SisterSystem::Hotel;
    web::CheckBox* link = nullptr;
    web::Panel* panel = nullptr;
    web::ComboBox *firm = nullptr, *year = nullptr, *user = nullptr;
    std::vector<std::pair<web::Edit*, std::int64_t TSetupDataRec::*>> accounts;
    Tx60ADODataSet* list = nullptr;
    web::Grid* grid = nullptr;
    web::Edit* password = nullptr;
    web::Edit* hotelPassword = nullptr;
    bool listReadable = true;
  };
  Page& page(SisterSystem system);
  void buildPage(web::PageControl& pages, SisterSystem system);
  void fillYears(Page& p);
  void loadList(Page& p);
  // The rows of a page's list in their order; the error of a list that cannot be stored.
  dbConLsts listOf(Page& p, std::string& error);

  Tx60MsgHolder& Msg_;
  TSetupDataRec copy_;
  web::CheckBox* DoBackup_ = nullptr;
  web::Panel* pbackup_ = nullptr;
  web::Edit* BackupPath_ = nullptr;
  web::Edit* BackupCount_ = nullptr;
  std::array<Page, 3> pages_;
};
