#include "Program.h"
int programMain(int, char**) { return 0; }
