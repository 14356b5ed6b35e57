// kestrix-bandscene: writes a band scene (many CW stations at once) as an I/Q or audio
// recording plus its truth table, for measuring the skimmer. Not installed.
//
//   kestrix-bandscene --iq --rate 192000 --center-khz 14040 --duration 300 --runners 60
//       --out band.wav --truth band.csv
//   kestrix-bandscene --iq --rate 48000 --format sigmf --out band   (band.sigmf-meta/-data)
//   kestrix-bandscene --audio --rate 8000 --dial-khz 7030 --out pass.wav --truth pass.csv
//
// I/Q WAV: two channels, I left and Q right, 32-bit float. Audio WAV: mono 32-bit float.
// SigMF: cf32_le data and a meta file with the rate and centre frequency.
#include <sndfile.h>

#include <cerrno>
#include <clocale>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cmdline/command_line.h"
#include "signalgen/band_scene.h"

namespace {

using kestrix::signalgen::BandScenePlan;
using kestrix::signalgen::BandSceneRenderer;
using kestrix::signalgen::SceneRecipe;

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "kestrix-bandscene: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C");
  SceneRecipe recipe;
  bool iq = false, audio = false, lsb = false, noiseOnly = false, sigmf = false;
  double rate = 0, centreKhz = 14040, dialKhz = 7030;
  bool lowSet = false, highSet = false;
  std::string out, truth;
  kestrix::cmdline::ToolHelp help;
  help.usage = "usage: kestrix-bandscene (--iq | --audio) --out PATH [options]\n";
  help.column = 22;
  const auto app = kestrix::cmdline::MakeApp("kestrix-bandscene", help);
  CLI::App& a = *app;
  a.add_flag("--iq", iq, "an I/Q recording (one of --iq and --audio)");
  a.add_flag("--audio", audio, "a receiver's audio");
  // Everything is a number; the scene makes sense of what it is given.
  constexpr double kAny = 1e12;
  auto number = [&a](const std::string& name, auto& out, const std::string& description) {
    return kestrix::cmdline::AddNumber(a, name, out, -kAny, kAny, description)->option_text("X");
  };
  auto count = [&a](const std::string& name, int& out, const std::string& description) {
    kestrix::cmdline::AddWholeNumber(a, name, out, 0, 1000000, description)->option_text("N");
  };
  number("--rate", rate, "sample rate (I/Q 48000 by default, audio 8000)")->option_text("HZ");
  number("--duration", recipe.durationS, "length of the scene (120)")->option_text("S");
  number("--center-khz", centreKhz, "I/Q centre frequency for the truth and SigMF (14040)")
      ->option_text("KHZ");
  number("--dial-khz", dialKhz, "audio: the receiver's dial (7030); --lsb mirrors")
      ->option_text("KHZ");
  a.add_flag("--lsb", lsb, "audio: RF = dial - audio frequency");
  a.add_option_function<std::string>(
       "--format", [&sigmf](const std::string& f) { sigmf = f == "sigmf"; }, "output (wav)")
      ->option_text("wav|sigmf")
      ->check(CLI::IsMember({"wav", "sigmf"}));
  a.add_option("--out", out, "the recording (with sigmf: PATH.sigmf-meta and -data)")
      ->option_text("PATH")
      ->required();
  a.add_option("--truth", truth, "truth table (call,role,offset_hz,freq_khz,wpm,snr_db,call_count)")
      ->option_text("FILE.csv");
  count("--runners", recipe.runners, "CQ stations (20)");
  count("--callers", recipe.callersPerRunner, "callers per runner, on average (2)");
  count("--ragchews", recipe.ragchews, "pairs in a QSO (4)");
  count("--beacons", recipe.beacons, "beacons (2)");
  count("--birdies", recipe.birdies, "unkeyed carriers (2)");
  count("--clickers", recipe.clickers, "strong hard-keyed runners with key clicks (1)");
  number("--snr-min", recipe.minSnrDb, "lowest SNR (0)")->option_text("DB");
  number("--snr-max", recipe.maxSnrDb, "highest SNR (25)")->option_text("DB");
  number("--wpm-min", recipe.minWpm, "lowest speed (16)")->option_text("W");
  number("--wpm-max", recipe.maxWpm, "highest speed (36)")->option_text("W");
  number("--spacing", recipe.minSpacingHz, "least distance between stations (300)")
      ->option_text("HZ");
  number("--fading", recipe.fadingShare, "share of stations that fade (0.3)")->option_text("SHARE");
  number("--hand", recipe.handKeyShare, "share of stations that send by hand (0.2)")
      ->option_text("SHARE");
  number("--low", recipe.lowHz, "where stations sit, from (offsets for I/Q, audio Hz for audio)")
      ->option_text("HZ");
  number("--high", recipe.highHz, "... to")->option_text("HZ");
  a.add_flag_function(
      "--plain", [&recipe](int64_t) { recipe.contest = false; },
      "runners call \"CQ CQ DE\" instead of \"CQ TEST\"");
  a.add_flag("--noise-only", noiseOnly, "no stations (birdies and clickers only if asked)");
  a.add_option_function<std::string>(
       "--seed", [&recipe](const std::string& n) { recipe.seed = std::stoul(n); }, "random seed")
      ->option_text("N")
      ->check(kestrix::cmdline::WholeNumber(0, 4294967295LL));
  std::string error;
  switch (kestrix::cmdline::Parse(a, std::vector<std::string>(argv + 1, argv + argc), error)) {
    case kestrix::cmdline::Parsed::kHelp:
      std::fputs(kestrix::cmdline::Help(a).c_str(), stdout);
      return 0;
    case kestrix::cmdline::Parsed::kError:
      kestrix::cmdline::PrintUsageError(std::cerr, "kestrix-bandscene", error);
      return kestrix::cmdline::kExitUsage;
    case kestrix::cmdline::Parsed::kOk:
      break;
  }
  lowSet = a.count("--low") > 0;
  highSet = a.count("--high") > 0;
  if (iq == audio) {
    kestrix::cmdline::PrintUsageError(std::cerr, "kestrix-bandscene", "give --iq or --audio");
    return kestrix::cmdline::kExitUsage;
  }
  if (rate <= 0) rate = audio ? 8000 : 48000;
  if (!lowSet) recipe.lowHz = audio ? 300 : -0.45 * rate;
  if (!highSet) recipe.highHz = audio ? 2900 : 0.45 * rate;
  if (audio && !lowSet && !highSet) recipe.minSpacingHz = std::min(recipe.minSpacingHz, 120.0);
  if (noiseOnly) recipe.runners = recipe.ragchews = recipe.beacons = 0;

  const BandScenePlan plan = kestrix::signalgen::PlanScene(recipe);
  BandSceneRenderer::Options options;
  options.sampleRate = rate;
  options.audio = audio;
  BandSceneRenderer renderer(plan, options);

  constexpr size_t kBlock = 65536;
  std::vector<std::complex<float>> iqBlock(kBlock);
  std::vector<float> audioBlock(kBlock);
  std::string dataPath = out;
  if (sigmf) {
    if (audio) {
      std::fprintf(stderr, "kestrix-bandscene: SigMF output is for I/Q scenes\n");
      return 2;
    }
    dataPath = out + ".sigmf-data";
    FILE* f = std::fopen(dataPath.c_str(), "wb");
    if (!f) {
      std::fprintf(stderr, "kestrix-bandscene: cannot write %s: %s\n", dataPath.c_str(),
                   std::strerror(errno));
      return 1;
    }
    size_t n;
    while ((n = renderer.RenderIq(iqBlock.data(), kBlock)) > 0) {
      if (std::fwrite(iqBlock.data(), sizeof(std::complex<float>), n, f) != n) {
        std::fprintf(stderr, "kestrix-bandscene: write error on %s\n", dataPath.c_str());
        std::fclose(f);
        return 1;
      }
    }
    if (std::fclose(f) != 0) return 1;
    char meta[1024];
    std::snprintf(meta, sizeof meta,
                  "{\n  \"global\": {\n    \"core:datatype\": \"cf32_le\",\n"
                  "    \"core:sample_rate\": %.1f,\n    \"core:version\": \"1.0.0\",\n"
                  "    \"core:description\": \"Kestrix band scene, seed %u\"\n  },\n"
                  "  \"captures\": [\n    {\"core:sample_start\": 0, \"core:frequency\": %.1f}\n"
                  "  ],\n  \"annotations\": []\n}\n",
                  rate, recipe.seed, centreKhz * 1000.0);
    if (!WriteText(out + ".sigmf-meta", meta)) return 1;
  } else {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = audio ? 1 : 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(out.c_str(), SFM_WRITE, &info);
    if (!file) {
      std::fprintf(stderr, "kestrix-bandscene: cannot write %s: %s\n", out.c_str(),
                   sf_strerror(nullptr));
      return 1;
    }
    size_t n;
    while (true) {
      if (audio) {
        n = renderer.RenderAudio(audioBlock.data(), kBlock);
        if (n == 0) break;
        if (sf_writef_float(file, audioBlock.data(), static_cast<sf_count_t>(n)) !=
            static_cast<sf_count_t>(n))
          break;
      } else {
        n = renderer.RenderIq(iqBlock.data(), kBlock);
        if (n == 0) break;
        // std::complex<float> is two floats, I then Q: the interleaved frame layout.
        if (sf_writef_float(file, reinterpret_cast<float*>(iqBlock.data()),
                            static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n))
          break;
      }
    }
    if (renderer.Position() != renderer.TotalSamples()) {
      std::fprintf(stderr, "kestrix-bandscene: write error on %s: %s\n", out.c_str(),
                   sf_strerror(file));
      sf_close(file);
      return 1;
    }
    sf_close(file);
  }
  if (!truth.empty() && !WriteText(truth, kestrix::signalgen::TruthCsv(
                                              plan, audio ? dialKhz : centreKhz, audio, lsb)))
    return 1;
  std::fprintf(stderr, "kestrix-bandscene: %zu stations, %zu birdies, %.0f s at %.0f Hz -> %s\n",
               plan.stations.size(), plan.birdies.size(), plan.durationS, rate,
               sigmf ? (out + ".sigmf-meta").c_str() : out.c_str());
  return 0;
}
