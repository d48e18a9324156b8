// A module for the binding tests: a few plain exports.
extern "C" {

__attribute__((visibility("default"))) int BrindleTestAdd(int a, int b) { return a + b; }
__attribute__((visibility("default"))) const char* BrindleTestName() { return "test module"; }

}
