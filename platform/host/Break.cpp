#include "Break.h"

namespace platform {

// Ctrl-C on the host is SIGINT: the process ends by it (the terminal gets its
// mode back first), and the emulated PC, blocks and HMA and all, ends with
// the process. Nothing outlives it to be given back.
void atBreak(void (*)()) {}

}
