/*
 * A key wait draws nothing and writes no snapshot here.
 */
#include "TextScreen.h"

namespace host {

void showTextScreenBeforeKeyWait() {}

}
