#ifndef XMSKIT_HOST_TEXTSCREEN_H
#define XMSKIT_HOST_TEXTSCREEN_H

namespace host {

// Called before every wait for a key: shows the colour text screen in the
// terminal when its memory changed since it was last shown, and appends a
// snapshot to the screen= file when one is set.
void showTextScreenBeforeKeyWait();

}

#endif
