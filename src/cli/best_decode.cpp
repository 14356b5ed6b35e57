#include "cli/best_decode.h"

#include <cmath>
#include <fstream>
#include <thread>
#include <vector>

#include "decoder/cp1252.h"
#include "offline/best_reading.h"
#include "platform/audio_file.h"

namespace kestrix {

int RunBestDecode(const DecodeOptions& options, std::ostream& out, std::string& error) {
  RecordingReader reader;
  if (!reader.Open(options.input, 44100, error)) return kExitInputError;
  std::ofstream trace;
  if (!options.tracePath.empty()) {
    trace.open(options.tracePath, std::ios::out | std::ios::trunc);
    if (!trace) {
      error = "cannot write trace file '" + options.tracePath + "'";
      return kExitInputError;
    }
  }
  const int channels = reader.Channels();
  std::vector<int16_t> all;
  std::vector<int16_t> frames(static_cast<size_t>(4096 * channels));
  for (;;) {
    const int got = reader.Read(frames.data(), 4096);
    if (got <= 0) break;
    all.insert(all.end(), frames.begin(), frames.begin() + got * channels);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  const BestReading best =
      ReadBest(all, channels, options, cores == 0 ? 1 : static_cast<int>(cores));
  out << Cp1252ToUtf8(best.text) << '\n';
  out.flush();
  if (trace.is_open()) {
    trace << "segment,first_block,end_block,start_s,end_s,winner";
    for (const ChainReading& r : best.chains) trace << ',' << r.settings.Name();
    trace << ",text\n";
    auto quote = [](const std::string& text) {
      std::string quoted = "\"";
      for (char c : Cp1252ToUtf8(text)) {
        if (c == '"') quoted += '"';
        quoted += c;
      }
      return quoted + "\"";
    };
    for (size_t s = 0; s < best.segments.size(); ++s) {
      const BestSegment& seg = best.segments[s];
      trace << s << ',' << seg.firstBlock << ',' << seg.endBlock << ','
            << seg.firstBlock * kBlockSeconds << ',' << seg.endBlock * kBlockSeconds << ','
            << best.chains[static_cast<size_t>(seg.winner)].settings.Name();
      for (double score : seg.scores) trace << ',' << std::round(score * 100.0) / 100.0;
      trace << ',' << quote(seg.text) << '\n';
    }
    // The whole-text choice: the soft reading against the assembled one; in the chain
    // columns the assembled text's score and score per character, then the soft text's.
    const WholeTextScore assembled = ScoreWholeText(best.softTaken ? best.assembled : best.text);
    const WholeTextScore soft = ScoreWholeText(best.softText);
    const double figures[] = {assembled.score, assembled.PerChar(), soft.score, soft.PerChar()};
    const int endBlock = best.segments.empty() ? 0 : best.segments.back().endBlock;
    trace << "whole,0," << endBlock << ",0," << endBlock * kBlockSeconds << ','
          << (best.softTaken ? "soft" : "chains");
    for (size_t r = 0; r < best.chains.size(); ++r) {
      trace << ',';
      if (r < 4) trace << std::round(figures[r] * 100.0) / 100.0;
    }
    trace << ',' << quote(best.softText) << '\n';
    if (!trace) {
      error = "cannot write trace file '" + options.tracePath + "'";
      return kExitInputError;
    }
  }
  return kExitOk;
}

}  // namespace kestrix
