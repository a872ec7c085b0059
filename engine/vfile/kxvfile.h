// Kxvfile: the list manager behind in-memory tables (virtual files). The
// work-area layer hands it every storage action through LLRoutines; it keeps
// each table's records in memory, in the order they were added, until the
// table is closed.
#pragma once

#include <vector>

#include "engine/table/kxdbflow.h"

namespace kx {

// Fills LLRoutines; without it, opening an in-memory table reports 1101.
void KxvfileInit();
void KxvfileDone();

// The manager's answer to one action on an in-memory table.
void VirtualFileAction(dbfRecord& table);

// Gives the selected in-memory table its fields, laid out as a native
// record (deletion flag, then each field's native form) that must fill the
// caller's buffer exactly (266 otherwise). Names are upper-cased and cut to
// 10 characters; D, L and M get their usual lengths.
void DescribeVirtualFile(const std::vector<FieldRecord>& fields);

}  // namespace kx
