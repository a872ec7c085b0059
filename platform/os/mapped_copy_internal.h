// Copying out of a file mapping without dying when the file was cut short
// under it: another program truncating the file turns reads of the lost
// pages into SIGBUS, which here becomes a false return instead.
#pragma once

#include <cstddef>

namespace kx::os {

// Copies `length` bytes from `from`, which lies inside the mapping
// [map_begin, map_begin + map_length), into `into`. False when the copy met
// a page the file no longer backs; `into` then holds an unknown part of the
// bytes. The SIGBUS handler that makes this possible is installed on the
// first call and chains every fault outside the copy to the handler it
// found, so a program that installs its own SIGBUS handler after that
// call takes this protection away.
bool CopyFromMapping(void* into, const void* from, size_t length, const void* map_begin, size_t map_length);

// The same for a copy into the mapping: `into` lies inside it, and false
// means an unknown part of the bytes reached the file.
inline bool CopyIntoMapping(void* into, const void* from, size_t length, const void* map_begin, size_t map_length) {
  return CopyFromMapping(into, from, length, map_begin, map_length);
}

// CopyFromMapping of slots of `slot` bytes each, where a writer stores a
// slot's first byte last (CopyIntoMappingLeadLast): each first byte is then
// loaded again, with acquire order, after the copy. A slot whose first byte
// shows as stored here shows whole to every read after this copy.
bool CopySlotsFromMapping(void* into, const void* from, size_t length, size_t slot, const void* map_begin,
                          size_t map_length);

// CopyIntoMapping that stores the first byte last, with release order.
bool CopyIntoMappingLeadLast(void* into, const void* from, size_t length, const void* map_begin, size_t map_length);

}  // namespace kx::os
