// The rows of the product-facts table.  Each row names the product IDs it
// covers and sets the facts of those models; a few facts depend on the ID
// within the row (DAC count, multiplexer width, analog-output variants).
#include "shared/product_facts.h"

#include <array>
#include <span>

namespace mirbax {

namespace {

// Both bounds are inclusive; a row for a single ID gives the same value twice.
struct PidRange {
  uint32_t first;
  uint32_t last;
};

using RowSetter = void (*)(TProductFacts &facts, uint32_t pid);

// apply receives the matched ID as well, so one row can set different facts for different IDs
// within its ranges.
struct ProductRow {
  std::span<const PidRange> pids;
  RowSetter apply;
};

void Digital(TProductFacts &f, uint32_t dioBytes, uint32_t tristates) {
  f.DIOBytes = dioBytes;
  f.Tristates = tristates;
}

// rootClockHz is in hertz, for example 10'000'000 for a 10 MHz counter clock.
void Counters(TProductFacts &f, uint32_t blocks, double rootClockHz) {
  f.Counters = blocks;
  f.RootClock = rootClockHz;
}

// The three ADC rows: boards with bit 8 of the ID set also have 4 DACs with a
// board-wide range.
void BulkAdc(TProductFacts &f, uint32_t pid, uint32_t muxChannels, uint32_t configBytes,
             uint8_t rangeShift) {
  // Every bulk ADC row shares these facts: two digital bytes, one counter block at 10 MHz and 16
  // channels. Only the multiplexer width, configuration bytes and range shift differ between rows.
  Digital(f, 2, 1);
  Counters(f, 1, 10'000'000);
  f.bADCBulk = true;
  f.ADCChannels = 16;
  f.ADCMUXChannels = muxChannels;
  f.ConfigBytes = configBytes;
  f.RangeShift = rangeShift;
  f.bClearFIFO = true;
  // Bit 8 separates the 0x81xx IDs from their 0x80xx counterparts, for example 0x8140 from 0x8040.
  if (pid & 0x0100) {
    f.bDACBoardRange = true;
    f.ImmDACs = 4;
  }
}

// 32 channels per group of five IDs from 0x804A (and 0x814A).
uint32_t MultiplexerChannels(uint32_t pid) { return 32 * (((pid - 0x804A) & ~0x0100u) / 5 + 1); }

// v = (PID div 2) mod 4 gives 16, 12, 8 or 4 DACs.
uint32_t DacCount(uint32_t pid) {
  // Each pair of adjacent IDs shares a count. For example, 0x8070 / 2 = 0x4038 gives index 0 and
  // 16 DACs, 0x8071 also gives 16, and 0x8072 / 2 = 0x4039 gives index 1 and 12 DACs.
  constexpr std::array<uint32_t, 4> counts{16, 12, 8, 4};
  return counts[(pid / 2) % 4];
}

constexpr PidRange kWaveDac[] = {{0x4001, 0x4002}};
constexpr PidRange kImmediateDac[] = {{0x4003, 0x4003}};
constexpr PidRange kDio32Counters[] = {{0x8001, 0x8001}};
constexpr PidRange kDio48[] = {{0x8002, 0x8002}};
constexpr PidRange kDio96[] = {{0x8003, 0x8003}};
constexpr PidRange kDio32ConfigBits[] = {{0x8004, 0x8004}};
constexpr PidRange kDio24Debounce[] = {{0x8005, 0x8005}};
constexpr PidRange kDio24Counters[] = {{0x8006, 0x8006}};
constexpr PidRange kDioStream8[] = {{0x8008, 0x800A}};
constexpr PidRange kDioStream32Dac[] = {{0x800C, 0x800F}};
constexpr PidRange kWatchdog[] = {{0x8010, 0x8012}, {0x8014, 0x8016}, {0x8018, 0x801A},
                                  {0x801C, 0x801F}};
constexpr PidRange kCounters15[] = {{0x8020, 0x8020}};
constexpr PidRange kDio16[] = {{0x8030, 0x8031}};
constexpr PidRange kDio24[] = {{0x8032, 0x8033}};
constexpr PidRange kDio16Adc[] = {{0x8036, 0x8037}};
constexpr PidRange kDio72[] = {{0x803C, 0x803E}};
constexpr PidRange kAdc16[] = {{0x8040, 0x8044}, {0x805F, 0x805F}, {0x8140, 0x8144},
                               {0x815F, 0x815F}};
constexpr PidRange kAdc64[] = {{0x8045, 0x8049}, {0x8145, 0x8149}};
// MultiplexerChannels works on these IDs. For example, 0x804A to 0x804E give 32 channels and
// 0x804F gives 64. For 0x815E, 0x114 with bit 8 cleared is 20, and 20 / 5 + 1 = 5 gives 160.
constexpr PidRange kAdcMux[] = {{0x804A, 0x805E}, {0x814A, 0x815E}};
constexpr PidRange kDacBoards[] = {{0x8060, 0x8060}, {0x8070, 0x807F}};
constexpr PidRange kDioStreamDac[] = {{0x8068, 0x8068}};
constexpr PidRange kDioStreamAdc[] = {{0x8180, 0x8180}};

// ProductFactsOf applies only the first row whose ranges hold the ID. The row order is also the
// order in which KnownProductIdRanges reports the ranges.
const ProductRow kProductTable[] = {
    {kWaveDac,
     [](TProductFacts &f, uint32_t) {
       f.ImmDACs = 8;
       f.DACsUsed = 5;
       f.bDACStream = true;
     }},
    {kImmediateDac, [](TProductFacts &f, uint32_t) { f.ImmDACs = 8; }},
    {kDio32Counters,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 4, 1);
       Counters(f, 3, 3'000'000);
       f.bSetCustomClocks = true;
       f.bDIODebounce = true;
     }},
    {kDio48, [](TProductFacts &f, uint32_t) { Digital(f, 6, 1); }},
    {kDio96, [](TProductFacts &f, uint32_t) { Digital(f, 12, 1); }},
    {kDio32ConfigBits,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 4, 1);
       f.DIOConfigBits = 32;
       f.bSetCustomClocks = true;
     }},
    {kDio24Debounce,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 3, 1);
       f.DIOConfigBits = 4;
       f.bDIODebounce = true;
     }},
    {kDio24Counters,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 3, 1);
       f.DIOConfigBits = 4;
       Counters(f, 2, 10'000'000);
       f.bSetCustomClocks = true;
       f.bDIODebounce = true;
     }},
    {kDioStream8,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 1, 0);
       f.bDIOStream = true;
       f.bDIOSPI = true;
       f.bClearFIFO = true;
     }},
    {kDioStream32Dac,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 4, 2);
       f.bDIOStream = true;
       f.bDIOSPI = true;
       f.bClearFIFO = true;
       f.bDACDIOStream = true;
       f.ImmDACs = 1;
     }},
    {kWatchdog,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 4, 1);
       f.WDGBytes = 2;
     }},
    {kCounters15,
     [](TProductFacts &f, uint32_t) {
       Counters(f, 5, 10'000'000);
       f.bGateSelectable = true;
     }},
    {kDio16, [](TProductFacts &f, uint32_t) { Digital(f, 2, 1); }},
    {kDio24, [](TProductFacts &f, uint32_t) { Digital(f, 3, 1); }},
    {kDio16Adc,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 2, 1);
       f.ImmADCs = 2;
       f.ImmADCPostScale = 0.8192;
     }},
    {kDio72, [](TProductFacts &f, uint32_t) { Digital(f, 9, 1); }},
    {kAdc16, [](TProductFacts &f, uint32_t pid) { BulkAdc(f, pid, 16, 20, 0); }},
    {kAdc64, [](TProductFacts &f, uint32_t pid) { BulkAdc(f, pid, 64, 21, 2); }},
    {kAdcMux,
     [](TProductFacts &f, uint32_t pid) { BulkAdc(f, pid, MultiplexerChannels(pid), 21, 3); }},
    {kDacBoards,
     [](TProductFacts &f, uint32_t pid) {
       Digital(f, 2, 1);
       f.FlashSectors = 32;
       f.bDACBoardRange = true;
       f.bDACChannelCal = true;
       f.bDACSlowWaveStream = true;
       f.ImmDACs = DacCount(pid);
       // This copies the DAC count into the signed field, so these boards name as many used DACs
       // as immediate ones.
       f.DACsUsed = int32_t(f.ImmDACs);
       // Only the even IDs of these rows also get two immediate ADCs: 0x8070 has them, but 0x8071
       // does not.
       if (pid % 2 == 0) f.ImmADCs = 2;
     }},
    {kDioStreamDac,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 2, 1);
       f.bDIOStream = true;
       f.bClearFIFO = true;
       f.bDACDIOStream = true;
       f.ImmDACs = 1;
     }},
    {kDioStreamAdc,
     [](TProductFacts &f, uint32_t) {
       Digital(f, 2, 0);
       // The root clock is set here while Counters stays 0, because this row never calls Counters.
       f.RootClock = 1'000'000;
       f.bDIOStream = true;
       f.bADCDIOStream = true;
       f.ADCChannels = 2;
       f.ADCMUXChannels = 2;
       f.ConfigBytes = 2;
       f.bClearFIFO = true;
     }},
};

// This is a linear scan over the ranges with inclusive bounds; an empty span gives false.
bool Contains(std::span<const PidRange> ranges, uint32_t pid) {
  for (const PidRange &range : ranges)
    if (pid >= range.first && pid <= range.last) return true;
  return false;
}

}  // namespace

TProductFacts ProductFactsOf(uint32_t pid) {
  TProductFacts facts;
  // An ID in no row leaves every fact at its default, including bGetName false.
  for (const ProductRow &row : kProductTable) {
    if (!Contains(row.pids, pid)) continue;
    // bGetName is set before the row's setter runs, so a matched row could still change it.
    facts.bGetName = true;
    row.apply(facts, pid);
    break;
  }
  return facts;
}

// This uses the same match rule as ProductFactsOf without building the facts.
bool IsKnownProductId(uint32_t pid) {
  for (const ProductRow &row : kProductTable)
    if (Contains(row.pids, pid)) return true;
  return false;
}

// The ranges of each row are flattened in table order, keeping their order within the row, so one
// row may add several pairs.
std::vector<std::pair<uint32_t, uint32_t>> KnownProductIdRanges() {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (const ProductRow &row : kProductTable)
    for (const PidRange &range : row.pids) ranges.emplace_back(range.first, range.last);
  return ranges;
}

}  // namespace mirbax
