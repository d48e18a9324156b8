#!/usr/bin/env bash
# Operating-system and library headers belong to platform/linux/ alone
# (tests, fuzz targets, tools and benchmarks may use them).
cd "$(dirname "$0")/.."
hits=$(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' 2>/dev/null \
  | grep -vE '^(platform/linux|tests|fuzz|tools|bench)/|_test\.(cpp|cc)$' \
  | xargs -r grep -HnE '^\s*#\s*include\s*[<"](SDL|unistd\.h|sys/|dlfcn\.h|pthread\.h|netinet/|arpa/|netdb\.h|fcntl\.h|dirent\.h|poll\.h|libav|libsw)')
if [ -n "$hits" ]; then
  echo "Operating-system or library headers outside platform/linux/:"
  echo "$hits"
  exit 1
fi
echo "platform header check: ok"
