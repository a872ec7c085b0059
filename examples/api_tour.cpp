// The C++ API on a table this program creates: append under a lock, an
// index, a seek, a range-for, and an error that the program survives.
#include <cstdio>
#include <kestrix/kestrix.hpp>

int main() {
  kx::Engine engine;
  kx::Table::Create("films.dbf",
                    {{"TITLE", 'C', 20, 0}, {"YEAR", 'N', 4, 0}, {"SEEN", 'D', 8, 0}, {"NOTES", 'M', 10, 0}});
  kx::Table films = kx::Table::Open("films.dbf");
  const struct {
    const char* title;
    int year;
    const char* seen;
  } rows[] = {{"Metropolis", 1927, "19270110"}, {"Alien", 1979, "19790525"}, {"Brazil", 1985, ""}};
  for (const auto& r : rows) {
    auto lock = films.LockAppend();
    films.Blank();
    films.SetText("TITLE", r.title);
    films.SetNumber("YEAR", r.year);
    films.SetDate("SEEN", r.seen);
    films.SetMemo("NOTES", std::string("About ") + r.title);
    films.Append();
  }
  films.Index({"BYTITLE", "UPPER(TITLE)"});
  for (kx::Table& f : films)
    std::printf("%-10s %4.0f %-8s %s\n", f.Text("TITLE").c_str(), f.Number("YEAR"), f.Date("SEEN").c_str(),
                f.Memo("NOTES").c_str());
  if (films.Seek("METRO")) std::printf("found record %d\n", films.recno());
  try {
    films.SetNumber("YEAR", 12345);  // wider than the field
  } catch (const kx::Error& e) {
    std::printf("refused: code %d\n", e.code());
  }
  std::printf("%d records\n", films.count());
}
