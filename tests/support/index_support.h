// Tags for the index builds of the tests.
#pragma once

#include <string>

#include "engine/index/kxndx_format.h"

namespace kx::test {

inline TTagInfo Tag(const std::string& name, const std::string& key, const std::string& for_expr = "",
                    bool descending = false, bool unique = false) {
  TTagInfo tag;
  tag.TagName = name;
  tag.KeyExpr = key;
  tag.ForExpr = for_expr;
  tag.Descending = descending;
  tag.Unique = unique;
  return tag;
}

}  // namespace kx::test
