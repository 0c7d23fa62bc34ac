// Timer and progress bar: the controls a screen uses to follow background
// work (R17 jobs report progress under a lock; a timer polls it and moves
// the bar).
//
// Timer invariants:
//  1. The browser runs the interval only while the timer is enabled (its own
//     flag and every container's) and its element is on the page: a form
//     that closes takes its timers with it.
//  2. The server takes a tick only from an enabled timer on a live form, so a
//     tick already on its way when the timer was switched off or its form
//     closed is refused without effect.
//  3. A tick is sent only when no earlier tick of the same timer waits for
//     its reply, so a slow handler is never flooded.
#pragma once

#include <string>

#include "platform/web/Control.h"

namespace web {

class Timer : public Control {
public:
  // `intervalMs` below 1 is taken as 1000.
  explicit Timer(std::string name, int intervalMs = 1000);
  const char* typeName() const override { return "timer"; }

  void setInterval(int intervalMs);
  int interval() const { return interval_; }
  // Switching on and off is setEnabled() (invariants 1 and 2).

  Signal<>& ticked() { return ticked_; }

protected:
  enum : unsigned { kPropInterval = kFirstOwnProp, kTimerNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override { return "timer"; }
  bool acceptsEvent(std::string_view type) const override { return type == "timer"; }
  void handleEvent(const ClientEvent& event) override;

private:
  int interval_;
  Signal<> ticked_;
};

// Position between min and max (0..100 unless set); values outside are
// clamped.
class ProgressBar : public Control {
public:
  explicit ProgressBar(std::string name);
  const char* typeName() const override { return "progress"; }

  // Sets both bounds; max below min is taken as min. The position is clamped.
  void setRange(long long min, long long max);
  void setMax(long long max) { setRange(min_, max); }
  void setMin(long long min) { setRange(min, max_); }
  long long min() const { return min_; }
  long long max() const { return max_; }
  void setPosition(long long position);
  long long position() const { return position_; }
  void stepBy(long long delta) { setPosition(position_ + delta); }

protected:
  enum : unsigned { kPropValue = kFirstOwnProp, kProgressNextProp };
  void writeProps(PropWriter& out, Props mask) const override;

private:
  long long min_ = 0;
  long long max_ = 100;
  long long position_ = 0;
};

}  // namespace web
