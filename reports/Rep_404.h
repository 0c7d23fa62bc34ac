// Rep_404, procedure "PrintRep404": the unbalanced journals of a firm and
// fiscal year asked in the firm and fiscal-year dialog (which leaves the
// session's current pair alone), on template Rep404. The form has no
// controls and is never shown.
//
//   "PrintRep404": Open right of Rep_404 --> AskForFirmYear --OK--> db -->
//                  Rep404, mirrored for English --> PDF shown
//                                           --Cancel--> nothing
//
// Invariant: a journal is listed when its local totals or its journal-
// currency totals differ.
#pragma once

#include <cstdint>

#include "reports/ReportForm.h"

class TRep404 : public ReportForm {
public:
  static const ScreenDef Def;
  explicit TRep404(TUniMainModule& module);

  // The report of the firm and year, in the calling session.
  void Print(std::int32_t firm, std::int32_t year);

protected:
  void OpenData() override;
  std::int32_t ReportFirm() const override { return firm_; }

private:
  std::int32_t firm_ = 0, year_ = 0;
};

// The procedure "PrintRep404".
void PrintRep404();
