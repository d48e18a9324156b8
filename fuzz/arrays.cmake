# Engine arrays: DIM/REDIM/push/access sequences against a model, and the quicksort with
# comparators that break every ordering rule.
brindle_fuzz(engine_array_ops_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_array_ops_fuzz.cpp DEPS brindle_runtime)
brindle_fuzz(array_quicksort_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/array_quicksort_fuzz.cpp DEPS brindle_runtime)
