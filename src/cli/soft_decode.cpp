#include "cli/soft_decode.h"

#include <span>
#include <vector>

#include "decoder/cp1252.h"
#include "offline/soft_reading.h"
#include "platform/audio_file.h"

namespace kestrix {

int RunSoftDecode(const DecodeOptions& options, std::ostream& out, std::string& error) {
  RecordingReader reader;
  if (!reader.Open(options.input, kSoftRate, error)) return kExitInputError;
  const int channels = reader.Channels();
  const int pick = PickChannel(options, channels);

  // The first seconds are held until the tone is known. A recording may open with noise:
  // while nothing stands out, the next seconds are looked at too (up to a minute; the
  // decoder itself skips the noise before the tone).
  std::vector<float> held;
  std::vector<int16_t> frames(static_cast<size_t>(4096 * channels));
  double toneHz = options.toneHz.value_or(0.0);
  const bool given = toneHz > 0.0;
  if (!given) {
    // Rounds are read only as far as needed, so a live stream is tuned as soon as it can be.
    bool ended = false;
    toneHz = TuneRounds([&](size_t wanted) {
      while (!ended && held.size() < wanted) {
        const int got = reader.Read(frames.data(), 4096);
        if (got <= 0) {
          ended = true;
          break;
        }
        for (int i = 0; i < got; ++i)
          held.push_back(static_cast<float>(frames[static_cast<size_t>(i * channels + pick)]) /
                         32768.0F);
      }
      return std::span<const float>(held);
    });
  }

  SoftFront decoder(toneHz, given, SoftConfigFrom(options));
  std::string text;
  auto emit = [&] {
    text.clear();
    if (decoder.TakeText(text) > 0) {
      out << Cp1252ToUtf8(text);
      out.flush();
    }
  };
  decoder.Process(held.data(), held.size());
  emit();
  std::vector<float> mono(4096);
  for (;;) {
    const int got = reader.Read(frames.data(), 4096);
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      mono[static_cast<size_t>(i)] =
          static_cast<float>(frames[static_cast<size_t>(i * channels + pick)]) / 32768.0F;
    }
    decoder.Process(mono.data(), static_cast<size_t>(got));
    emit();
  }
  decoder.Flush();
  emit();
  out << '\n';
  out.flush();
  return kExitOk;
}

}  // namespace kestrix
