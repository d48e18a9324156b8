# The two commands: `make run` starts the game, `make test` runs every test.
# Each installs the Debian packages it is missing first.

BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

PACKAGES = cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
  libsdl2-dev libgl-dev libgl1-mesa-dri libglu1-mesa-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev liblzo2-dev \
  libavformat-dev libavcodec-dev libswresample-dev libswscale-dev \
  xvfb xauth x11-utils xdotool mesa-utils openbox \
  python3 python3-pil python3-cryptography python3-lzo python3-networkx lzop khronos-api \
  pngcheck libjpeg-turbo-progs netpbm openssl ffmpeg sox \
  clang libfuzzer-14-dev libclang-rt-14-dev

.PHONY: all deps build run test test-sanitize test-tsan test-fuzz fuzz-corpus-update clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

run: build
	cd $(BUILD) && ./quarnelix

test: build
	tools/check_platform_headers.sh
	tools/check_layers.sh
	cd $(BUILD) && ctest --output-on-failure --timeout 300 -j$(JOBS)
	$(MAKE) --no-print-directory test-sanitize
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory test-fuzz

# Unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_SANITIZE=ON -DBRINDLE_UNIT_ONLY=ON
	cmake --build $(BUILD)-asan -j$(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure --timeout 300 -j$(JOBS) -L unit

# The threaded parts (session worker, socket layer, mixer and music stream) under ThreadSanitizer.
test-tsan: deps
	cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=Debug -DBRINDLE_TSAN=ON -DBRINDLE_UNIT_ONLY=ON
	cmake --build $(BUILD)-tsan -j$(JOBS) --target brindle_net_tests brindle_devices_tests
	cd $(BUILD)-tsan/net && TSAN_OPTIONS=halt_on_error=1 ./brindle_net_tests --gtest_brief=1
	cd $(BUILD)-tsan/devices && TSAN_OPTIONS=halt_on_error=1 SDL_AUDIODRIVER=dummy ./brindle_devices_tests --gtest_brief=1

# Fuzz targets built with clang and libFuzzer, each fuzzed for BRINDLE_FUZZ_SECONDS (default
# 20), JOBS at a time, all within BRINDLE_FUZZ_TOTAL_SECONDS (default 360) of fuzzing. New
# inputs go to $(BUILD)-fuzz/fuzz/corpus/; `make fuzz-corpus-update` merges them into
# fuzz/corpus/ for committing.
# -O1 with line tables only: half the build time of -O2 -g, as fast a fuzzer, and stack
# traces with lines.
FUZZ_FLAGS = -O1 -gline-tables-only -DNDEBUG
FUZZ_CONFIGURE = CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(FUZZ_FLAGS)" \
	  -DBRINDLE_FUZZ=ON -DBRINDLE_UNIT_ONLY=ON && \
	  cmake --build $(BUILD)-fuzz -j$(JOBS) --target fuzz_targets
test-fuzz: deps
	@if command -v clang++ >/dev/null 2>&1; then \
	  $(FUZZ_CONFIGURE) && \
	  cd $(BUILD)-fuzz && BRINDLE_FUZZ_JOBS=$(JOBS) ctest --output-on-failure -j$(JOBS) -L fuzz; \
	else echo "clang not installed: fuzz targets skipped"; fi

fuzz-corpus-update: deps
	$(FUZZ_CONFIGURE)
	fuzz/run_fuzz_target.sh merge $(BUILD)-fuzz/fuzz/fuzz_targets.txt

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
