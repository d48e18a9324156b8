// Installed, but not a header of the reference: snippets must include it to use it.
#pragma once

inline int FakeInternal() { return 1; }
