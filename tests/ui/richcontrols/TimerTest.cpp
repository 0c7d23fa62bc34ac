// Timer ticks reach the server only while the timer is on and its form is
// open; the progress bar keeps its position inside its range.
#include <atomic>

#include "platform/web/Timer.h"
#include "tests/ui/richcontrols/RichFixture.h"

namespace richtest {
namespace {

// Clicking btnOpen builds a second form with a timer, a progress bar and stop and start buttons,
// and hand-made timer events are then posted to it. Each accepted tick raises `ticks` and steps
// the bar, so the server's count and the page's copy can be checked against each other. `bar`
// belongs to that second form, so it can be used only between the click and the close. The range
// test at the end needs no browser and drives bare bars.
class TimerTest : public webtest::WebTest {
protected:
  std::atomic<int> ticks{0};
  web::ProgressBar* bar = nullptr;

  void SetUp() override {
    buildMain = [this](web::Form& f) {
      f.add<web::Button>("btnOpen")->clicked().connect([this, &f] {
        auto* post = f.session().createForm<web::Form>("PostForm", "TPostForm");
        auto* timer = post->add<web::Timer>("Timer1", 500);
        bar = post->add<web::ProgressBar>("Bar");
        bar->setRange(0, 3);
        timer->ticked().connect([this] {
          ++ticks;
          bar->stepBy(1);
        });
        post->add<web::Button>("btnStop")->clicked().connect([timer] { timer->setEnabled(false); });
        post->add<web::Button>("btnStart")->clicked().connect([timer] { timer->setEnabled(true); });
        post->show();
      });
    };
    makeApp();
  }

  // A tick as the page sends it, addressed by ids (the control may be gone).
  web::Reply tick(web::HeadlessBrowser& b, const std::string& form, const std::string& control) {
    // sendTo finds its control by name and gives up when the page no longer holds it, so a late
    // tick sent that way would never reach the server; ids kept from earlier still do.
    return b.postEvent(json{{"type", "timer"}, {"form", form}, {"control", control}, {"csrf", b.csrf()},
                            {"seq", b.nextSeq()}}
                           .dump());
  }
};

TEST_F(TimerTest, TicksRunTheHandlerOnlyWhileOnAndUntilTheFormCloses) {
  auto b = browser();
  ASSERT_TRUE(b->click("btnOpen").ok());
  const web::ClientNode* timer = b->find("TPostForm", "Timer1");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->integer("interval"), 500);
  EXPECT_EQ(timer->text("events"), "timer");
  // Copied now, because after the close the page has no node left to read them from.
  const std::string formId = timer->formId, timerId = timer->id;

  ASSERT_TRUE(tick(*b, formId, timerId).ok());
  EXPECT_EQ(ticks.load(), 1);
  EXPECT_EQ(b->find("TPostForm", "Bar")->integer("position"), 1) << "the handler's progress reaches the page";

  ASSERT_TRUE(b->click("btnStop").ok());
  EXPECT_FALSE(b->find("TPostForm", "Timer1")->flag("enabled")) << "the page stops its interval";
  EXPECT_EQ(tick(*b, formId, timerId).status, "refused") << "a tick already on its way";
  EXPECT_EQ(ticks.load(), 1);

  ASSERT_TRUE(b->click("btnStart").ok());
  ASSERT_TRUE(tick(*b, formId, timerId).ok());
  EXPECT_EQ(ticks.load(), 2);

  ASSERT_TRUE(b->close("TPostForm").ok());
  EXPECT_EQ(b->form("TPostForm"), nullptr);
  EXPECT_EQ(tick(*b, formId, timerId).status, "refused") << "no ticks after the form closed";
  EXPECT_EQ(ticks.load(), 2);
}

TEST(ProgressBar, PositionStaysInsideTheRange) {
  struct Step {
    const char* label;
    long long min, max, position;  // what is set (range first, then position)
    long long expectMin, expectMax, expectPosition;
  };
  const Step steps[] = {
      {"inside", 0, 10, 4, 0, 10, 4},
      {"above the maximum", 0, 10, 15, 0, 10, 10},
      {"below the minimum", 0, 10, -3, 0, 10, 0},
      {"maximum lowered under the position", 0, 5, 5, 0, 5, 5},
      {"maximum below minimum", 5, 2, 9, 5, 5, 5},
  };
  web::ProgressBar bar("Bar");
  for (const Step& s : steps) {
    // One bar serves all rows, so each starts from the range and position the row before left. In
    // the last row 5 to 2 becomes 5 to 5, and position 9 is then cut to 5.
    bar.setRange(s.min, s.max);
    bar.setPosition(s.position);
    EXPECT_EQ(bar.min(), s.expectMin) << s.label;
    EXPECT_EQ(bar.max(), s.expectMax) << s.label;
    EXPECT_EQ(bar.position(), s.expectPosition) << s.label;
  }
  web::ProgressBar stepped("Bar2");
  stepped.setRange(0, 3);
  // Five steps on a range three wide: the surplus ones are held at 3.
  for (int i = 0; i < 5; ++i) stepped.stepBy(1);
  EXPECT_EQ(stepped.position(), 3);
}

}  // namespace
}  // namespace richtest
