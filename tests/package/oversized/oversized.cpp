#include <xmskit/Program.h>

// 62 KB of data: with the code and the 4 KB kept for the stack, more than
// the segment holds.
static char table[62 * 1024];

int programMain(int argc, char** argv) {
    (void)argv;
    table[argc] = 1;
    return table[1];
}
