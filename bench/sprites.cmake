# Sprite drawing throughput on the real GL path beside a batched raw-GL reference in the same
# process; a whole process timed under Xvfb:
#   xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env LIBGL_ALWAYS_SOFTWARE=1 bench/sprites_bench [rounds]
add_executable(sprites_bench ${CMAKE_CURRENT_LIST_DIR}/sprites_bench.cpp)
target_link_libraries(sprites_bench PRIVATE
  brindle_program)
