/* Makes the first digital byte outputs, writes a walking bit to it and reads
 * every byte back.   usage: digital_output [ENTRY] */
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
  uint8_t outputs[4] = {0x01};   /* a bit per group of 8 lines: group 0 drives */
  uint8_t data[32] = {0};
  uint32_t result = DIO_Configure(board, 0, outputs, data);
  if (result) return Failed("DIO_Configure", result);
  for (int bit = 0; bit < 8; ++bit) {
    result = DIO_Write8(board, 0, (uint8_t)(1u << bit));
    if (result) return Failed("DIO_Write8", result);
  }
  result = DIO_Write1(board, 0, 1); /* line 0: byte 0, bit 0 */
  if (result) return Failed("DIO_Write1", result);
  uint8_t inputs[32] = {0};
  result = DIO_ReadAll(board, inputs);
  if (result) return Failed("DIO_ReadAll", result);
  printf("byte 0 reads %02X\n", inputs[0]);
  return 0;
}
