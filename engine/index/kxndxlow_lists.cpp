// Circular block lists: blocks of memory chained behind a LINK header, so
// that a compiled expression or an index build can give back all of its
// memory by emptying one list.
#include <cstdlib>
#include <new>

#include "engine/index/kxndxlow.h"

namespace kx {

void add_to_llist(PLINK& head, PLINK link) {
  if (head == nullptr) {
    link->Next = link;
    link->Prev = link;
  } else {
    link->Prev = head;
    link->Next = head->Next;
    head->Next->Prev = link;
    head->Next = link;
  }
  head = link;
}

PLINK remove_from_llist(PLINK& head) {
  PLINK tail = head;
  if (tail == nullptr) return nullptr;
  if (tail->Next == tail) {
    head = nullptr;
  } else {
    tail->Prev->Next = tail->Next;
    tail->Next->Prev = tail->Prev;
    head = tail->Prev;
  }
  tail->Next = nullptr;
  tail->Prev = nullptr;
  return tail;
}

PLINK get_next_in_llist(PLINK head, PLINK link) {
  if (link == nullptr) return head == nullptr ? nullptr : head->Next;
  if (link == head) return nullptr;
  return link->Next;
}

PLINK get_prev_in_llist(PLINK head, PLINK link) {
  if (link == nullptr) return head == nullptr ? nullptr : head->Prev;
  if (link == head) return nullptr;
  return link->Prev;
}

// The block comes from the allocator behind GetMem, so FreeMem gives it
// back; GetMem itself is not used because a short memory is no error here.
void* allocate_and_link(PLINK& head, uint16_t size) {
  const size_t block_size = size_t{size} + sizeof(LINK);
  if (static_cast<int64_t>(MaxAvail()) <= static_cast<int64_t>(block_size)) return nullptr;
  void* block = std::calloc(block_size, 1);
  if (block == nullptr) return nullptr;
  PLINK link = new (block) LINK{};
  add_to_llist(head, link);
  link->Size = static_cast<uint32_t>(block_size);
  return PtrPlus(block, static_cast<int32_t>(sizeof(LINK)));
}

void FreeLList(PLINK& head) {
  while (PLINK link = remove_from_llist(head)) {
    void* block = link;
    FreeMem(block, link->Size);
  }
}

}  // namespace kx
