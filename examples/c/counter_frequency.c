/* Outputs a square wave of about 1000 Hz from counter block 0 and says the
 * frequency the 8254 divisors give.   usage: counter_frequency [ENTRY [HZ]] */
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
  double hz = argc > 2 ? atof(argv[2]) : 1000.0; /* in: wanted; out: produced */
  GetDevices();
  uint32_t result = CTR_StartOutputFreq(board, 0, &hz);
  if (result) return Failed("CTR_StartOutputFreq", result);
  printf("counter block 0 outputs %.3f Hz\n", hz);
  uint16_t count = 0;
  result = CTR_8254Read(board, 0, 2, &count); /* the output counter, running */
  if (result) return Failed("CTR_8254Read", result);
  printf("counter 2 reads %u\n", count);
  double stop = 0; /* 0 Hz stops the output */
  result = CTR_StartOutputFreq(board, 0, &stop);
  if (result) return Failed("CTR_StartOutputFreq", result);
  return 0;
}
