# decodeEncryptedFile + decryptDocument (and the layers beneath) under libFuzzer. The codec's
# sources are compiled into the target so that they carry the sanitizers and coverage too.
get_target_property(codec_sources orvantel_codec SOURCES)
get_target_property(codec_dir orvantel_codec SOURCE_DIR)
list(FILTER codec_sources INCLUDE REGEX "\\.cpp$")
list(TRANSFORM codec_sources PREPEND "${codec_dir}/")

add_executable(decode_decrypt_fuzzer ${CMAKE_CURRENT_LIST_DIR}/decode_decrypt_fuzzer.cpp ${codec_sources})
target_include_directories(decode_decrypt_fuzzer PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_options(decode_decrypt_fuzzer PRIVATE ${ORVANTEL_FUZZ_FLAGS} -fno-sanitize-recover=undefined)
target_link_options(decode_decrypt_fuzzer PRIVATE ${ORVANTEL_FUZZ_FLAGS})
target_link_libraries(decode_decrypt_fuzzer PRIVATE OpenSSL::Crypto ZLIB::ZLIB)
