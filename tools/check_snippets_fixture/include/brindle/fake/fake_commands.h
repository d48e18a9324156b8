// A package of two commands for the snippet check's self-test.
#pragma once
#include <cstdint>

int32_t FakeDouble(int32_t v);
// Declared, never defined: a snippet calling it compiles but does not link.
void FakeDeclaredOnly();
