/*
 * Models the 16-bit digital stream of boards that have one. Control requests choose the direction
 * and set the two oscillator clocks, and bulk pipes 0x02 and 0x86 move words paced by those
 * clocks. Writes are paced against a running word total counted from writePacedFrom, so a series
 * of transfers keeps the clock's long-run rate, while each read waits the time its own words take,
 * counted from now. The pacing resets whenever the stream opens or the clocks change. The board
 * lock guards stream state and is released while a transfer waits.
 */
#include "sim/dio_stream_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "sim/board.h"
#include "sim/product_info.h"

namespace mirbax::sim {

namespace {

constexpr uint8_t kRequestBulkSram = 0xBB;
constexpr uint8_t kRequestBcControl = 0xBC;
constexpr uint8_t kRequestSetClocks = 0xBD;
constexpr std::size_t kClockRecordSize = 5;

// The time `words` words take at `hz`.
Clock::duration WordsTime(uint64_t words, double hz) {
  // words / hz is in seconds, so hz must be non-zero: 1000 words at 2078 Hz take about 0.48 s.
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(words / hz));
}

Reply OpenStream(Board &board, const ControlRequest &request, StreamDirection direction) {
  // Only a write with no data stage opens the stream.
  if (request.setup.IsRead() || !request.sent.empty()) return kStall;
  DigitalStreamState &stream = board.dac.stream;
  stream.direction = direction;
  stream.writePacedWords = 0;
  stream.writePacedFrom = Clock::now();
  return 0u;
}

Reply SetClocks(Board &board, const ControlRequest &request) {
  if (request.setup.IsRead() || request.sent.size() != kClockRecordSize) return kStall;
  DigitalStreamState &stream = board.dac.stream;
  // Byte 0 holds the clock-off bits (0x01 write, 0x02 read); bytes 1-2 and 3-4 are the control
  // words, most significant byte first, so 12 34 gives 0x1234.
  stream.disables = request.sent[0];
  stream.writeControlWord = uint16_t(request.sent[1] << 8 | request.sent[2]);
  stream.readControlWord = uint16_t(request.sent[3] << 8 | request.sent[4]);
  stream.writePacedWords = 0;
  stream.writePacedFrom = Clock::now();
  return 0u;
}

// Takes the words of one write at the write clock.
uint32_t TakeWrittenWords(Board &board, std::span<const uint8_t> data, BulkWait &wait) {
  Clock::time_point due;
  std::size_t bytes = 0;
  {
    auto lock = board.Lock();
    DigitalStreamState &stream = board.dac.stream;
    const double hz = StreamWriteHz(stream);
    // A stream not open for writing, or whose write clock is off, takes 0 bytes.
    if (stream.direction != StreamDirection::Write || hz == 0) return 0;
    const uint64_t limit = board.options.Value("stream_out_limit");
    // A non-zero stream_out_limit caps how much one transfer takes.
    bytes = limit != 0 ? std::min<std::size_t>(limit, data.size()) : data.size();
    // Rounds down to whole words: 7 bytes take 6.
    bytes &= ~std::size_t(1);
    stream.writePacedWords += bytes / 2;
    // The transfer is due once every word counted since writePacedFrom has played at hz, so
    // back-to-back writes queue behind one another.
    due = stream.writePacedFrom + WordsTime(stream.writePacedWords, hz);
  }
  // The lock is released while waiting; if the wait fails, nothing is recorded and 0 is returned.
  if (!wait.WaitUntil(due)) return 0;
  auto lock = board.Lock();
  const double hz = StreamWriteHz(board.dac.stream);
  // Word k of the transfer left at its own tick of the clock.
  const auto at = [&](std::size_t k) { return hz > 0 ? due - WordsTime(bytes / 2 - k, hz) : due; };
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    const uint16_t word = uint16_t(data[i] | data[i + 1] << 8);
    // Keeps every word for read-back, dropping the oldest past kRecordLimit.
    KeepNewest(board.dac.stream.received, word);
    // Only a board whose DAC runs through the stream also records each word as an output of DAC 0.
    if (board.dac.kind == DacKind::DigitalStream)
      DacRecordOutput(board, 0, word, DacBoardSeconds(board, at(i / 2)));
  }
  return uint32_t(bytes);
}

// Makes the words of one read at the read clock.
uint32_t MakeReadWords(Board &board, std::span<uint8_t> buffer, BulkWait &wait) {
  uint32_t first = 0;
  std::size_t words = buffer.size() / 2;
  double hz = 0;
  {
    auto lock = board.Lock();
    DigitalStreamState &stream = board.dac.stream;
    hz = StreamReadHz(stream);
    // A stream not open for reading, a read clock that is off, or a buffer shorter than one word
    // gives 0 bytes.
    if (stream.direction != StreamDirection::Read || hz == 0 || words == 0) return 0;
    first = stream.nextWord;
    // The range of running-count values is reserved under the lock, before the wait.
    stream.nextWord += uint32_t(words);
  }
  // Unlike a write, each read is paced from now rather than from a running origin.
  if (!wait.WaitUntil(Clock::now() + WordsTime(words, hz))) return 0;
  for (std::size_t i = 0; i < words; ++i) {
    // Word values wrap at 65536 through the cast and are written low byte first.
    const uint16_t word = uint16_t(first + i);
    buffer[2 * i] = uint8_t(word);
    buffer[2 * i + 1] = uint8_t(word >> 8);
  }
  // An odd last byte of the buffer is left unwritten and is not counted.
  return uint32_t(words * 2);
}

}  // namespace

double OscillatorHz(uint16_t controlWord) {
  // The top 4 bits are the octave and bits 2-11 the offset; the low 2 bits are ignored.
  const int octave = controlWord >> 12;
  const int offset = (controlWord >> 2) & 0x3FF;
  // Gives 2078 * 2^octave / (2 - offset / 1024): control word 0 gives 1039 Hz, and 0x1000 gives
  // 2078 Hz.
  return std::ldexp(2078.0, octave) / (2.0 - offset / 1024.0);
}

double StreamWriteHz(const DigitalStreamState &stream) {
  // Bit 0x01 turns the write clock off; the default 0x03 leaves both clocks off until SetClocks
  // runs.
  return (stream.disables & 0x01) ? 0 : OscillatorHz(stream.writeControlWord);
}

double StreamReadHz(const DigitalStreamState &stream) {
  return (stream.disables & 0x02) ? 0 : OscillatorHz(stream.readControlWord);
}

void RegisterDigitalStream(Board &board) {
  const ProductInfo info = LookUpProduct(board.productId());
  if (!info.dioStream) return;
  board.dac.stream.present = true;
  board.RegisterRequest(kRequestSetClocks, SetClocks);
  // On boards with analog input configuration, the clock request is still answered, but the stream
  // requests and the pipes are not registered here.
  if (info.adcConfigBytes != 0) return;  // the analog input owns the stream's data
  board.RegisterOption("stream_out_limit", 0);
  board.RegisterRequest(kRequestBulkSram, [](Board &b, const ControlRequest &request) {
    return OpenStream(b, request, StreamDirection::Write);
  });
  board.RegisterRequest(kRequestBcControl, [](Board &b, const ControlRequest &request) {
    const Reply reply = OpenStream(b, request, StreamDirection::Read);
    // Wakes pipe 0x86 so that it can try its source again now that the stream is open for reading.
    b.InPipe(0x86)->Wake();
    return reply;
  });
  // The sink and source capture the board by reference, so they must not outlive it.
  board.OutPipe(0x02)->SetSink([&board](std::span<const uint8_t> data, BulkWait &wait) {
    return TakeWrittenWords(board, data, wait);
  });
  board.InPipe(0x86)->SetSource([&board](std::span<uint8_t> buffer, BulkWait &wait) {
    return MakeReadWords(board, buffer, wait);
  });
}

}  // namespace mirbax::sim
