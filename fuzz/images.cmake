# The BMP, PNG and JPEG readers over memory blocks.
foreach(kind BMP PNG JPEG)
  string(TOLOWER ${kind} lower)
  brindle_fuzz(fuzz_${lower}_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_readers_fuzz.cpp DEPS brindle_frame)
  target_compile_definitions(fuzz_${lower}_reader PRIVATE FUZZ_${kind})
endforeach()
