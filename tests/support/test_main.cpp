// The main of every test program: runs a registered child routine when
// started as a child, else the tests.
#include <gtest/gtest.h>
#include <signal.h>

namespace kx::test {
int RunChildIfAsked(int argc, char** argv, bool* ran);
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  bool ran = false;
  int status = kx::test::RunChildIfAsked(argc, argv, &ran);
  if (ran) return status;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
