// The delete-right and related-data guard that a screen calls before it lets
// a row be edited or deleted, on both engines: the user's Delete right on the
// screen first, then the related rows counted as the dataset's own check
// counts them, with texts in the session language.
#include "components/X60DataSet.h"
#include "core/session/MainModule.h"
#include "core/session/RightsCheck.h"
#include "tests/db/formdatasets/FormDataSetFixture.h"

#include <optional>

namespace formdstest {
namespace {

constexpr const char* kPeriodsOfYearSql =
    "Select Period_id From Fiscal_Periods Where Fiscal_Periods.Firm_id = Fiscal_Years.Firm_id "
    "And Fiscal_Periods.Year_id = Fiscal_Years.Year_id";

class CheckRelatedDataTest : public FormDataSetTest {};

TEST_P(CheckRelatedDataTest, RefusesWithoutTheDeleteRightOrWhileRelatedRowsExist) {
  const std::string enDenied = "You do not have permission to do this task";
  const std::string arDenied = "ليس لديك الصلاحية لعمل هذه الوظيفة";
  const std::string enRelated = "Can't edit or delete current record because there is related data exists.";
  const std::string arRelated = "لايمكن إلغاء أو تعديل بيانات السجل الحالي لوجود بيانات أخرى مرتبطة به.";
  using CM = Tx60CheckModeType;
  struct Case {
    const char* label;
    bool canDelete;
    const char* action;
    CM mode;
    int periods;  // rows that refer to the year
    bool arabic;
    std::optional<std::string> error;  // nullopt: the guard lets the event go on
  } cases[] = {
      {"no Delete right refuses an edit too", false, "Edit", CM::cm_All, 0, false, enDenied},
      {"no Delete right, Arabic session", false, "Delete", CM::cm_None, 0, true, arDenied},
      {"related rows refuse a delete", true, "Delete", CM::cm_Delete, 2, false, enRelated},
      {"related rows refuse an edit, Arabic session", true, "edit", CM::cm_All, 1, true, arRelated},
      {"an edit is not counted under cm_Delete", true, "Edit", CM::cm_Delete, 2, false, std::nullopt},
      {"a delete is not counted under cm_Edit", true, "DELETE", CM::cm_Edit, 2, false, std::nullopt},
      {"no related rows", true, "Delete", CM::cm_All, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    run("Delete From Fiscal_Periods; Delete From Fiscal_Years; "
        "Insert Into Fiscal_Years (Firm_id, Year_id, Notes, Closed) Values (7, 3, 'Year three', 0)");
    for (int p = 1; p <= c.periods; ++p)
      db().exec("Insert Into Fiscal_Periods (Firm_id, Year_id, Period_id, Closed) Values (7, 3, :P, 0)", {{"P", p}});
    action = [&](web::Form& form) {
      TUniMainModule module;
      module.IsArabic = c.arabic;
      module.UserInfo.User_id = 5;
      module.UserRights = {{"Year_List", "", "", true, true, true, c.canDelete}};
      Tx60ADODataSet ds("db1", &form, conn().Source());
      ds.setCommandText("Select Firm_id, Year_id, Notes From Fiscal_Years Where Firm_id = 7");
      ds._CheckMode = c.mode;
      ds._CheckTable = "Fiscal_Years";
      ds._CheckFields = "Firm_id;Year_id";
      ds._CheckSQL = kPeriodsOfYearSql;
      ds.open();
      CheckRelatedData(module, ds, "Year_List", c.action);
    };
    auto b = browser();
    ASSERT_TRUE(b->click("btnRun").ok());
    EXPECT_EQ(actionFinished.load(), !c.error.has_value());
    if (c.error) {
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->kind, "error");
      EXPECT_EQ(b->box()->text, *c.error);
    } else {
      EXPECT_EQ(b->box(), nullptr) << b->box()->text;
    }
  }
}

TEST_ON_BOTH_ENGINES(CheckRelatedDataTest);

}  // namespace
}  // namespace formdstest
