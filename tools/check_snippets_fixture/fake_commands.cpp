/*
 * Defines FakeDouble and FakeOther, so snippets that call them can link.
 */
#include "brindle/fake/fake_commands.h"
#include "brindle/fake/fake_other.h"

int32_t FakeDouble(int32_t v) { return 2 * v; }
void FakeOther() {}
