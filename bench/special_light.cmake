# Drawing that leaves nothing behind, each beside a reference in the same process: cel and
# bump draws of a mesh without normals (kept apart) beside the same mesh holding them, and
# the draw command's filtered binding beside the unfiltered one (run under Xvfb, one
# rasteriser thread, three runs, and quote the load):
#   tests/run_under_xvfb.sh 1024x768x24 env LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 \
#     build/bench/bench_special_light
add_executable(bench_special_light ${CMAKE_CURRENT_LIST_DIR}/special_light_bench.cpp)
target_link_libraries(bench_special_light PRIVATE brindle_program benchmark::benchmark)
