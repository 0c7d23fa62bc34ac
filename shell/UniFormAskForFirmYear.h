// The firm and fiscal-year dialog TUniFormAskForFirmYear: two drop-down
// lists, the firms of the logged-in user (User_Firms) and the chosen firm's
// fiscal years. Opened by SelectCurrentFirmYear (OK makes the choice the
// session's current firm and year), by AskForFirmYear (OK only returns it)
// and by the registered procedure "SelectFirmYear" of the main menu (no
// screen key), which is also the dialog that screens needing a firm and year
// open first (TRegistries::setFirmYearDialog).
//
//   shown (current firm and year chosen) --firm changed--> its first year chosen
//     --OK without a firm / a year--> shown, message 100 / 101
//     --OK--> closed OK (SetsSession: Firm_id and Year_id stored for the user,
//             the settings loaded again, the main form's firm lines follow)
//     --Cancel / Escape--> closed Cancel, nothing changed
//
// Invariants:
//  1. Only the session user's firms are listed; the user id and the firm
//     number are bound.
//  2. With SetsSession, OK writes exactly the user's Firm_id and Year_id
//     settings rows, in one transaction, so a setting another session saved
//     meanwhile is kept; nothing else of the session's record is written.
//  3. Without SetsSession the session's firm and year never change.
//  4. Without a logged-in user the dialog closes at once (Cancel).
#pragma once

#include <cstdint>

#include "core/session/Screen.h"
#include "platform/web/Controls.h"
#include "shell/DialogKit.h"

class TUniFormAskForFirmYear : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TUniFormAskForFirmYear(TUniMainModule& module);

  // Fills the firms, chooses the session's firm, fills its years and chooses
  // the session's year.
  void FxOpen() override;
  void Firm_idChange();
  void btn_OkClick();

  // The chosen codes (0 when none); what the continuation reads on OK.
  std::int32_t FirmCode() const;
  std::int32_t YearCode() const;

  bool SetsSession = false;

private:
  void fillFirms();
  void fillYears(std::int32_t firm);
  void storeCurrentFirmYear(std::int32_t firm, std::int32_t year);

  Tx60MsgHolder& Msg_;
  web::ComboBox* Firm_id_ = nullptr;
  web::ComboBox* Year_id_ = nullptr;
};

using FirmYearDone = DialogDone<TUniFormAskForFirmYear>;

// OK makes the choice the session's current firm and fiscal year.
void SelectCurrentFirmYear(FirmYearDone done);
// OK only returns the choice.
void AskForFirmYear(FirmYearDone done);
// The procedure "SelectFirmYear": SelectCurrentFirmYear without a continuation.
void ShowSelectFirmYear();
