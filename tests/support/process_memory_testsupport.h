// Test support: the memory figures of this process, as the kernel reports them.
#pragma once
#include <cstdint>

// A field of /proc/self/status given in kB ("VmSize:", "VmPeak:", "VmRSS:", "VmHWM:"), in
// bytes; -1 when it cannot be read.
int64_t ProcessStatusBytes(const char* field);
