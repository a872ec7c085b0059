// Circular block lists: the order of walks and removals, and blocks that
// allocate_and_link hands out and FreeLList gives back.
#include <gtest/gtest.h>

#include <vector>

#include "engine/index/kxndxlow.h"

namespace kx {
namespace {

TEST(BlockListTest, WalksOldestFirstAndRemovesNewestFirst) {
  LINK a, b, c;
  PLINK head = nullptr;
  EXPECT_EQ(nullptr, get_next_in_llist(head, nullptr));
  EXPECT_EQ(nullptr, remove_from_llist(head));
  add_to_llist(head, &a);
  EXPECT_EQ(&a, a.Next);
  EXPECT_EQ(&a, a.Prev);
  add_to_llist(head, &b);
  add_to_llist(head, &c);
  EXPECT_EQ(&c, head);

  std::vector<PLINK> forward;
  for (PLINK link = get_next_in_llist(head, nullptr); link != nullptr; link = get_next_in_llist(head, link))
    forward.push_back(link);
  EXPECT_EQ((std::vector<PLINK>{&a, &b, &c}), forward);

  // Backwards from nullptr: the tail's previous down to the oldest, then
  // round to the tail.
  std::vector<PLINK> backward;
  for (PLINK link = get_prev_in_llist(head, nullptr); link != nullptr; link = get_prev_in_llist(head, link))
    backward.push_back(link);
  EXPECT_EQ((std::vector<PLINK>{&b, &a, &c}), backward);

  EXPECT_EQ(&c, remove_from_llist(head));
  EXPECT_EQ(&b, head);
  EXPECT_EQ(&a, b.Next);
  EXPECT_EQ(&b, remove_from_llist(head));
  EXPECT_EQ(&a, remove_from_llist(head));
  EXPECT_EQ(nullptr, head);
  EXPECT_EQ(nullptr, remove_from_llist(head));
}

TEST(BlockListTest, AllocatedBlocksAreZeroedAndFreedWithTheList) {
  PLINK head = nullptr;
  auto* first = static_cast<uint8_t*>(allocate_and_link(head, 100));
  ASSERT_NE(nullptr, first);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(0, first[i]);
  first[99] = 1;  // the whole size is usable
  // The largest size: the header is added in full, not in 16 bits.
  auto* largest = static_cast<uint8_t*>(allocate_and_link(head, 65535));
  ASSERT_NE(nullptr, largest);
  largest[65534] = 1;
  EXPECT_EQ(65535 + sizeof(LINK), head->Size);
  EXPECT_EQ(static_cast<void*>(largest), PtrPlus(head, sizeof(LINK)));
  EXPECT_EQ(static_cast<void*>(first), PtrPlus(get_next_in_llist(head, nullptr), sizeof(LINK)));
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(first) % alignof(double));
  FreeLList(head);  // the sanitizer sees any leak
  EXPECT_EQ(nullptr, head);
}

}  // namespace
}  // namespace kx
