// The chart of one firm-year as a tree by Parent_id, to add leaf accounts'
// figures into the main accounts above them.
//
// Sums follow Parent_id, never the account code: codes of the numbering
// rule ("19" is followed by "110") make a prefix test count one leaf under
// two main accounts.
//
// Invariant: every ancestor walk ends. A parent that is not in the chart, or
// 0, ends it; a Parent_id chain that loops is cut where it closes, once, when
// the tree is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class AccountTree {
public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // accounts[i] has the parent parents[i]; both vectors have one size.
  AccountTree(const std::vector<std::int64_t>& accounts, const std::vector<std::int64_t>& parents);

  std::size_t size() const { return parent_.size(); }
  // The index of the parent of the account at `index`; npos at the top.
  std::size_t parentOf(std::size_t index) const { return parent_[index]; }

  // Calls visit(ancestorIndex) for every account above `index`, nearest first.
  template <class Visit>
  void forEachAncestor(std::size_t index, Visit&& visit) const {
    for (std::size_t a = parent_[index]; a != npos; a = parent_[a]) visit(a);
  }

private:
  std::vector<std::size_t> parent_;
};
