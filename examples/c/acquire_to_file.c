/* A continuous acquisition at 10000 samples per second for one second: the
 * callback writes each buffer to a file of raw little-endian 16-bit samples.
 *   usage: acquire_to_file [ENTRY [FILE]]     (FILE: samples.raw) */
#include <mirbax.h>
#include <mirbax_errors.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static FILE *out;                /* the callback's context is 32 bits: no pointer */
static atomic_ulong samples;

/* Runs on the library's buffer thread, one call at a time; pBuf is lent for
 * the call and is null on the last one (flag 2, the end of the stream). */
static void OnBuffer(uint16_t *pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context) {
  (void)Flags, (void)Context;
  if (!pBuf) return;
  fwrite(pBuf, 2, BufSize / 2, out);
  atomic_fetch_add(&samples, BufSize / 2);
}

int main(int argc, char **argv) {
  const uint32_t board = argc > 1 ? (uint32_t)strtoul(argv[1], NULL, 0) : diFirst;
  out = fopen(argc > 2 ? argv[2] : "samples.raw", "wb");
  if (!out) return 1;
  GetDevices();
  double hz = 10000.0; /* in: wanted; out: the rate the counters give */
  uint32_t result = ADC_BulkContinuousCallbackStartClocked(board, 8192, 16, 0, OnBuffer, &hz);
  if (result) {
    const char *text = MIRBAX_ErrorText(result);
    fprintf(stderr, "start: %u (%s)\n", result, text ? text : "system error");
    return 1;
  }
  nanosleep(&(struct timespec){.tv_sec = 1}, NULL);
  uint32_t ioStatus = 0;
  result = ADC_BulkContinuousEnd(board, &ioStatus); /* joins the thread: no callback after */
  fclose(out);
  printf("clock %.1f Hz: %lu samples written\n", hz, (unsigned long)atomic_load(&samples));
  return result != 0 || ioStatus != 0;
}
