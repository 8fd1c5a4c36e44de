#include <stdint.h>

#include "tallysum.h"

/* A rotate-and-add checksum: order matters, so a swapped pair of bytes
   shows. */
uint16_t tallySum(uint16_t sum, unsigned char byte) {
    sum = (uint16_t)((sum << 1) | (sum >> 15));
    return (uint16_t)(sum + byte);
}
