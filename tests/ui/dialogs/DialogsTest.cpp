// The library's message routines, driven in a headless session: each button
// of the main form calls one routine; the test reads the box the browser gets
// and answers it.
#include <atomic>

#include "components/Dialogs.h"
#include "platform/web/Abandon.h"
#include "tests/ui/web/WebFixture.h"

namespace {

using web::BoxResult;

// Runs the message routines inside button handlers of one form and checks the boxes a browser
// receives. A test clicks a button, inspects b->box(), then answers it; a question's handler stays
// waiting until that answer and then stores "yes" or "no" through record(), which the test reads
// back with seen(). Routines that abandon the event are followed by a line setting afterAbort, so
// the flag shows whether control came back. The last two tests build boxes or call routines with
// no session at all.
class DialogsTest : public webtest::WebTest {
protected:
  // Guards results. A click returns while the question's handler is still waiting for its answer,
  // so handlers and the test body run side by side.
  std::mutex m;
  std::vector<std::string> results;  // what the handlers saw
  // Set only by the statement after an aborting routine, so it stays false as long as those
  // routines do not return.
  std::atomic<bool> afterAbort{false};

  void record(std::string r) {
    std::lock_guard lock(m);
    results.push_back(std::move(r));
  }
  // Returns a copy, so callers can inspect it without holding the lock.
  std::vector<std::string> seen() {
    std::lock_guard lock(m);
    return results;
  }

  // One button per routine call.
  void SetUp() override {
    // Must be assigned before makeApp() below. The handlers keep pointers and references to the
    // form and its edit, which is sound because the form owns the buttons that call them.
    buildMain = [this](web::Form& f) {
      auto* edit = f.add<web::Edit>("edtAmount");
      auto button = [&f](const char* name, std::function<void()> action) {
        f.add<web::Button>(name, name)->clicked().connect(std::move(action));
      };
      button("ShowError", [] { ShowError("Incorrect number."); });
      button("ShowErrorFocus", [edit] { ShowError("Incorrect number.", edit); });
      button("ShowErrorAborted", [] { ShowError("operation aborted"); });
      button("ShowErrorAbortedUpper", [] { ShowError("OPERATION ABORTED"); });
      button("ShowErrorAbortedDot", [] { ShowError("Operation aborted."); });
      button("ShowErrorAbort", [this] {
        ShowErrorAbort("Index out of range.");
        afterAbort = true;
      });
      button("Sure", [this] { record(Sure("Delete?", true) ? "yes" : "no"); });
      button("SelectYes", [this] { record(SelectYes("Replace the design?", false) ? "yes" : "no"); });
      button("ErrorBoxArabic", [] { ErrorBox("لا يوجد"); });
      button("ErrorBoxEnglish", [] { ErrorBox("Not found."); });
      button("ErrorBoxAbort", [this] {
        ErrorBoxAbort("DValid error: no specified fields.");
        afterAbort = true;
      });
      button("SureBoxArabic", [this] { record(SureBox("سيتم إلغاء بيانات السجل الحالي: 5", false) ? "yes" : "no"); });
      button("SureBoxEnglish", [this] { record(SureBox("Current record will be deleted: 5", false) ? "yes" : "no"); });
      button("SelectYesBoxNo", [this] { record(SelectYesBox("Item number 7 already exists. Do you want to replace ?", false) ? "yes" : "no"); });
      button("SelectYesBoxYes", [this] { record(SelectYesBox("Replace ?", true) ? "yes" : "no"); });
      button("BiDiEmptyArabic", [] { BiDiErrorBox("", "You have no right", BiDiMode::RightToLeft); });
      // Both texts are passed whatever the mode is; the mode picks the one to show, so this call
      // and the next differ only in that argument.
      button("BiDiEnglish", [] { BiDiErrorBox("ليس لديك الصلاحية", "You have no right", BiDiMode::LeftToRight); });
      button("BiDiArabic", [] { BiDiErrorBox("ليس لديك الصلاحية", "You have no right", BiDiMode::RightToLeft); });
      button("BiDiAbort", [this] {
        BiDiErrorBoxAbort("ليس لديك الصلاحية", "You have no right", BiDiMode::RightToLeft);
        afterAbort = true;
      });
      // Changes the language of the clicking browser's own session; other sessions keep theirs.
      button("Arabic", [&f] { f.session().setLanguage("ar", true); });
    };
    makeApp();
  }
};

// A box's buttons are pairs of result and caption. Their order is kept, because the tests compare
// the whole list, as in Yes before No.
std::vector<std::string> captions(const web::ClientBox& box) {
  std::vector<std::string> out;
  for (const auto& b : box.buttons) out.push_back(b.second);
  return out;
}

// What each routine shows: icon, caption, text, buttons, default, layout.
TEST_F(DialogsTest, EachRoutineShowsItsBox) {
  // The routines' flag picks the default button: Sure with true gives Yes, SelectYes with false
  // gives No. Sure adds its question on the same line, SureBox after a line break. ErrorBox and
  // SureBox take their layout and captions from the text: Arabic text gives a right-to-left box
  // although this session's language was not changed.
  struct Case {
    const char* button;
    const char* kind;
    const char* caption;
    const char* text;
    std::vector<std::string> buttons;
    BoxResult defaultResult;
    bool rtl;
  } cases[] = {
      {"ShowError", "error", "Error", "Incorrect number.", {"Ok"}, BoxResult::Ok, false},
      {"ShowErrorAbortedDot", "error", "Error", "Operation aborted.", {"Ok"}, BoxResult::Ok, false},
      {"Sure", "question", "Alert", "Delete? Are you sure?", {"Yes", "No"}, BoxResult::Yes, false},
      {"SelectYes", "question", "Alert", "Replace the design?", {"Yes", "No"}, BoxResult::No, false},
      {"ErrorBoxArabic", "error", " خطأ ", "لا يوجد", {"موافق"}, BoxResult::Ok, true},
      {"ErrorBoxEnglish", "error", " Error ", "Not found.", {"Ok"}, BoxResult::Ok, false},
      {"SureBoxArabic", "question", " تنبيه ", "سيتم إلغاء بيانات السجل الحالي: 5\r\nهل أنت متأكد ؟", {"نعم", "لا"}, BoxResult::No, true},
      {"SureBoxEnglish", "question", " Alert ", "Current record will be deleted: 5\r\nAre you sure ?", {"Yes", "No"}, BoxResult::No, false},
      {"SelectYesBoxNo", "question", " Alert ", "Item number 7 already exists. Do you want to replace ?", {"Yes", "No"}, BoxResult::No, false},
      {"SelectYesBoxYes", "question", " Alert ", "Replace ?", {"Yes", "No"}, BoxResult::Yes, false},
      {"BiDiEmptyArabic", "error", " Error ", "", {"Ok"}, BoxResult::Ok, false},
      {"BiDiEnglish", "error", " Error ", "You have no right", {"Ok"}, BoxResult::Ok, false},
      {"BiDiArabic", "error", " خطأ ", "ليس لديك الصلاحية", {"موافق"}, BoxResult::Ok, true},
  };
  auto b = browser();
  for (const auto& c : cases) {
    const web::Reply r = b->click(c.button);
    ASSERT_TRUE(r.ok()) << c.button << " " << r.body;
    ASSERT_EQ(r.count("box"), 1u) << c.button;
    // Copied, since the answer at the end of the round closes the box that b->box() points to.
    const web::ClientBox box = *b->box();
    EXPECT_EQ(box.kind, c.kind) << c.button;
    EXPECT_EQ(box.caption, c.caption) << c.button;
    EXPECT_EQ(box.text, c.text) << c.button;
    EXPECT_EQ(captions(box), c.buttons) << c.button;
    EXPECT_EQ(box.defaultResult, c.defaultResult) << c.button;
    EXPECT_EQ(box.rightToLeft, c.rtl) << c.button;
    EXPECT_FALSE(box.bold) << c.button << ": the library's own texts are English, not bold";
    // A waiting handler must be released before the next click. The first button is Yes for the
    // questions, so they also record a result, which this test does not read.
    b->answer(box.buttons.front().first);  // close it, whatever it was
  }
}

TEST_F(DialogsTest, TheSilentAbortTextShowsNothing) {
  auto b = browser();
  // The match ignores case but takes the whole text: with a full stop added, "Operation aborted."
  // does show a box in the table above.
  for (const char* button : {"ShowErrorAborted", "ShowErrorAbortedUpper"}) {
    const web::Reply r = b->click(button);
    ASSERT_TRUE(r.ok()) << button;
    EXPECT_EQ(r.count("box"), 0u) << button;
  }
}

TEST_F(DialogsTest, SureAsksTheSameTextInEverySession) {
  auto english = browser();
  auto arabic = browser();
  ASSERT_TRUE(arabic->click("Arabic").ok());
  // The sessions are asked one after the other, and each question is answered before the next
  // click, so no handler is left waiting when results are compared.
  for (auto* b : {english.get(), arabic.get()}) {
    ASSERT_TRUE(b->click("Sure").ok());
    ASSERT_NE(b->box(), nullptr);
    EXPECT_EQ(b->box()->text, "Delete? Are you sure?");
    EXPECT_EQ(b->box()->caption, "Alert");
    ASSERT_TRUE(b->answer(BoxResult::Yes).ok());
  }
  EXPECT_EQ(seen(), (std::vector<std::string>{"yes", "yes"}));
}

// Enter answers the default button; the result is true only for Yes.
TEST_F(DialogsTest, QuestionsAnswerTrueOnlyForYes) {
  struct Case {
    const char* button;
    bool pressEnter;
    BoxResult answer;
    const char* result;
  } cases[] = {
      {"SelectYesBoxNo", true, BoxResult::None, "no"},     // default No
      {"SelectYesBoxYes", true, BoxResult::None, "yes"},   // default Yes
      {"SelectYesBoxNo", false, BoxResult::Yes, "yes"},
      {"Sure", false, BoxResult::No, "no"},
      {"Sure", false, BoxResult::Closed, "no"},            // closed another way
      {"SureBoxArabic", false, BoxResult::Yes, "yes"},
      {"SelectYes", true, BoxResult::None, "no"},
  };
  auto b = browser();
  std::size_t n = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(b->click(c.button).ok()) << c.button;
    // With pressEnter the answer column is not used, and the default button decides:
    // SelectYesBoxNo gives "no", SelectYesBoxYes gives "yes".
    const web::Reply r = c.pressEnter ? b->pressEnterOnBox() : b->answer(c.answer);
    ASSERT_TRUE(r.ok()) << c.button;
    const auto got = seen();
    // Each answered question must add exactly one result, so the last entry belongs to this case.
    // This relies on the handler having recorded before the reply to the answer returns.
    ASSERT_EQ(got.size(), ++n) << c.button;
    EXPECT_EQ(got.back(), c.result) << c.button;
  }
}

TEST_F(DialogsTest, AbandoningRoutinesShowTheirBoxAndEndTheEvent) {
  auto b = browser();
  for (const char* button : {"ShowErrorAbort", "ErrorBoxAbort", "BiDiAbort"}) {
    const web::Reply r = b->click(button);
    ASSERT_TRUE(r.ok()) << button;
    // Ending the event early does not drop the box: the reply still succeeds and carries it.
    EXPECT_EQ(r.count("box"), 1u) << button;
    EXPECT_FALSE(afterAbort) << button;
    b->answer(BoxResult::Ok);
  }
  EXPECT_TRUE(logLines().empty()) << "an abandon is never logged";
}

TEST_F(DialogsTest, ShowErrorFocusesItsTargetAfterTheBoxCloses) {
  auto b = browser();
  ASSERT_TRUE(b->click("ShowErrorFocus").ok());
  ASSERT_NE(b->box(), nullptr);
  // With a target the routine waits for the answer, so the focus can be moved afterwards and is
  // not taken while the box is open.
  EXPECT_TRUE(b->box()->awaited);
  EXPECT_EQ(b->focusedName(), "") << "not before the box is closed";
  ASSERT_TRUE(b->answer(BoxResult::Ok).ok());
  EXPECT_EQ(b->focusedName(), "edtAmount");
}

TEST(DialogBoxes, ARightToLeftLibraryUsesArabicCaptionsAndBoldText) {
  // The flags true, false give a Yes and No pair with No as the default; false, true in the second
  // call give a single Ok. The mode argument alone makes the text bold here, whereas the boxes
  // shown in sessions above are not bold.
  const web::MessageBox box = T11FormMsgBox(TxMsgKind::Question, "تنبيه", "حذف؟", true, false, BiDiMode::RightToLeft);
  EXPECT_TRUE(box.rightToLeft);
  EXPECT_TRUE(box.boldText);
  ASSERT_EQ(box.buttons.size(), 2u);
  EXPECT_EQ(box.buttons[0].caption, "نعم");
  EXPECT_EQ(box.buttons[1].caption, "لا");
  EXPECT_EQ(box.defaultButton, BoxResult::No);
  const web::MessageBox ok = T11FormMsgBox(TxMsgKind::Information, "", "x", false, true, BiDiMode::RightToLeft);
  ASSERT_EQ(ok.buttons.size(), 1u);
  EXPECT_EQ(ok.buttons[0].caption, "موافق");
  EXPECT_EQ(ok.kind, web::BoxKind::Information);
}

TEST(DialogBoxes, OffASessionNothingIsShownAndQuestionsSayNo) {
  // The calls below depend on this: with a session present they would show boxes and wait for
  // answers nobody gives.
  ASSERT_EQ(web::Session::current(), nullptr);
  EXPECT_FALSE(Sure("Delete?"));
  // The default is Yes, yet the result is false, because a question nobody answered must not count
  // as consent.
  EXPECT_FALSE(SureBox("Delete?", true));
  EXPECT_FALSE(SelectYesBox("Replace ?", true));
  ShowError("nothing to show it in");
  ErrorBox("nothing to show it in");
  // The abort still throws when no box can be shown, so code after such a call can rely on not
  // being reached.
  EXPECT_THROW(ErrorBoxAbort("still abandons"), web::Abandon);
}

}  // namespace
