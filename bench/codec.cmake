# In-process speed of the codec on a 100 MB document, as ratios to one bare AES-256-GCM pass.
add_executable(codec_benchmark ${CMAKE_CURRENT_LIST_DIR}/codec_benchmark.cpp)
target_link_libraries(codec_benchmark PRIVATE orvantel_codec OpenSSL::Crypto benchmark::benchmark)
