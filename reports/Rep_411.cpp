// TRep411: see Rep_411.h.
#include "reports/Rep_411.h"

#include "components/MsgHolder.h"

namespace {

// Lists the journal headers that meet the range form's condition, ordered by date and then by
// journal number; the criteria and the condition come from JournalRangeForm, while this class
// supplies the texts, the query and its reading.
constexpr MsgItem kRep411Msg[] = {
    {100, "بيانات الشركة أو المنشأة غير صحيحة.", "Incorrect firm."},
    {101, "بيانات العام المالي غير صحيحة.", "Incorrect fiscal year."},
    {102, "بيانات الفترة المالية غير صحيحة.", "Incorrect fiscal period."},
    {103, "مجال قيود اليومية غير صحيح.", "Incorrect journals range."},
    {104, "بيانات الفترة غير صحيحة.", "Incorrect date range."},
    // @: the range condition (JournalRangeForm), its values bound.
    {902, "db", "Select * From Journals_1 Where @ Order By Journal_date, Journal_id", MsgTexts::Sql},
};

constexpr CatalogueDecl kRep411Catalogues[] = {{"Msg", kRep411Msg}};

}  // namespace

const ScreenDef TRep411::Def = ReportScreenDef("TRep411", "Rep_411", "Journals that still not finalized",
                                               "القيود التي مازالت تحت المراجعة", "Rep411", kRep411Catalogues);

TRep411::TRep411(TUniMainModule& module) : JournalRangeForm(module, Def, "Rep411", true, true) {}

// WithRange supplies query 902 with the condition in place of @ and its values bound.
void TRep411::OpenData() { ReportData("db", WithRange(902)); }
