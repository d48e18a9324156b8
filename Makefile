# The two commands: `make run` starts the game, `make test` runs every test.
# Each installs the Debian packages it is missing first: `make run` (and `make`) only what
# the game needs to build and run, `make test` what the tests need too.

BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

# What the game needs to build and run.
GAME_PACKAGES = cmake ninja-build make g++ pkg-config \
  libsdl2-dev libx11-dev libgl-dev libgl1-mesa-dri libpng-dev libjpeg62-turbo-dev zlib1g-dev liblzo2-dev \
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev \
  python3 khronos-api
# What the tests, benchmarks and fuzz targets need besides.
TEST_PACKAGES = libgtest-dev libgmock-dev libbenchmark-dev libglu1-mesa-dev \
  xvfb xauth x11-utils xdotool mesa-utils openbox \
  python3-pil python3-cryptography python3-lzo python3-networkx lzop \
  pngcheck libjpeg-turbo-progs netpbm openssl ffmpeg sox \
  clang libfuzzer-14-dev libclang-rt-14-dev

.PHONY: all configure-game game deps deps-game build run install test test-checks check-platform-headers check-layers check-class-homes check-gl-calls check-include-graph check-link-layers check-reference test-player-build test-sanitize test-tsan test-fuzz \
  fuzz-corpus-update clean

all: game

# Installs those of the packages $(1) that are missing.
define install_missing
	@missing=$$( { dpkg-query -W -f='have $${Package} $${Status}\n' $(1) 2>/dev/null; printf 'want %s\n' $(1); } | \
	  awk '$$1 == "have" && $$NF == "installed" { have[$$2] = 1 } $$1 == "want" && !have[$$2] { print $$2 }'); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  SUDO=; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

deps-game:
	$(call install_missing,$(GAME_PACKAGES))

deps:
	$(call install_missing,$(GAME_PACKAGES) $(TEST_PACKAGES))

# The build folder is configured once; after that CMake configures again by itself when a
# CMakeLists.txt changes, so a build with nothing changed writes nothing. CMAKE_FLAGS given
# on the command line or in the environment configure again. A new folder builds with
# Ninja, whose build with nothing to do takes a fifth of a second; a folder keeps the
# generator it was made with.
CONFIGURED = { [ -f $(BUILD)/Makefile ] || [ -f $(BUILD)/build.ninja ]; }
FLAGS_GIVEN = { [ "$(origin CMAKE_FLAGS)" = "command line" ] || [ "$(origin CMAKE_FLAGS)" = environment ]; }
GENERATOR = $$([ -f $(BUILD)/CMakeCache.txt ] || echo -G Ninja)

# The player's build folder, configured without tests; a folder that `make test` has
# configured keeps its tests.
configure-game: deps-game
	@if ! $(CONFIGURED) || $(FLAGS_GIVEN); then \
	  if grep -qs '^BRINDLE_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt; then tests=ON; else tests=OFF; fi; \
	  echo cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS) -DBRINDLE_TESTS=$$tests; \
	  cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS) -DBRINDLE_TESTS=$$tests; \
	fi

# The player's build: the game and its media, nothing else.
game: configure-game
	cmake --build $(BUILD) -j$(JOBS) --target quarnelix

# Everything: the game, the tests, the benchmarks and the tools.
build: deps
	@if ! $(CONFIGURED) || $(FLAGS_GIVEN) || ! grep -qs '^BRINDLE_TESTS:BOOL=ON$$' $(BUILD)/CMakeCache.txt; then \
	  echo cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS) -DBRINDLE_TESTS=ON; \
	  cmake -S . -B $(BUILD) $(GENERATOR) $(CMAKE_FLAGS) -DBRINDLE_TESTS=ON; \
	fi
	cmake --build $(BUILD) -j$(JOBS)

run: game
	cd $(BUILD) && ./quarnelix

# The engine for programs outside the tree: its libraries, headers, CMake package and
# brindle.pc under PREFIX.
PREFIX ?= /usr/local
install: configure-game
	cmake --build $(BUILD) -j$(JOBS) --target brindle_libraries
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# Every stage runs whatever the others gave, and each says on its own line at the end how
# it went: build, checks, unit, gl, e2e, sanitizers, tsan, fuzzing.
test: deps
	@tools/test_stages.sh "$(BUILD)" "$(JOBS)"

# The checks (each runs under make -k even when another failed): platform headers, layers
# and the libraries' links, one home a class, who calls GL, the include graph (no circles,
# no header naming a higher layer's type), every command in the programmer's reference (its
# reader tried on its fixture first, and the snippet compiler's on its own; the snippets
# themselves are compiled against the installed engine by the e2e test
# reference_snippets_compile), the player's build.
CHECKS = check-platform-headers check-layers check-class-homes check-gl-calls check-include-graph check-link-layers \
  check-reference test-player-build
test-checks: $(CHECKS)
check-platform-headers:
	tools/check_platform_headers.sh
check-layers:
	tools/check_layers.sh
check-class-homes:
	tools/check_class_homes.sh
check-gl-calls:
	tools/check_gl_calls.sh --self-test
	tools/check_gl_calls.sh
check-include-graph:
	tools/check_include_graph.py
check-link-layers:
	tools/check_link_layers.sh $(BUILD)
check-reference:
	tools/check_reference.sh --self-test
	tools/check_reference.sh
	tools/check_snippets.py --self-test

# The player's build from a copy of the tree, configured without the test packages: what it
# builds, and that a build with nothing changed writes nothing.
test-player-build:
	tests/player_build_test.sh $(JOBS)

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
