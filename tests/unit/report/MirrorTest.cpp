// Mirroring a right-to-left template for a left-to-right session.
#include "platform/report/Template.h"

#include <gtest/gtest.h>

namespace {

using namespace report;

// A page whose bands are exactly `width` px wide.
Template onBandOf(double width, std::vector<ReportObject> objects) {
  // With both margins at zero the band takes the whole page. The page is measured in millimetres,
  // so the pixel width is converted here; the round trip may cost a rounding error, which is why
  // positions are compared with a tolerance.
  Template t;
  t.page.leftMargin = t.page.rightMargin = 0;
  t.page.width = width / kPxPerMm;
  Band b;
  b.kind = BandKind::PageHeader;
  b.name = "PageHeader1";
  b.objects = std::move(objects);
  t.bands.push_back(b);
  return t;
}

// Right-to-left is the default because that is the state a template has before it is mirrored. The
// object must be made as a Memo before its alignment and reading order can be set through memo().
ReportObject memoAt(double left, double width, HAlign align, Frame frame, bool rtl = true) {
  ReportObject o = ReportObject::make(ObjectKind::Memo);
  o.left = left;
  o.width = width;
  o.frame = frame;
  o.memo()->align = align;
  o.memo()->rtl = rtl;
  return o;
}

TEST(ReportMirror, ObjectsMoveAcrossTheBand) {
  struct Case {
    const char* label;
    double bandWidth, left, width, expectedLeft;
  };
  // The new left edge is the band width minus the old left edge minus the object's width: 700 - 10
  // - 100 = 590. An object with equal space on both sides, 309 + 100 + 309 = 718, lands where it
  // was.
  const Case cases[] = {
      {"memo at left 10 width 100 on a 700-wide band", 700, 10, 100, 590},
      {"object flush right moves flush left", 700, 600, 100, 0},
      {"object across the whole band stays", 700, 0, 700, 0},
      {"centred object stays centred", 718, 309, 100, 309},
  };
  for (const auto& c : cases) {
    Template t = onBandOf(c.bandWidth, {memoAt(c.left, c.width, HAlign::Left, Frame{})});
    mirrorTemplate(t, true);
    EXPECT_NEAR(t.bands[0].objects[0].left, c.expectedLeft, 1e-9) << c.label;
    // Compared exactly, since mirroring has no reason to recalculate a width.
    EXPECT_EQ(t.bands[0].objects[0].width, c.width) << c.label;
  }
}

TEST(ReportMirror, MemoAlignmentReadingOrderAndGap) {
  struct Case {
    const char* label;
    HAlign before;
    bool leftToRightAlign;
    HAlign after;
  };
  // Right turns to Left with or without the flag, while Left turns to Right only with it. The two
  // rules must exclude each other: applied in sequence with the flag set, they would turn a Right
  // memo to Left and straight back again.
  const Case cases[] = {
      {"right becomes left", HAlign::Right, true, HAlign::Left},
      {"right becomes left and stays there (changed once)", HAlign::Right, false, HAlign::Left},
      {"left becomes right with the flag", HAlign::Left, true, HAlign::Right},
      {"left stays left without the flag", HAlign::Left, false, HAlign::Left},
      {"centred keeps its alignment", HAlign::Center, true, HAlign::Center},
      {"justified keeps its alignment", HAlign::Justify, true, HAlign::Justify},
  };
  for (const auto& c : cases) {
    Template t = onBandOf(700, {memoAt(10, 100, c.before, Frame{})});
    mirrorTemplate(t, c.leftToRightAlign);
    const Memo& m = *t.bands[0].objects[0].memo();
    EXPECT_EQ(m.align, c.after) << c.label;
    EXPECT_FALSE(m.rtl) << c.label << ": reading order toggled";
    EXPECT_EQ(m.gapX, 4) << c.label;
  }
  // The reading order is inverted, not simply cleared, so a memo that starts as left-to-right must
  // end as right-to-left.
  Template ltr = onBandOf(700, {memoAt(10, 100, HAlign::Center, Frame{}, false)});
  mirrorTemplate(ltr, true);
  EXPECT_TRUE(ltr.bands[0].objects[0].memo()->rtl) << "a left-to-right memo turns right-to-left";
}

TEST(ReportMirror, SingleSideFrameLinesSwap) {
  struct Case {
    const char* label;
    Frame before, after;
  };
  // Frame values are in the order left, top, right, bottom. Only the first and third trade places;
  // when both are set or both are clear, the swap changes nothing.
  const Case cases[] = {
      {"left line only becomes right", Frame{true, false, false, false}, Frame{false, false, true, false}},
      {"right line only becomes left", Frame{false, false, true, false}, Frame{true, false, false, false}},
      {"left with top and bottom", Frame{true, true, false, true}, Frame{false, true, true, true}},
      {"both sides stay", Frame{true, false, true, false}, Frame{true, false, true, false}},
      {"top only stays", Frame{false, true, false, false}, Frame{false, true, false, false}},
      {"none stays", Frame{}, Frame{}},
  };
  for (const auto& c : cases) {
    Template t = onBandOf(700, {memoAt(10, 100, HAlign::Center, c.before)});
    mirrorTemplate(t, true);
    EXPECT_EQ(t.bands[0].objects[0].frame, c.after) << c.label;
  }
}

TEST(ReportMirror, OtherObjectsOnlyMove) {
  ReportObject rect = ReportObject::make(ObjectKind::Rect);
  rect.left = 20;
  rect.width = 50;
  // A one-sided frame, which would swap sides on a memo, so the check below can tell whether the
  // rule is limited to memos.
  rect.frame = Frame{true, false, false, false};
  ReportObject qr = ReportObject::make(ObjectKind::QrCode);
  qr.left = 0;
  qr.width = 87;
  Template t = onBandOf(700, {rect, qr});
  // Copied before the call because mirrorTemplate changes its argument in place.
  Template original = t;
  mirrorTemplate(t, true);
  EXPECT_NEAR(t.bands[0].objects[0].left, 630, 1e-9);
  EXPECT_EQ(t.bands[0].objects[0].frame, original.bands[0].objects[0].frame) << "only memo frames swap";
  // 700 - 0 - 87 = 613: an object at the band's left edge ends flush with its right edge.
  EXPECT_NEAR(t.bands[0].objects[1].left, 613, 1e-9);
}

TEST(ReportMirror, EveryBandAndTheMarginsCount) {
  // A4 with 10 mm margins: the band is 190 mm wide.
  Template t;
  // Several bands of different kinds, each with its own object, show that the mirroring does not
  // stop at the first band or depend on the kind.
  for (BandKind k : {BandKind::PageHeader, BandKind::MasterData, BandKind::PageFooter}) {
    Band b;
    b.kind = k;
    b.name = std::string(bandKindName(k));
    b.dataSet = "db";
    b.objects.push_back(memoAt(10, 100, HAlign::Right, Frame{}));
    t.bands.push_back(b);
  }
  // The flag governs alignment only, so objects must move even when it is false.
  mirrorTemplate(t, false);
  // The margins must be taken off the page width first. The 110 is the memo's left edge of 10 plus
  // its width of 100; using the full page width would put every object 20 mm too far right.
  for (const auto& b : t.bands) EXPECT_NEAR(b.objects[0].left, 190 * kPxPerMm - 110, 1e-9) << b.name;
}

}  // namespace
