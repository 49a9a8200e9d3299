// Reads arbitrary bytes as a SAS transport file: headers, variable descriptions and
// every observation, sequentially and by index. No input may read outside its buffers,
// allocate beyond what the input can hold, or crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "data/formats/SasTransportReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qv::SasTransportReader reader;
  if (reader.OpenMemory(std::span<const std::uint8_t>(data, size)) != 0) return 0;

  std::size_t numeric = 0;
  for (const qv::SasNamestr* n = reader.GetFirstNamestr(); n != nullptr; n = reader.GetNextNamestr()) {
    if (n->type == qv::SasNamestr::kNumeric) ++numeric;
  }
  // Sequentially, as the dataset loads them, converting every numeric field.
  std::vector<std::uint8_t> observation(reader.GetObservationLength());
  double sum = 0;
  reader.Rewind();
  while (reader.ReadNext(observation.data(), static_cast<std::int64_t>(observation.size()), 0) == 1) {
    for (const qv::SasNamestr& n : reader.GetNamestrs()) {
      if (n.type == qv::SasNamestr::kNumeric) {
        sum += qv::IbmTextToDouble(observation.data() + n.position, static_cast<std::size_t>(n.length));
      }
    }
  }
  // By index, with a buffer one value short as well.
  std::vector<double> values(numeric);
  for (std::uint64_t i = 0; i <= reader.GetObservationCount(); ++i) {
    reader.ReadObservation(i, values.data(), values.size() * sizeof(double));
    if (!values.empty()) reader.ReadObservation(i, values.data(), (values.size() - 1) * sizeof(double));
  }
  volatile double sink = sum;
  (void)sink;
  return 0;
}
