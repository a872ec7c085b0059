// The hook tables through which the units reach each other, and the
// presence flags. An empty slot means the unit is not part of the program.
#include "engine/common/kxcommon.h"

namespace kx {

IndexRoutinesRecord IndexRoutines;
ParserRoutinesRecord ParserRoutines;
DBFRoutinesRecord DBFRoutines;
EditorRoutinesRecord EditorRoutines;
LLRoutinesProc LLRoutines = nullptr;
bool DBF4Present = false, INDEX4Present = false, KxPARSERPresent = false, EditorPresent = false;

std::string NotLinkedIn(const std::string& unit, const std::string& routine) {
  return unit + " not linked in [" + routine + "]";
}

}  // namespace kx
