add_executable(cipher_bench cipher_bench.cpp)
target_link_libraries(cipher_bench PRIVATE brindle_runtime benchmark::benchmark)
# The engine's Blowfish against OpenSSL's in one run: cmake --build . --target bench_cipher_vs_openssl
add_custom_target(bench_cipher_vs_openssl
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/cipher_vs_openssl.py $<TARGET_FILE:cipher_bench>
  DEPENDS cipher_bench USES_TERMINAL)
