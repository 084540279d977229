// Building and parsing a typical call set-up, per message.
#include <benchmark/benchmark.h>

#include <cstring>

#include "engine/messages.h"

namespace {

// Starts the message over with BeginMessage on each call, so one SignalMessage can be rebuilt in
// every benchmark round and the size stays the same from round to round.
void BuildSetup(SignalMessage& m, uint32_t session) {
  m.BeginMessage(kUdpMessageCapacity, MSG_SETUP);
  m.AddBearer(0, 4, 0, 0x0F3F);
  m.AddU32(IE_SESSION, session);
  m.AddText(IE_CALLED, "4915112345678");
  m.AddText(IE_CALLING, "4930987654321");
  m.AddText(IE_NAME, "Ann Example");
}

void BM_BuildSetup(benchmark::State& state) {
  SignalMessage m;
  uint32_t session = 0;
  for (auto _ : state) {
    // The pre-increment gives every round a different session value, starting at 1.
    BuildSetup(m, ++session);
    benchmark::DoNotOptimize(m.data);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildSetup);

void BM_ParseSetup(benchmark::State& state) {
  SignalMessage m;
  // The message is built once, outside the timed loop, so this benchmark times only the copy and
  // the parse.
  BuildSetup(m, 7);
  uint8_t buffer[kReceiveBufferSize];
  ParsedMessage record;
  for (auto _ : state) {
    // Parsing changes the buffer in place, so each round starts from a copy
    // as a receive would.
    std::memcpy(buffer, m.Data(), m.MessageLength());
    // The length passed is the built message's own, so the parse sees exactly the bytes that were
    // copied.
    benchmark::DoNotOptimize(ParseMessage(buffer, m.MessageLength(), &record));
    benchmark::DoNotOptimize(record.session);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseSetup);

void BM_BuildAndParseSetup(benchmark::State& state) {
  SignalMessage m;
  uint8_t buffer[kReceiveBufferSize];
  ParsedMessage record;
  uint32_t session = 0;
  for (auto _ : state) {
    // Here building, copying and parsing are all timed together in each round.
    BuildSetup(m, ++session);
    std::memcpy(buffer, m.Data(), m.MessageLength());
    benchmark::DoNotOptimize(ParseMessage(buffer, m.MessageLength(), &record));
    benchmark::DoNotOptimize(record.texts[TEXT_NAME]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildAndParseSetup);

}  // namespace

BENCHMARK_MAIN();
