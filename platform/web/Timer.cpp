// Timer and progress bar (see Timer.h).
#include "platform/web/Timer.h"

#include <algorithm>

namespace web {

Timer::Timer(std::string name, int intervalMs) : Control(std::move(name)), interval_(intervalMs < 1 ? 1000 : intervalMs) {}

void Timer::setInterval(int intervalMs) {
  if (intervalMs < 1) intervalMs = 1000;
  if (interval_ == intervalMs) return;
  interval_ = intervalMs;
  markDirty(kPropInterval);
}

void Timer::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if ((mask >> kPropInterval) & 1u) out.integer("interval", interval_);
}

// The dispatcher has already refused ticks of a disabled or hidden timer and
// of a form that is gone (invariant 2).
void Timer::handleEvent(const ClientEvent&) { ticked_.emit(); }

ProgressBar::ProgressBar(std::string name) : Control(std::move(name)) {}

void ProgressBar::setRange(long long min, long long max) {
  max = std::max(max, min);
  const long long position = std::clamp(position_, min, max);
  if (min == min_ && max == max_ && position == position_) return;
  min_ = min;
  max_ = max;
  position_ = position;
  markDirty(kPropValue);
}

void ProgressBar::setPosition(long long position) {
  position = std::clamp(position, min_, max_);
  if (position == position_) return;
  position_ = position;
  markDirty(kPropValue);
}

void ProgressBar::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  if ((mask >> kPropValue) & 1u) {
    out.integer("min", min_);
    out.integer("max", max_);
    out.integer("position", position_);
  }
}

}  // namespace web
