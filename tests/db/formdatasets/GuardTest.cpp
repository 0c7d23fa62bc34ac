// The insert, edit and delete guards of a form dataset, driven from a browser
// session on both engines: rights, the posted flag, the related-data count and
// the delete confirmation, in their order, with texts in the form's language.
#include "components/X60DataSet.h"
#include "tests/support/BooksDb.h"
#include "tests/db/formdatasets/FormDataSetFixture.h"

#include <optional>

namespace formdstest {
namespace {

using web::BoxResult;

// Drives insert, edit and delete on a dataset from a headless browser and checks what the user
// sees and what is left in the table. Each case seeds its rows and stores a lambda in `action`,
// which the fixture runs in the session's handler when btnRun is clicked; the test then reads the
// message box and answers a question if one is due. A refusal abandons the handler, so nothing
// after the refused call runs and actionFinished stays false. Results come back through locals
// captured by reference, which must outlive the click and the answer.
enum class Op { Insert, Edit, Delete };
// The ways to withhold a right differ in what the user sees: the flags and the rights callback
// refuse without a box, while the security component shows its own text.
enum class Rights { Granted, FlagOff, CheckDenies, SecurityDenies };
// None goes with cases that expect no question; the answer is read only when a question text is
// given.
enum class Answer { None, Yes, No };

// Names Fiscal_Years without listing it in its own From, so it cannot run alone. It works as a
// correlated subquery inside the count over that table.
constexpr const char* kCheckSql =
    "Select Period_id From Fiscal_Periods Where Fiscal_Periods.Firm_id = Fiscal_Years.Firm_id "
    "And Fiscal_Periods.Year_id = Fiscal_Years.Year_id";

class GuardTest : public FormDataSetTest {
protected:
  // Fiscal year 7/3 ("Year three"), closed or not, with `periods` periods
  // referring to it.
  void seedYear(bool closed, int periods) {
    // The referring rows go first, so the order holds whether or not the schema enforces the
    // reference. Clearing both tables gives each case exactly one year, whatever the case before
    // it deleted.
    run("Delete From Fiscal_Periods; Delete From Fiscal_Years");
    // Closed doubles as the posted flag, because setUp names it in _PostedField.
    db().exec("Insert Into Fiscal_Years (Firm_id, Year_id, Notes, Closed) Values (7, 3, 'Year three', :Closed)",
              {{"Closed", closed ? 1 : 0}});
    for (int p = 1; p <= periods; ++p)
      db().exec("Insert Into Fiscal_Periods (Firm_id, Year_id, Period_id, Closed) Values (7, 3, :P, 0)", {{"P", p}});
  }

  // The fiscal-year dataset of a screen, as a form sets it up.
  static void setUp(Tx60ADODataSet& ds, Tx60CheckModeType mode) {
    // The select list carries the key fields, Notes and Closed because the settings below refer to
    // them by name. The parts are filled in before BuildSQL puts the statement together.
    ds.Parts._SQLSelect = "Select Firm_id, Year_id, Notes, Closed From Fiscal_Years";
    ds.Parts._SQLWhere = "Firm_id = 7";
    ds.Parts._SQLOrder = "Year_id";
    ds.BuildSQL();
    ds._CheckMode = mode;
    ds._CheckTable = "Fiscal_Years";
    // A semicolon-separated list whose order numbers the bound values: Firm_id is compared with
    // :CheckValue1 and Year_id with :CheckValue2.
    ds._CheckFields = "Firm_id;Year_id";
    ds._CheckSQL = kCheckSql;
    ds._PostedField = "Closed";
    ds._ConfirmDel = true;
    // Both languages show the same field, so the Arabic question also ends its first line with
    // "Year three".
    ds._ConfirmFieldA = "Notes";
    ds._ConfirmFieldE = "Notes";
  }
};

// Rights come first for each operation, but the next two checks swap places. For a posted row with
// two periods under cm_All, an edit is refused as posted and a delete as having related data. The
// delete question comes after all of these and before the form's own handler, so answering No
// leaves handlerRan false.
TEST_P(GuardTest, GuardsRunInTheirOrderWithTextsInTheFormsLanguage) {
  const std::string enPosted = "Can't edit or delete record because it is posted.";
  const std::string arPosted = "لايمكن إلغاء أو تعديل بيانات السجل الحالي لأنه مرحل.";
  const std::string enRelated = "Can't edit or delete current record because there is related data exists.";
  const std::string arRelated = "لايمكن إلغاء أو تعديل بيانات السجل الحالي لوجود بيانات أخرى مرتبطة به.";
  const std::string enClosed = "Can't edit fiscal year record because it has been closed.";
  using CM = Tx60CheckModeType;
  struct Case {
    const char* label;
    Op op;
    Rights rights;
    bool posted;
    CM mode;
    int related;
    bool arabic;
    const char* postedMsgE;  // nullptr: the dataset's default texts
    Answer answer;
    // expected
    std::string question;  // "" when none is asked
    // An empty string is not the same as nullopt: it expects an error box that shows no text.
    std::optional<std::string> error;  // the error box's text; nullopt when none shows
    bool done;             // the operation went through
    bool handlerRan;       // the form's own before-handler ran
    // Stays last with a default, so that only the one case that needs it has to spell it out in
    // the positional initialisers.
    bool blankConfirmField = false;
  } cases[] = {
      {"insert allowed", Op::Insert, Rights::Granted, false, CM::cm_All, 0, false, nullptr, Answer::None, "", std::nullopt, true,
       true},
      {"insert refused by the flag, silently", Op::Insert, Rights::FlagOff, false, CM::cm_None, 0, false, nullptr,
       Answer::None, "", std::nullopt, false, false},
      {"insert refused by the screen's rights, silently", Op::Insert, Rights::CheckDenies, false, CM::cm_None, 0,
       false, nullptr, Answer::None, "", std::nullopt, false, false},
      {"insert refused by the security component with its text", Op::Insert, Rights::SecurityDenies, false,
       CM::cm_None, 0, false, nullptr, Answer::None, "", "Sorry, you don't have Add permission.", false, false},

      {"edit allowed", Op::Edit, Rights::Granted, false, CM::cm_All, 0, false, nullptr, Answer::None, "", std::nullopt, true,
       true},
      {"edit: rights come before the posted flag", Op::Edit, Rights::FlagOff, true, CM::cm_All, 2, false, nullptr,
       Answer::None, "", std::nullopt, false, false},
      {"edit refused by the screen's rights, silently", Op::Edit, Rights::CheckDenies, true, CM::cm_All, 2, false,
       nullptr, Answer::None, "", std::nullopt, false, false},
      {"edit: the posted flag comes before related rows", Op::Edit, Rights::Granted, true, CM::cm_All, 2, false,
       nullptr, Answer::None, "", enPosted, false, false},
      {"edit: posted refusal in Arabic", Op::Edit, Rights::Granted, true, CM::cm_None, 0, true, nullptr, Answer::None,
       "", arPosted, false, false},
      {"edit: the form's own posted text", Op::Edit, Rights::Granted, true, CM::cm_None, 0, false,
       "Can't edit fiscal year record because it has been closed.", Answer::None, "", enClosed, false, false},
      {"edit: only an English text leaves Arabic empty", Op::Edit, Rights::Granted, true, CM::cm_None, 0, true,
       "Can't edit fiscal year record because it has been closed.", Answer::None, "", "", false, false},
      {"edit: related rows refuse", Op::Edit, Rights::Granted, false, CM::cm_Edit, 2, false, nullptr, Answer::None,
       "", enRelated, false, false},
      {"edit: related rows refuse in Arabic", Op::Edit, Rights::Granted, false, CM::cm_All, 1, true, nullptr,
       Answer::None, "", arRelated, false, false},
      {"edit: cm_Delete does not count on edit", Op::Edit, Rights::Granted, false, CM::cm_Delete, 2, false, nullptr,
       Answer::None, "", std::nullopt, true, true},
      {"edit refused by the security component in Arabic", Op::Edit, Rights::SecurityDenies, false, CM::cm_None, 0,
       true, nullptr, Answer::None, "", "عفواً ليس لديك صلاحية التعديل.", false, false},

      {"delete refused by the flag never asks", Op::Delete, Rights::FlagOff, false, CM::cm_None, 0, false, nullptr,
       Answer::None, "", std::nullopt, false, false},
      {"delete refused by the screen's rights never asks", Op::Delete, Rights::CheckDenies, false, CM::cm_None, 0,
       false, nullptr, Answer::None, "", std::nullopt, false, false},
      {"delete refused by the security component", Op::Delete, Rights::SecurityDenies, false, CM::cm_None, 0, false,
       nullptr, Answer::None, "", "Sorry, you don't have Delete permission.", false, false},
      {"delete: related rows come before the posted flag", Op::Delete, Rights::Granted, true, CM::cm_All, 2, false,
       nullptr, Answer::None, "", enRelated, false, false},
      {"delete: posted row without a related check", Op::Delete, Rights::Granted, true, CM::cm_None, 2, false,
       nullptr, Answer::None, "", enPosted, false, false},
      {"delete: cm_Edit does not count on delete", Op::Delete, Rights::Granted, false, CM::cm_Edit, 2, false, nullptr,
       Answer::Yes, "Current record will be deleted: Year three\r\nAre you sure ?", std::nullopt, true, true},
      {"delete: No keeps the row", Op::Delete, Rights::Granted, false, CM::cm_All, 0, false, nullptr, Answer::No,
       "Current record will be deleted: Year three\r\nAre you sure ?", std::nullopt, false, false},
      {"delete: Yes deletes", Op::Delete, Rights::Granted, false, CM::cm_All, 0, false, nullptr, Answer::Yes,
       "Current record will be deleted: Year three\r\nAre you sure ?", std::nullopt, true, true},
      {"delete: no confirmation field asks the text alone", Op::Delete, Rights::Granted, false, CM::cm_None, 0, false,
       nullptr, Answer::Yes, "Current record will be deleted: \r\nAre you sure ?", std::nullopt, true, true, true},
      {"delete: the Arabic question", Op::Delete, Rights::Granted, false, CM::cm_Delete, 0, true, nullptr,
       Answer::Yes, "سيتم إلغاء بيانات السجل الحالي: Year three\r\nهل أنت متأكد ؟", std::nullopt, true, true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    seedYear(c.posted, c.related);
    bool handlerRan = false;
    // Filled only if the operation returns normally, so an empty value afterwards shows that the
    // handler was abandoned.
    std::optional<db::DataSetState> stateAfter;
    action = [&](web::Form& form) {
      Tx60ADODataSet ds("dsYears", &form, conn().Source());
      setUp(ds, c.mode);
      // Setting only the English text also gives up the default Arabic one: the same setting in an
      // Arabic session expects a box with empty text.
      if (c.postedMsgE) ds._PostedMsg_e = c.postedMsgE;
      // Only the English field is cleared, which is enough because the case runs in an English
      // session. The question then keeps its wording with nothing after the colon.
      if (c.blankConfirmField) ds._ConfirmFieldE.clear();
      Tx60Security security("x60Security", "MainForm");
      // Without this the refusal text expected from the security component would not be asked for;
      // the component is attached to the dataset only in the SecurityDenies cases.
      security.ShowError = true;
      switch (c.rights) {
        case Rights::Granted:
          ds.SetRightsCheck("Form_Years", [](std::string_view, Tx60DataAction) { return true; });
          break;
        case Rights::FlagOff: ds._AllowAdd = ds._AllowEdit = ds._AllowDel = false; break;
        case Rights::CheckDenies: {
          // Only the operation's own action on this screen is denied.
          const std::string_view denied = c.op == Op::Insert ? "Add" : c.op == Op::Edit ? "Edit" : "Delete";
          // Denies only when both the screen key and the action match. If the dataset asked with
          // another key, or asked about Edit during a delete, the callback would answer true, the
          // operation would go through and the case would fail.
          ds.SetRightsCheck("Form_Years", [denied](std::string_view key, Tx60DataAction action) {
            return !(key == "Form_Years" && Tx60ActionName(action) == denied);
          });
          break;
        }
        case Rights::SecurityDenies:
          security.SetCanAdd(false);
          security.SetCanEdit(false);
          security.SetCanDel(false);
          ds.Set_Security(&security);
          break;
      }
      // One handler serves the three events, since a case performs a single operation. It records
      // whether the guards let control reach the form's own code.
      ds.events().beforeInsert = ds.events().beforeEdit = ds.events().beforeDelete = [&](db::DataSet&) {
        handlerRan = true;
      };
      ds.open();
      switch (c.op) {
        case Op::Insert: ds.insert(); break;
        case Op::Edit: ds.edit(); break;
        case Op::Delete: ds.remove(); break;
      }
      stateAfter = ds.state();
      // Drops the pending insert or edit, so nothing is written and the year count stays at 1 even
      // when the operation was allowed.
      ds.cancel();
    };

    auto b = browser(c.arabic);
    // When a confirmation is due, the click returns with the question showing and the delete still
    // undecided; answer() below lets the handler go on. The outcome must therefore not be checked
    // before that.
    web::Reply r = b->click("btnRun");
    ASSERT_TRUE(r.ok()) << r.body;
    if (!c.question.empty()) {
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->kind, "question");
      EXPECT_EQ(b->box()->text, c.question);
      // No is the default, so confirming without reading keeps the row.
      EXPECT_EQ(b->box()->defaultResult, BoxResult::No);
      r = b->answer(c.answer == Answer::Yes ? BoxResult::Yes : BoxResult::No);
      ASSERT_TRUE(r.ok()) << r.body;
    }
    if (!c.error) {
      EXPECT_EQ(b->box(), nullptr) << (b->box() ? b->box()->text : "");
    } else {
      // Stops the test before the null box would be dereferenced below.
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->kind, "error");
      EXPECT_EQ(b->box()->text, *c.error);
    }
    EXPECT_EQ(handlerRan, c.handlerRan);
    EXPECT_EQ(actionFinished.load(), c.done) << "a refusal abandons the rest of the event";
    const std::int64_t years = count("Select Count(*) From Fiscal_Years");
    switch (c.op) {
      case Op::Insert:
        if (c.done) {
          EXPECT_EQ(stateAfter, db::DataSetState::Insert);
        }
        EXPECT_EQ(years, 1);
        break;
      case Op::Edit:
        if (c.done) {
          EXPECT_EQ(stateAfter, db::DataSetState::Edit);
        }
        EXPECT_EQ(years, 1);
        break;
      // The row count is the proof for a delete: 0 when it went through, 1 when a guard or the
      // answer No stopped it.
      case Op::Delete: EXPECT_EQ(years, c.done ? 0 : 1); break;
    }
    if (!c.done) {
      EXPECT_FALSE(stateAfter.has_value());
    }
  }
}

// A related-data check that cannot run refuses the operation: a row whose
// references were not counted is never deleted.
TEST_P(GuardTest, AMisconfiguredOrFailingCheckRefuses) {
  struct Case {
    const char* label;
    const char* checkSql;
    const char* checkFields;
    const char* checkTable;
    // An empty text means no box, except for the failing count, which is told apart by its label
    // further down.
    std::string error;  // prefix of the box's text; "" for no box
  } cases[] = {
      {"no statement", "", "Firm_id;Year_id", "Fiscal_Years", "MainForm.dsYears.CheckSQL : not specified !."},
      {"no fields", kCheckSql, "", "Fiscal_Years", "MainForm.dsYears.CheckFields : not specified !."},
      {"only delimiters", kCheckSql, ";;", "Fiscal_Years", "MainForm.dsYears.CheckFields : incorrect fields."},
      {"a blank key value refuses silently", kCheckSql, "Firm_id;Notes", "Fiscal_Years", ""},
      {"a failing count shows the error and refuses",
       "Select Period_id From No_Such_Table Where No_Such_Table.Year_id = Fiscal_Years.Year_id", "Firm_id;Year_id",
       "Fiscal_Years.dbo", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The year is open and has no periods, so a working check would let the delete through; a
    // refusal can come only from the check's own setup or failure.
    seedYear(false, 0);
    // Notes holds two spaces for the case that uses it as a key field: a value of blanks alone
    // counts as missing. The other cases do not read Notes.
    run("Update Fiscal_Years Set Notes = '  '");
    action = [&](web::Form& form) {
      Tx60ADODataSet ds("dsYears", &form, conn().Source());
      setUp(ds, Tx60CheckModeType::cm_Delete);
      // With the question switched off, nothing but the related-data check stands between remove()
      // and the row, and a box that appears cannot be the confirmation.
      ds._ConfirmDel = false;
      // These replace the working values from setUp, so they have to come after it.
      ds._CheckSQL = c.checkSql;
      ds._CheckFields = c.checkFields;
      ds._CheckTable = c.checkTable;
      ds.open();
      ds.remove();
    };
    auto b = browser();
    ASSERT_TRUE(b->click("btnRun").ok());
    EXPECT_FALSE(actionFinished.load());
    EXPECT_EQ(count("Select Count(*) From Fiscal_Years"), 1);
    // The branch is chosen by the start of the label. Renaming that case would send it to the next
    // branch, which expects no box at all.
    if (std::string(c.label).starts_with("a failing")) {
      ASSERT_NE(b->box(), nullptr);
      // Only the statement shown on its own line is matched, since the engines word their errors
      // differently. It reads "From Fiscal_Years" although the case sets Fiscal_Years.dbo, so the
      // part from the dot on is cut before the count is built.
      EXPECT_NE(b->box()->text.find("\r\nSelect Count (*) As The_Total_Count From Fiscal_Years Where ((Firm_id = "
                                    ":CheckValue1) And (Year_id = :CheckValue2) And Exists ("),
                std::string::npos)
          << b->box()->text;
    } else if (c.error.empty()) {
      EXPECT_EQ(b->box(), nullptr);
    } else {
      ASSERT_NE(b->box(), nullptr);
      EXPECT_EQ(b->box()->text, c.error);
    }
  }
}

// The count binds the key values: a text key holding a quote is counted, not
// written into the statement.
TEST_P(GuardTest, KeyValuesAreBoundInTheCount) {
  run("Delete From Table_04");
  db().exec("Insert Into Table_04 (Doc_id, Name_a) Values (1, :N)", {{"N", "O'Brien"}});
  db().exec("Insert Into Firms (Firm_id, Name_a) Values (9, :N)", {{"N", "O'Brien"}});
  // A value no count can give, so a handler that never got that far is not mistaken for a count of
  // zero.
  std::int64_t counted = -1;
  action = [&](web::Form& form) {
    Tx60ADODataSet ds("dsDocs", &form, conn().Source());
    ds.setCommandText("Select Doc_id, Name_a From Table_04");
    ds._CheckTable = "Table_04";
    ds._CheckFields = "Name_a";
    // Matches the two tables on the name, so the quoted key has to work both as a bound value and
    // in the subquery's comparison.
    ds._CheckSQL = "Select Firm_id From Firms Where Firms.Name_a = Table_04.Name_a";
    ds.open();
    // Called directly, so neither rights nor _CheckMode come into play. A quote written into the
    // statement would end the literal early and break the SQL.
    counted = ds.RelatedRowCount();
  };
  auto b = browser();
  ASSERT_TRUE(b->click("btnRun").ok());
  EXPECT_EQ(b->box(), nullptr);
  // The count is of Table_04 rows that have a match, not of the matches: one document with that
  // name and a firm to go with it gives 1.
  EXPECT_EQ(counted, 1);
}

// Supplies the engine parameter; a TEST_P body does not run until its suite is instantiated.
TEST_ON_BOTH_ENGINES(GuardTest);

}  // namespace
}  // namespace formdstest
