# Ferrule: `make demo` runs the installer on the example medium, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Everything the build, the tests and the demo use, as Debian 12 packages.
PACKAGES := g++ make cmake pkg-config \
	libwxgtk3.2-dev libxerces-c-dev libgtest-dev libgmock-dev libgtk-3-dev libglib2.0-dev libglib2.0-bin \
	xvfb xauth xdotool x11-utils imagemagick desktop-file-utils util-linux \
	libxml2-utils python3-gi gir1.2-atspi-2.0 gir1.2-gmenu-3.0 gnome-menus at-spi2-core dbus-daemon \
	clang libclang-rt-14-dev binutils patchelf

.PHONY: deps build test test-asan fuzz demo medium clean

deps:
	@bash scripts/deps.sh $(PACKAGES)

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

test: build
	@bash scripts/run-tests.sh $(BUILD)

# The unit and GUI tests built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DFERRULE_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-asan -j$(JOBS)
	@CTEST_ARGS="-L unit|gui" bash scripts/run-tests.sh $(BUILD)-asan

# The configuration loader's fuzz target, for FUZZ_SECONDS (default 60).
FUZZ_SECONDS ?= 60
fuzz: deps
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)

demo: build
	@bash scripts/demo.sh $(BUILD)

# A medium that installs on a stock Linux desktop: SRC plus the installer, the uninstaller,
# autorun.sh and the libraries a desktop lacks, in OUT.
SRC ?= examples/medium
OUT ?= $(BUILD)/medium
medium: build
	@bash scripts/make-medium.sh $(BUILD) $(SRC) $(OUT)

clean:
	rm -rf $(BUILD)
