// Opens a table and prints its fields.
#include <kestrix.h>

#include <cstdio>

int main(int argc, char** argv) {
  kx::KxStartup();
  // Set before Use, so that a failed open returns here and DBFError can be tested.
  kx::AutoHalt = false;
  kx::Use(argc > 1 ? argv[1] : "movie");
  // The comma prints the message, then returns 1.
  if (kx::DBFError != 0) return std::puts(kx::KxLastErrorMessage().c_str()), 1;
  for (const kx::FieldRecord& f : kx::CurrentWorkArea()->Dbf.Fields)
    std::printf("%-10s %c %3d %d\n", f.Fldname.c_str(), f.FieldType, f.FieldLen, f.FieldDec);
}
