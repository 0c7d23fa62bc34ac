// The chart as a tree by Parent_id (see AccountTree.h).
#include "ledger/AccountTree.h"

#include <cassert>
#include <unordered_map>

AccountTree::AccountTree(const std::vector<std::int64_t>& accounts, const std::vector<std::int64_t>& parents) {
  assert(accounts.size() == parents.size());
  std::unordered_map<std::int64_t, std::size_t> indexOf;
  indexOf.reserve(accounts.size());
  for (std::size_t i = 0; i < accounts.size(); ++i) indexOf.emplace(accounts[i], i);
  parent_.assign(accounts.size(), npos);
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (parents[i] == 0) continue;
    auto found = indexOf.find(parents[i]);
    if (found != indexOf.end()) parent_[i] = found->second;
  }

  // Cut loops: walk up from every account not seen yet; meeting an account
  // of the same walk again closes a loop, whose last link is dropped.
  enum : unsigned char { Unseen, OnWalk, Done };
  std::vector<unsigned char> state(parent_.size(), Unseen);
  std::vector<std::size_t> walk;
  for (std::size_t i = 0; i < parent_.size(); ++i) {
    if (state[i] != Unseen) continue;
    walk.clear();
    std::size_t a = i;
    while (a != npos && state[a] == Unseen) {
      state[a] = OnWalk;
      walk.push_back(a);
      a = parent_[a];
    }
    if (a != npos && state[a] == OnWalk) parent_[walk.back()] = npos;
    for (std::size_t w : walk) state[w] = Done;
  }
}
