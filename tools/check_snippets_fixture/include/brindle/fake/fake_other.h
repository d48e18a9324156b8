/*
 * Declares FakeOther, whose empty body in fake_commands.cpp satisfies the linker.
 */
#pragma once

void FakeOther();
