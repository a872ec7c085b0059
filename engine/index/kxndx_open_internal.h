// Kxndx: helpers shared by the opening, order and hook files of the index
// engine.
#pragma once

#include <string>
#include <string_view>

#include "engine/index/kxndx.h"
#include "engine/index/kxndx_sema.h"

namespace kx {

// Key and FOR texts as compiled: outside quotes letters upper-cased and
// blanks and tabs removed, but one blank kept between two name characters
// ("A .AND. B" must not become one name); quote delimiters become double
// quotes unless the literal holds a double quote itself.
std::string NormalizeExpression(std::string_view text);

// The index file a name means for the selected area: the production index
// for a blank name, "MDX" added when there is no extension, the table's
// folder when there is no path.
std::string IndexFileName(const std::string& name);

// Whether a key of a date tag holds no date. Other programs key a blank
// date as a number of their own, so such keys are told by their value.
bool IsBlankDateKey(const TagCursor& c, const uint8_t* key);
// Puts the cursor on the entry of record `rec` among the keys of a date
// tag that hold no date; false when it is not there, with *error set when
// a node could not be read.
bool SeekBlankDateEntry(TagCursor& c, int32_t rec, bool* error);

// Reads node `page` of the cursor's tag, from the nodes kept in memory
// when no other program can have changed them (NodeEpoch).
bool ReadTagNode(TagCursor& c, uint32_t page, MdxNode* node);

inline void SemaphoreLogin(IndexSemaphore& sema) { HandleSemafore(sema, Login); }
inline void SemaphoreLogout(IndexSemaphore& sema) { HandleSemafore(sema, Logout); }

// A read bracket of the semaphore, closed on every way out. Closing keeps
// an error already recorded, so the first failure is the one reported.
class ReadBracket {
 public:
  explicit ReadBracket(IndexSemaphore& sema) : sema_(sema) {
    KeepFirstError keep;
    SemaphoreReadBracket(sema_, true);
    entered_ = DBFError == 0;
  }
  ~ReadBracket() {
    if (!entered_) return;
    KeepFirstError keep;
    try {
      SemaphoreReadBracket(sema_, false);
    } catch (const EKestrixError&) {
    }
  }
  bool entered() const { return entered_; }
  ReadBracket(const ReadBracket&) = delete;
  ReadBracket& operator=(const ReadBracket&) = delete;

 private:
  IndexSemaphore& sema_;
  bool entered_ = false;
};

}  // namespace kx
