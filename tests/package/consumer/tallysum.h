/*
 * C linkage lets C++ callers link to the checksum's C definition.
 */
#ifndef TALLYSUM_H
#define TALLYSUM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint16_t tallySum(uint16_t sum, unsigned char byte);

#ifdef __cplusplus
}
#endif

#endif
