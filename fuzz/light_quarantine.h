// Included by fuzz targets whose inputs allocate and free megabytes (decoder contexts,
// buffers, queues): with the sanitizer's default quarantine every allocation lands on fresh
// pages, and each small one is filled first, which costs more than the input itself. A
// smaller quarantine still catches a use after free within the input. One target, one
// definition: include it in the target's only source file.
#pragma once

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:max_malloc_fill_size=0"; }
