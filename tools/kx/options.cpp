/*
 * Sorts command words into names, values and flags in one pass, stopping at the first option it
 * does not accept.
 */
#include "tools/kx/options.h"

namespace kx::tool {

bool ParseOptions(const std::vector<std::string>& words, const std::set<std::string>& valued,
                  const std::set<std::string>& flags, Options* out, std::string* error) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() < 3 || w.compare(0, 2, "--") != 0) {
      out->names.push_back(w);
      continue;
    }
    const std::string name = w.substr(2);
    if (name == "help" || flags.count(name) != 0) {
      out->flags.insert(name);
    } else if (valued.count(name) != 0 && i + 1 < words.size()) {
      // The next word is taken whatever it looks like, even with leading dashes; a repeated option
      // keeps its last value.
      out->values[name] = words[++i];
    } else {
      *error = valued.count(name) != 0 ? "Option " + w + " needs a value" : "Unknown option " + w;
      return false;
    }
  }
  return true;
}

}  // namespace kx::tool
