# Loading a 100k-triangle binary model; ray-triangle tests per second; shadow edge adjacency;
# mesh drawing, lit meshes and the shadow pass on GL beside bare GL loops over compact vertices
# and stored volumes, with the engine's own layout as second rows; cel and bump draws of a
# mesh without normals beside the mesh holding them, and the draw command with its filters
# beside a bind and draw without them (run under Xvfb, one rasteriser thread, three runs, and
# quote the load):
#   xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 \
#     bench/bench_mesh --benchmark_filter='DrawMesh|LitMesh|ShadowPass'
#   tests/run_under_xvfb.sh 1024x768x24 env LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1 \
#     build/bench/bench_mesh --benchmark_filter='BareMeshCelOrBump|FilteredDrawCommand'
add_executable(bench_mesh ${CMAKE_CURRENT_SOURCE_DIR}/mesh_bench.cpp
  ${PROJECT_SOURCE_DIR}/render3d/shadow_volumes_testsupport.cpp)
target_link_libraries(bench_mesh PRIVATE brindle_program benchmark::benchmark)
