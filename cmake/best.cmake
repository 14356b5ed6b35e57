# Reading a whole recording offline, as a live receiver cannot: the soft decoder's whole
# reading and the chain vote (kestrix-decode --engine soft and --best). The text model is
# kestrix_language.
find_package(Threads REQUIRED)
add_library(kestrix_offline STATIC
  src/offline/soft_reading.cpp
  src/offline/best_reading.cpp
)
target_include_directories(kestrix_offline PUBLIC src)
target_link_libraries(kestrix_offline PUBLIC
  kestrix_core kestrix_soft kestrix_language Threads::Threads)

target_sources(kestrix_cli PRIVATE src/cli/best_decode.cpp)
target_link_libraries(kestrix_cli PUBLIC kestrix_offline)

target_sources(kestrix_core_tests PRIVATE
  tests/offline/best_reading_test.cpp
  tests/language/plausibility_test.cpp
)

if(KESTRIX_BUILD_BENCH)
  target_sources(kestrix_bench PRIVATE bench/bench_best.cpp)
endif()
