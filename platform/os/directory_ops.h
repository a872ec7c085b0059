// Directories made, removed and probed, and files made only when new: the
// probes behind the engine's file-name checks and its temporary names.
#pragma once

#include <string>

namespace kx::os {

// DOS number for "something of that name exists already".
inline constexpr int kErrAlreadyExists = 80;

// True when the path (resolved as every path is) names a directory that this
// process may enter.
bool CanEnterDirectory(const std::string& path);
// True when the path (resolved as every path is) names a directory.
bool IsDirectory(const std::string& path);

// 0 or the DOS number. Neither makes missing parents or removes a directory
// that is not empty.
int MakeDirectory(const std::string& path);
int RemoveDirectory(const std::string& path);

// Makes an empty file only when no entry of that name exists, matched
// case-insensitively as every path is: 0 when made, 80 when an entry is
// there already (it is left untouched), else the DOS number.
int CreateNewFile(const std::string& path);

// A new empty file in the temporary directory ($TMPDIR, else /tmp), named
// prefix + six random characters + suffix. 0 and its full path, or the DOS
// number and an empty path.
int CreateTempFile(const std::string& prefix, const std::string& suffix, std::string* path);

}  // namespace kx::os
