/* Plays one period of a sine, 256 points at 10000 points per second, on
 * analog output 0 of a board with a waveform output (12-bit DACs: counts 0 to
 * 4095, mid-scale 2048).   usage: dac_waveform [ENTRY] */
#include <math.h>
#include <mirbax.h>
#include <mirbax_errors.h>
#include <stdio.h>
#include <stdlib.h>

static int Failed(const char *function, uint32_t result) {
  const char *text = MIRBAX_ErrorText(result);
  fprintf(stderr, "%s: %u (%s)\n", function, result, text ? text : "system error");
  return 1;
}

int main(int argc, char **argv) {
  const uint32_t board = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 0) : diFirst;
  GetDevices();
  uint16_t points[256];
  for (int i = 0; i < 256; ++i)
    points[i] = (uint16_t)lround(2047.5 + 2047.5 * sin(2 * 3.14159265358979 * i / 256));
  double clockHz = 10000.0; /* in: wanted; out: the clock obtained */
  uint32_t result = DACOutputOpen(board, &clockHz);
  if (result) return Failed("DACOutputOpen", result);
  /* One channel a point: each point is one count, for output 0. */
  result = DACOutputSetCount(board, 1);
  if (result) {
    DACOutputCloseNoEnd(board, 1);
    return Failed("DACOutputSetCount", result);
  }
  result = DACOutputFrame(board, 256, points);
  if (result) return Failed("DACOutputFrame", result);
  result = DACOutputStart(board);
  if (result) return Failed("DACOutputStart", result);
  result = DACOutputClose(board, 1); /* 1: wait until it has played */
  if (result) return Failed("DACOutputClose", result);
  printf("played 256 points at %.1f Hz\n", clockHz);
  return 0;
}
