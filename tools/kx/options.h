// The words after a kx command: names, --name VALUE options and --flags.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kx::tool {

struct Options {
  std::vector<std::string> names;
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  std::string Value(const std::string& name, const std::string& otherwise = "") const {
    auto it = values.find(name);
    return it == values.end() ? otherwise : it->second;
  }
};

// False with *error naming the word for an option not in `valued` or
// `flags`, or one without its value. "--help" is always a flag.
bool ParseOptions(const std::vector<std::string>& words, const std::set<std::string>& valued,
                  const std::set<std::string>& flags, Options* out, std::string* error);

}  // namespace kx::tool
