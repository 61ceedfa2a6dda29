# decodeEncryptedFile + decryptDocument (and the layers beneath) under libFuzzer. The codec's
# sources are compiled into the target so that they carry the sanitizers and coverage too.
get_target_property(codec_sources orvantel_codec SOURCES)
get_target_property(codec_dir orvantel_codec SOURCE_DIR)
list(FILTER codec_sources INCLUDE REGEX "\\.cpp$")
list(TRANSFORM codec_sources PREPEND "${codec_dir}/")

orvantel_add_fuzzer(decode_decrypt SOURCES ${codec_sources} LIBRARIES OpenSSL::Crypto ZLIB::ZLIB)

# Its seeds are the rows of tests/data/fixtures.tsv that name them, written into
# <build>/fuzz/corpus/decode_decrypt on every build (fuzz/run-all adds them to fuzz/corpus/'s own).
add_executable(write_seeds ${CMAKE_CURRENT_SOURCE_DIR}/write_seeds.cpp)
set_target_properties(write_seeds PROPERTIES AUTOMOC OFF)
target_link_libraries(write_seeds PRIVATE orvantel_test_support orvantel_codec)
set(decode_decrypt_seeds ${CMAKE_CURRENT_BINARY_DIR}/corpus/decode_decrypt)
add_custom_target(decode_decrypt_seeds ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${decode_decrypt_seeds}
  COMMAND write_seeds ${PROJECT_SOURCE_DIR}/tests/data ${decode_decrypt_seeds}
  VERBATIM)

# The UTF-16 to UTF-8 conversion's vector kernels against its scalar loop: only its own sources.
orvantel_add_fuzzer(utf16_to_utf8 SOURCES ${codec_dir}/utf16_to_utf8.cpp ${codec_dir}/utf16_to_utf8_avx2.cpp)
