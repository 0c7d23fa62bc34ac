// The month page control: the layout numbers it sends, the names of its
// cells, and a day chosen in the page, checked again on the server.
#include <atomic>

#include "platform/web/MonthGrid.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace richtest {
namespace {

class MonthGridTest : public webtest::WebTest {
protected:
  web::MonthGrid* month = nullptr;
  std::atomic<int> chosen{0};

  void build(web::Form& f) {
    month = f.add<web::MonthGrid>("pnlDays");
    month->setCellNames("LD", "W");
    month->setTitles({"Sat", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri"});
    month->setMonth(7, 30);  // the first day on the last column
    month->setSelectedDay(10);
    month->dayChosen().connect([this] { ++chosen; });
    f.add<web::Button>("btnFeb")->clicked().connect([this] { month->setMonth(1, 28); });
    f.add<web::Button>("btnTooLong")->clicked().connect([this] { month->setMonth(9, 40); });
  }
};

TEST_F(MonthGridTest, LaysOutTheMonthFromItsFirstColumnAndDays) {
  buildMain = [this](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  EXPECT_EQ(prop(b->find("pnlDays"), "first"), 7);
  EXPECT_EQ(prop(b->find("pnlDays"), "days"), 30);
  EXPECT_EQ(prop(b->find("pnlDays"), "selected"), 10);
  EXPECT_EQ(prop(b->find("pnlDays"), "titles")[0], "Sat");
  EXPECT_EQ(prop(b->find("pnlDays"), "cellPrefix"), "W");

  const struct {
    int day;
    const char* cell;
  } cells[] = {{1, "W17"}, {2, "W21"}, {30, "W61"}, {31, ""}, {0, ""}};
  for (const auto& c : cells) EXPECT_EQ(month->cellName(c.day), c.cell) << "day " << c.day;

  // A shorter month drops a chosen day it lacks; the layout clamps to six weeks.
  ASSERT_TRUE(b->click("btnFeb").ok());
  EXPECT_EQ(prop(b->find("pnlDays"), "first"), 1);
  EXPECT_EQ(prop(b->find("pnlDays"), "selected"), 10);
  ASSERT_TRUE(b->click("btnTooLong").ok());
  EXPECT_EQ(prop(b->find("pnlDays"), "first"), 7);
  EXPECT_EQ(prop(b->find("pnlDays"), "days"), 36);
}

TEST_F(MonthGridTest, ThePageChoosesOnlyADayOfTheMonth) {
  buildMain = [this](web::Form& f) { build(f); };
  makeApp();
  auto b = browser();
  const struct {
    const char* label;
    const char* sent;
  } refused[] = {{"past the month", "31"}, {"no day", "0"}, {"not a number", "7x"}, {"negative", "-3"}};
  for (const auto& r : refused) {
    ASSERT_TRUE(b->change("pnlDays", r.sent).ok()) << r.label;
    EXPECT_EQ(month->selectedDay(), 10) << r.label;
    EXPECT_EQ(prop(b->find("pnlDays"), "selected"), 10) << r.label << ": the page gets the server's day back";
  }
  EXPECT_EQ(chosen.load(), 0);
  ASSERT_TRUE(b->change("pnlDays", "30").ok());
  EXPECT_EQ(month->selectedDay(), 30);
  EXPECT_EQ(chosen.load(), 1);
  ASSERT_TRUE(b->change("pnlDays", "30").ok());
  EXPECT_EQ(chosen.load(), 1) << "the same day again is no change";
}

}  // namespace
}  // namespace richtest
