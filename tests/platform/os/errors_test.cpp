// Tests of the errno to DOS number table.
#include "platform/os/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/test_support.h"

namespace kx::os {
namespace {

// Pins the table that turns errno values into DOS error numbers. Two of them need more than the
// errno: EIO depends on the direction of the transfer, and ENOENT on whether the directory in the
// path exists.
TEST(ErrorsTest, ErrnoMapsToDosNumbers) {
  struct Case {
    int err;
    int code;
  };
  // The -1 row is no real errno and gets 31, as EINVAL does.
  const Case cases[] = {
      {0, 0},        {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {ELOOP, 3},    {EMFILE, 4},  {ENFILE, 4},
      {EACCES, 5},   {EPERM, 5},  {EROFS, 5},   {EISDIR, 5},       {EBADF, 6},    {ENOMEM, 8},  {EBUSY, 32},
      {ETXTBSY, 32}, {EXDEV, 17}, {EEXIST, 80}, {ENOSPC, 101},     {EDQUOT, 101}, {ENOLCK, 36}, {EINVAL, 31},
      {EAGAIN, 31},  {EFBIG, 31}, {ENOSYS, 31}, {-1, 31},
  };
  for (const Case& c : cases) {
    for (IoDirection direction : {IoDirection::kRead, IoDirection::kWrite, IoDirection::kOther})
      EXPECT_EQ(c.code, DosErrorFromErrno(c.err, direction)) << "errno " << c.err;
  }
}

TEST(ErrorsTest, IoErrorDependsOnTheDirection) {
  EXPECT_EQ(100, DosErrorFromErrno(EIO, IoDirection::kRead));
  EXPECT_EQ(101, DosErrorFromErrno(EIO, IoDirection::kWrite));
  EXPECT_EQ(100, DosErrorFromErrno(EIO));
}

// ENOENT becomes 3 when the parent is missing or is a plain file, and stays 2 when only the last
// name is missing or the path has no directory part.
TEST(ErrorsTest, MissingDirectoryIsPathNotFound) {
  kx::test::TempDir dir;
  kx::test::WriteFileBytes(dir.File("file"), "x");
  EXPECT_EQ(2, DosErrorForPath(dir.File("missing"), ENOENT));
  EXPECT_EQ(3, DosErrorForPath(dir.File("nodir/missing"), ENOENT));
  EXPECT_EQ(3, DosErrorForPath(dir.File("file/missing"), ENOENT));
  EXPECT_EQ(2, DosErrorForPath("missing", ENOENT));
  EXPECT_EQ(5, DosErrorForPath(dir.File("nodir/missing"), EACCES));
}

}  // namespace
}  // namespace kx::os
