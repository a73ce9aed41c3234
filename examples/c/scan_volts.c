/* Reads one scan of analog inputs 0-3 in volts.   usage: scan_volts [ENTRY] */
#include <mirbax.h>
#include <mirbax_errors.h>
#include <stdio.h>
#include <stdlib.h>

/* Prints the failing function with the library's text for the code, or "system error" when there
   is none, and returns 1 for main's exit status. */
static int Failed(const char *function, uint32_t result) {
  const char *text = MIRBAX_ErrorText(result);
  fprintf(stderr, "%s: %u (%s)\n", function, result, text ? text : "system error");
  return 1;
}

int main(int argc, char **argv) {
  /* strtoul with base 0 takes the entry in decimal, 0x hex or leading-0 octal; without an argument
     diFirst is used. */
  const uint32_t board = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 0) : diFirst;
  GetDevices();
  uint32_t result = ADC_SetScanLimits(board, 0, 3);
  if (result) return Failed("ADC_SetScanLimits", result);
  double volts[256]; /* indexed by channel number */
  result = ADC_GetScanV(board, volts);
  if (result) return Failed("ADC_GetScanV", result);
  /* Only channels 0 to 3 are printed, the range the limits above set. */
  for (int channel = 0; channel <= 3; ++channel)
    printf("channel %d: %+.4f V\n", channel, volts[channel]);
  return 0;
}
