// kx: the engine's command-line tool.
#include "tools/kx/commands.h"

int main(int argc, char** argv) { return kx::tool::Main(argc, argv); }
