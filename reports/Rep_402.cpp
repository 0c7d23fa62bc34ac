// TRep402: see Rep_402.h.
#include "reports/Rep_402.h"

#include "components/MsgHolder.h"
#include "core/session/FirmYearDb.h"
#include "core/session/MainModule.h"
#include "platform/report/Bidi.h"

namespace {

// In 902 to 904, "@" stands for the range condition (JournalRangeForm), a
// fixed text whose values are bound; in 903 and 904 it applies to the
// journal of each line.
constexpr MsgItem kRep402Msg[] = {
    {100, "بيانات الشركة أو المنشأة غير صحيحة.", "Incorrect firm."},
    {101, "بيانات العام المالي غير صحيحة.", "Incorrect fiscal year."},
    {102, "بيانات الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {103, "مجال قيود اليومية غير صحيح.", "Incorrect journals range."},
    {104, "بيانات الفترة غير صحيحة.", "Incorrect date range."},
    {902, "db1",
     "Select Journals_1.*, Table_01.Name_a As CurrName From Journals_1 Left Join Table_01 "
     "On Journals_1.Curr_id = Table_01.Curr_id Where @ Order By Journals_1.Journal_date, Journals_1.Journal_id",
     MsgTexts::Sql},
    {903, "db2",
     "Select Journals_2.*, Accounts.Acc_code, Accounts.Name_a As AccName, "
     "COALESCE(Table_04.Name_a, '') || COALESCE(Journals_2.Doc_serial, '') As DocName From Journals_2 "
     "Inner Join Accounts On Journals_2.Acc_id = Accounts.Acc_id And Journals_2.Year_id = Accounts.Year_id "
     "And Journals_2.Firm_id = Accounts.Firm_id Left Join Table_04 On Journals_2.Doc_id = Table_04.Doc_id "
     "Where Exists (Select 1 From Journals_1 Where Journals_1.Firm_id = Journals_2.Firm_id "
     "And Journals_1.Year_id = Journals_2.Year_id And Journals_1.Period_id = Journals_2.Period_id "
     "And Journals_1.Journal_id = Journals_2.Journal_id And @) "
     "Order By Journals_2.Period_id, Journals_2.Journal_id, Journals_2.Credits, Accounts.Acc_code, Journals_2.Cost_id",
     MsgTexts::Sql},
    {904, "db3",
     "Select Journals_3.Firm_id, Journals_3.Year_id, Journals_3.Period_id, Journals_3.Journal_id, Journals_3.Doc_id, "
     "COALESCE(Table_04.Name_a, '') || ' (' || COALESCE(Journals_3.Doc_serial, '') || ')' As DocName "
     "From Journals_3 Left Join Table_04 On Journals_3.Doc_id = Table_04.Doc_id "
     "Where Exists (Select 1 From Journals_1 Where Journals_1.Firm_id = Journals_3.Firm_id "
     "And Journals_1.Year_id = Journals_3.Year_id And Journals_1.Period_id = Journals_3.Period_id "
     "And Journals_1.Journal_id = Journals_3.Journal_id And @) "
     "Order By Journals_3.Period_id, Journals_3.Journal_id, Journals_3.Record_id",
     MsgTexts::Sql},
};

constexpr CatalogueDecl kRep402Catalogues[] = {{"Msg", kRep402Msg}};

}  // namespace

const ScreenDef TRep402::Def =
    ReportScreenDef("TRep402", "Rep_402", "Journals", "اليومية العامة", "Rep402", kRep402Catalogues);

TRep402::TRep402(TUniMainModule& module) : JournalRangeForm(module, Def, "Rep402", false, false) {}

// WithRange puts the same range condition into all three statements. The results are sorted
// differently: db1 by date and then number, the other two by period and number. If journal 7 is
// dated before journal 5, it comes first in db1 but after 5 in db2, so rows have to be matched by
// the journal's key and not by position.
void TRep402::OpenData() {
  ReportData("db1", WithRange(902));
  // The range is tested with Exists and not with a join to Journals_1, so the test itself cannot
  // repeat a line.
  ReportData("db2", WithRange(903));
  // A document named "X" with serial "12" comes out as "X (12)". COALESCE keeps a missing part
  // from making the whole name null: without a serial it reads "X ()".
  ReportData("db3", WithRange(904));
}

void TRep402::SetVariables() {
  // Numbers and dates joined into the Arabic words keep their own order.
  const auto value = [](const std::string& v) { return report::isolateLeftToRight(v); };
  title_ = "اليومية العامة ";
  // Each range adds its own phrase after the heading's trailing space; any other value adds
  // nothing.
  switch (Range()) {
    // Shows the code stored with the chosen item, not its position in the list.
    case 1: title_ += "للفترة المالية رقم " + value(std::to_string(F2->itemCode(F2->itemIndex()))); break;
    // Both bounds must hold integers by now, because the optionals are dereferenced without a
    // test; the range check with message 103 comes earlier in the road.
    case 2: title_ += "للقيود من رقم " + value(std::to_string(*TypedInteger(F3a->text()))) + " إلى " +
                      value(std::to_string(*TypedInteger(F3b->text())));
      break;
    // The dates appear exactly as the two edits show them.
    case 3: title_ += "للفترة من " + value(F4a->edit->text()) + " إلى " + value(F4b->edit->text()); break;
    default: break;
  }
  // The fiscal year goes on a second line for every range.
  title_ += "\n" + GetFiscalYearText(module(), FirmCode(), YearCode());
}

std::optional<std::string> TRep402::TagText(int tag) {
  if (tag == 200) return title_;
  return std::nullopt;
}
