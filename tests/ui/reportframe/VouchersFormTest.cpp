// The vouchers report's form on the report frame, opened by its procedure
// name: the Open right of Rep_417, the criteria at their defaults, and "Ok"
// printing the chosen voucher type on the shipped template.
#include <gtest/gtest.h>

#include "components/IntDate.h"
#include "core/session/ReportLoader.h"
#include "core/session/ShippedReports.h"
#include "shell/AskForRangeF.h"
#include "tests/ui/reportframe/ReportScreenFixture.h"

namespace {

using namespace reportscreentest;

// Drives the report's screen through a headless browser and judges it by what comes back: the
// form's fields, the message box and the text of the PDF. Each test prepares its data first, then
// logs in and opens the screen by its procedure name. The two tests that print also install the
// shipped templates before they press "Ok". The instantiation at the end gives the parameterised
// tests their engines to run on.
class VouchersFormTest : public ReportScreenTest {};

TEST_P(VouchersFormTest, WithoutTheOpenRightTheFormStaysShut) {
  // The first flag alone is false, so the form can be kept shut by no other right in the row.
  rights = {{"Rep_417", false, true, true, true}};
  auto b = login();
  ASSERT_TRUE(openScreen(*b, "Rep417").ok());
  EXPECT_EQ(b->form("TRep417"), nullptr);
  ASSERT_NE(b->box(), nullptr) << "the right check's message";
}

TEST_P(VouchersFormTest, OkPrintsTheChosenTypeBetweenTheChosenDays) {
  auto b = login();
  InstallShippedReportTemplates(ShippedReportFiles(), dataFolder(*b));
  ASSERT_TRUE(openScreen(*b, "Rep417").ok());
  ASSERT_NE(b->form("TRep417"), nullptr);
  EXPECT_EQ(b->find("TRep417", "Firm_id"), nullptr) << "vouchers belong to no firm";
  EXPECT_EQ(b->find("TRep417", "R")->integer("index"), 0) << "Collection at start";
  // Built with the session's date helper, not a literal, so the test ties itself to no date
  // layout.
  const std::string today = SessionDateText(false, IntDate::today().number());
  EXPECT_EQ(b->find("TRep417", "F1_")->text("value"), today);
  EXPECT_EQ(b->find("TRep417", "F2_")->text("value"), today);

  // Moves the choice off its opening 0, so "Outlay" in the PDF cannot come from the default. This
  // test stores no voucher, hence the count of 0 below.
  ASSERT_TRUE(b->change("R", "1").ok());
  ASSERT_TRUE(b->click("btn_Ok").ok());
  // The message after << is evaluated when the assertion fails, which is when the box exists, so
  // the null case is never dereferenced.
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  const std::string text = shownPdfText(*b);
  EXPECT_NE(text.find("Voucher type: Outlay"), std::string::npos) << text;
  EXPECT_NE(text.find("Vouchers: 0"), std::string::npos) << text;
  EXPECT_NE(b->form("TRep417"), nullptr) << "the form stays for the next run";
}

// A day picked on the calendar's Hijri page used to reach the statement as
// its Hijri digits (1445....), which no stored Gregorian day lies between.
TEST_P(VouchersFormTest, ADayPickedOnTheHijriPageSelectsThatGregorianDay) {
  // Dates are stored as yyyymmdd numbers of the Gregorian calendar: 20240305 is 5 March 2024.
  db().exec("INSERT INTO Vouchers (Trans_type, Trans_id, Trans_date, Debits, Credits, Acc_id, Acc2_id, Cost_id, "
            "Pay_mode, User_id, Deleted, Posted, Remarks) VALUES (0, 41, 20240305, 0, :Cr, 0, 0, 0, 0, 1, 0, 0, "
            "'Hijri picked')",
            {{"Cr", db::Money::fromUnits(75)}});
  auto b = login();
  InstallShippedReportTemplates(ShippedReportFiles(), dataFolder(*b));
  ASSERT_TRUE(openScreen(*b, "Rep417").ok());
  // The Hijri date is packed the same way, so / 10000 gives the year, / 100 % 100 the month and %
  // 100 the day; 20240305 would split into 2024, 3 and 5.
  const IntDate hijri = IntDate(20240305).toHijri();
  ASSERT_EQ(hijri.number() / 10000, 1445);
  // Both ends get the same day, so the voucher is found only if the range includes its ends.
  for (const char* button : {"F1", "F2"}) {
    ASSERT_TRUE(b->click(button).ok());
    ASSERT_NE(b->form("TTUniFormCalendar"), nullptr);
    ASSERT_TRUE(b->change("G", "1").ok());
    b->type("edtDay", std::to_string(hijri.number() % 100));
    b->type("edtMonth", std::to_string(hijri.number() / 100 % 100));
    b->type("edtYear", std::to_string(hijri.number() / 10000));
    ASSERT_TRUE(b->click("btnOk").ok());
    ASSERT_EQ(b->form("TTUniFormCalendar"), nullptr);
  }
  EXPECT_EQ(b->find("TRep417", "F1_")->text("value"), SessionDateText(false, 20240305)) << "shown as the Gregorian day";
  ASSERT_TRUE(b->click("btn_Ok").ok());
  ASSERT_EQ(b->box(), nullptr) << b->box()->text;
  const std::string text = shownPdfText(*b);
  EXPECT_NE(text.find("Hijri picked"), std::string::npos) << text;
  EXPECT_NE(text.find("Vouchers: 1"), std::string::npos) << text;
}

TEST_ON_BOTH_ENGINES(VouchersFormTest);

}  // namespace
