# decodeEncryptedFile + decryptDocument (and the layers beneath) under libFuzzer. The codec's
# sources are compiled into the target so that they carry the sanitizers and coverage too.
get_target_property(codec_sources orvantel_codec SOURCES)
get_target_property(codec_dir orvantel_codec SOURCE_DIR)
list(FILTER codec_sources INCLUDE REGEX "\\.cpp$")
list(TRANSFORM codec_sources PREPEND "${codec_dir}/")

orvantel_add_fuzzer(decode_decrypt SOURCES ${codec_sources} LIBRARIES OpenSSL::Crypto ZLIB::ZLIB)
