# One home for each signal-processing idea (src/dsp, namespace kestrix::dsp): filter design,
# the FIR filter / decimator, the mixer, the click blankers and the FFTs, shared by the
# classic receive chain, the soft engine and the skimmer. No Qt, no threads.
#
# Two targets: kestrix_dsp is plain C++ (the classic chain and kestrix-decode link it and
# nothing more), kestrix_dsp_fftw adds the FFTW plan wrapper that only the skimmer needs.
add_library(kestrix_dsp STATIC
  src/dsp/filter_design.cpp
  src/dsp/real_fft.cpp
  src/dsp/click_blanker.cpp
)
target_include_directories(kestrix_dsp PUBLIC src)
# The channel bank's blanker runs over every channel of every frame; it vectorises at -O3.
set_source_files_properties(src/dsp/click_blanker.cpp PROPERTIES COMPILE_OPTIONS "-O3")

pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
add_library(kestrix_dsp_fftw STATIC src/dsp/fftw_plan.cpp)
target_link_libraries(kestrix_dsp_fftw PUBLIC kestrix_dsp PkgConfig::FFTW3F)

add_executable(kestrix_dsp_tests
  tests/dsp/real_fft_test.cpp
  tests/dsp/filter_design_test.cpp
  tests/dsp/fir_decimator_test.cpp
  tests/dsp/mixer_test.cpp
  tests/dsp/click_blanker_test.cpp
)
target_link_libraries(kestrix_dsp_tests PRIVATE kestrix_dsp GTest::gtest_main)
gtest_discover_tests(kestrix_dsp_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS core)
