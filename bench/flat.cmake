# Flat drawings (text, filled rectangles, lines, pixels) on the real GL path beside a raw-GL
# reference drawing the same vertices in one call, in the same process; a whole process timed
# under Xvfb:
#   xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 \
#     bench/flat_bench [rounds]
add_executable(flat_bench ${CMAKE_CURRENT_LIST_DIR}/flat_bench.cpp)
target_link_libraries(flat_bench PRIVATE
  brindle_program)
