// File names: splitting, extensions and full paths. Both '/' and '\' are
// directory separators; ':' only counts as a leading drive. Path pieces are
// never cut: a cut name would open or create another file.
#include <algorithm>
#include <vector>

#include "engine/common/kxcommon.h"
#include "platform/os/codepage.h"
#include "platform/os/directory_ops.h"
#include "platform/os/file.h"
#include "platform/os/system.h"

namespace kx {

namespace {

// Takes file names apart and puts them together again as plain text. FSplit is the base: AddExt,
// ReplaceExt and RemoveExt work on its three parts, and ExtInCaseOf fits a new extension to the
// letter case already in use. FExpand builds an absolute path, and FileNameForError asks the file
// system what a name stands for.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool HasDrivePrefix(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Needs at least one lower-case letter and no upper-case one, so "123" does not count and an
// extension added to it keeps its case.
bool IsLowerCaseName(const std::string& part) {
  bool lower = false;
  for (char c : part) {
    if (os::IsUpperChar(static_cast<uint8_t>(c))) return false;
    lower = lower || os::IsLowerChar(static_cast<uint8_t>(c));
  }
  return lower;
}

std::string ExtInCaseOf(const std::string& part, const std::string& ext) {
  return IsLowerCaseName(part) ? os::LowerCase(ext) : ext;
}

}  // namespace

// Dir keeps its trailing separator or drive, and Ext its dot, so joining the three parts gives the
// path back. "a.tar.gz" splits into "a.tar" and ".gz".
SplitPath FSplit(const std::string& path) {
  SplitPath parts;
  size_t name_start = HasDrivePrefix(path) ? 2 : 0;
  for (size_t i = name_start; i < path.size(); ++i)
    if (IsSeparator(path[i])) name_start = i + 1;
  parts.Dir = path.substr(0, name_start);
  std::string file = path.substr(name_start);
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    parts.Name = file;
  } else {
    parts.Name = file.substr(0, dot);
    parts.Ext = file.substr(dot);
  }
  return parts;
}

std::string AddExt(const std::string& name, const std::string& ext) {
  SplitPath parts = FSplit(name);
  // A lone trailing dot counts as an extension, so "file." comes back unchanged.
  if (!parts.Ext.empty()) return name;
  std::string base = parts.Name;
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return parts.Dir + base + "." + ExtInCaseOf(base, Fit(ext, 64));
}

std::string ReplaceExt(const std::string& name, const std::string& ext) {
  SplitPath parts = FSplit(name);
  const bool has_letters =
      std::any_of(parts.Ext.begin(), parts.Ext.end(), [](char c) { return os::IsAlphaChar(static_cast<uint8_t>(c)); });
  // The old extension sets the case if it has letters, otherwise the name does: "orders.001" with
  // "NDX" becomes "orders.ndx".
  return parts.Dir + parts.Name + "." + ExtInCaseOf(has_letters ? parts.Ext : parts.Name, ext);
}

std::string RemoveExt(const std::string& name) {
  SplitPath parts = FSplit(name);
  return parts.Dir + parts.Name;
}

std::string FExpand(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (HasDrivePrefix(p)) p.erase(0, 2);
  if (p.empty() || p[0] != '/') p = os::CurrentDirectory() + "/" + p;
  // "." and ".." are collapsed as text; links are not followed.
  std::vector<std::string> kept;
  size_t i = 0;
  // Running up to and including p.size() is harmless, as an empty last piece is skipped.
  // "/a/../b/./c/" keeps "b" and "c" and gives "/b/c/"; a ".." at the root is ignored.
  while (i <= p.size()) {
    size_t next = p.find('/', i);
    if (next == std::string::npos) next = p.size();
    std::string piece = p.substr(i, next - i);
    if (piece == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!piece.empty() && piece != ".") {
      kept.push_back(piece);
    }
    i = next + 1;
  }
  std::string full;
  for (const auto& piece : kept) full += "/" + piece;
  if (full.empty()) full = "/";
  if (p.size() > 1 && p.back() == '/' && full != "/") full += "/";
  return full;
}

std::string FileNameForError(const std::string& name, int code) {
  if (code != os::kErrAmbiguousName) {
    const std::string on_disk = os::ResolvePath(name);
    return on_disk + (os::IsDirectory(on_disk) ? " (a folder, not a file)" : "");
  }
  std::string matches;
  for (const std::string& match : os::AmbiguousMatches(name)) matches += (matches.empty() ? "" : " and ") + match;
  return name + ", which matches " + matches;
}

std::optional<std::string> GetEnvVar(const std::string& name) { return os::EnvironmentVariable(name); }

}  // namespace kx
