# A digest of what the image readers make of files, to compare a reader before and after a change.
if(NOT BRINDLE_TESTS)
  return()
endif()
add_executable(image_digest ${CMAKE_CURRENT_LIST_DIR}/image_digest.cpp)
target_link_libraries(image_digest PRIVATE brindle_frame)
