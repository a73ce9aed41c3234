/* Lists the boards: entry, product ID, name, serial number, digital bytes and
 * counter blocks.   usage: list_boards */
#include <mirbax.h>
#include <stdio.h>

int main(void) {
  uint32_t linked = GetDevices(); /* links the boards; a bit per entry */
  if (linked == 0) {
    printf("No boards found.\n");
    return 0;
  }
  for (uint32_t entry = 0; entry < MIRBAX_MAX_DEVICES; ++entry) {
    if (!(linked & (1u << entry))) continue;
    uint32_t pid = 0, dioBytes = 0, counterBlocks = 0, nameSize = 63;
    char name[64] = {0};
    if (QueryDeviceInfo(entry, &pid, &nameSize, name, &dioBytes, &counterBlocks) != 0) continue;
    uint64_t serial = 0;
    char serialText[20] = "-"; /* boards without one say 50 */
    if (GetDeviceSerialNumber(entry, &serial) == 0)
      snprintf(serialText, sizeof serialText, "%016llX", (unsigned long long)serial);
    printf("%2u  %04X  %-20s %s  %u digital bytes, %u counter blocks\n", entry, pid, name,
           serialText, dioBytes, counterBlocks);
  }
  return 0;
}
