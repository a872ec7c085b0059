// What the pieces of the printing unit share: the page's cells for the
// frame drawing, the alternate file's sink, and the resets at the unit's
// start and end.
#pragma once

#include <string_view>

namespace kx::print_internal {

// Makes sure the page buffer exists (filled with blanks); false after
// reporting 217 when it cannot be had.
bool EnsurePage();
// Stores one cell; a cell off the page is ignored. Raises the highest line.
void PlaceCell(int col, int line, char c);
// The cell's character; a blank off the page or without a page.
char CellAt(int col, int line);

// Appends to the open alternate file: 0 or the DOS number (103 when none is
// open).
int AlternateFileWrite(std::string_view bytes);
// Closes the alternate file, ignoring errors; Alternate_Open and
// Alternate_On become false.
void CloseAlternateFile();
// Closes the printer file, ignoring errors.
void ClosePrinterFile();
// Forgets the page and resets the page settings to their defaults.
void ResetPage();

}  // namespace kx::print_internal
