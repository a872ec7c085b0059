// The shell's index commands: building a tag into the production index,
// rebuilding, opening an index, choosing the order and seeking.
#include <string>

#include "engine/common/kxutils.h"
#include "engine/index/kxndx.h"
#include "engine/table/dbf4.h"
#include "platform/os/codepage.h"
#include "tools/kx/shell_internal.h"

namespace kx::tool {

namespace {

// The underscore and the digits count as word characters, so FOR is not found inside FOR_ID or
// FOR2.
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Returns an offset into the text as typed, so callers can cut there and keep the user's letter
// case. In "TAGS tag", TAG is rejected at 0 because an S follows, and 5 is returned. A quote left
// open hides the rest of the text.
size_t FindWord(const std::string& text, const std::string& word, size_t from) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    // The character before is checked even when it lies ahead of `from`, so a search started
    // inside a word does not match that word's tail.
    if ((i > 0 && IsWordChar(text[i - 1])) || i + word.size() > text.size()) continue;
    if (os::UpperCase(text.substr(i, word.size())) != word) continue;
    if (i + word.size() < text.size() && IsWordChar(text[i + word.size()])) continue;
    return i;
  }
  return std::string::npos;
}

namespace {

// Takes a trailing UNIQUE or DESCENDING off `text`; true when one was there.
bool TakeFlag(std::string* text, const std::string& word) {
  // The search starts exactly where the flag would have to begin to end the text, so only a flag
  // in last place is taken.
  const size_t at = text->size() >= word.size() ? text->size() - word.size() : std::string::npos;
  if (at == std::string::npos || FindWord(*text, word, at) != at) return false;
  if (at > 0 && (*text)[at - 1] != ' ') return false;
  *text = TrimAll(text->substr(0, at));
  return true;
}

}  // namespace

// The empty return value lets a handler refuse and return in one statement. RunCommand then prints
// the recorded error in place of the result.
std::string Expected(const std::string& form) {
  Refuse(220, "Expected: " + form);
  return {};
}

std::string DoIndexOn(const std::string& args) {
  const std::string form = "index on KEY tag NAME [for COND] [unique] [descending]";
  auto [on, rest] = SplitWord(args);
  // Searching from 1 leaves at least one character in front of TAG for the key.
  const size_t tag_at = FindWord(rest, "TAG", 1);
  if (on != "ON" || tag_at == std::string::npos) return Expected(form);
  TTagInfo tag;
  tag.KeyExpr = TrimAll(rest.substr(0, tag_at));
  std::string tail = TrimAll(rest.substr(tag_at + 3));
  // Flags come off the end in either order, so passes repeat until one takes nothing. For "T1
  // unique descending", the first pass takes only DESCENDING and the second takes UNIQUE. This
  // must precede the split at FOR, or the flags would stay in the condition.
  for (bool more = true; more;) {
    more = false;
    if (TakeFlag(&tail, "UNIQUE")) more = tag.Unique = true;
    if (TakeFlag(&tail, "DESCENDING")) more = tag.Descending = true;
  }
  if (const size_t for_at = FindWord(tail, "FOR"); for_at != std::string::npos) {
    tag.ForExpr = TrimAll(tail.substr(for_at + 3));
    tail = TrimAll(tail.substr(0, for_at));
  }
  tag.TagName = tail;
  // With the flags and the FOR clause removed, the tail must be the bare tag name: one word of at
  // most kString10Length characters.
  if (tag.KeyExpr.empty() || tail.empty() || tail.size() > kString10Length || tail.find(' ') != std::string::npos)
    return Expected(form);
  if (NotInUseError("IndexOn")) return {};
  if (!AddIndexTag(tag)) return {};
  if (CurrentWorkArea()->Mdx == nullptr && !SetIndexTo("")) return {};
  SetOrderToTag(tail);
  return "OK";
}

std::string DoReindex(const std::string&) {
  Reindex();
  return "OK";
}

// DoSet passes on whatever it does not recognise itself, so a refusal here lists the forms of
// every set command.
std::string DoSetIndexOrOrder(const std::string& args) {
  auto [what, rest] = SplitWord(args);
  auto [to, name] = SplitWord(rest);
  if ((what != "INDEX" && what != "ORDER") || to != "TO")
    return Expected(
        "set filter to [COND] | set index to [NAME] | set order to [tag] NAME | set order to N | set century on|off | "
        "set epoch to YEAR | set safety on|off");
  if (what == "INDEX") {
    if (!SetIndexTo(name)) return {};
    return "OK";
  }
  int64_t n = 0;
  // A number is tried first, so "set order to 3" picks by position, while "set order to tag 3"
  // picks the tag named 3. The range check comes before the cast to uint8_t, which would otherwise
  // wrap a large number.
  if (PascalVal(name, &n)) {
    if (n < 0 || n > kMdxMaxTags) return Expected("set order to N (0 to 47)");
    Set_Order_To(static_cast<uint8_t>(n));
    return "OK";
  }
  if (auto [word, tag] = SplitWord(name); word == "TAG") name = tag;
  if (!SetOrderToTag(name)) return {};
  return "OK";
}

std::string DoSeek(const std::string& args) {
  if (TrimAll(args).empty()) return Expected("seek EXPR");
  std::string expr;
  if (!FromUser(args, &expr)) return {};
  const std::string key = ExpressionText(expr);
  // ExpressionText also returns empty text on failure, so only DBFError tells a failed expression
  // from an empty key.
  if (DBFError != 0) return {};
  Find(key);
  if (DBFError != 0) return {};
  return Found ? std::to_string(RecNo()) : Bool(false);
}

}  // namespace kx::tool
