# Ferrule: `make demo` runs the installer on the example medium, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# Everything the build, the tests and the demo use, as Debian 12 packages.
PACKAGES := g++ make cmake pkg-config \
	libwxgtk3.2-dev libxerces-c-dev libgtest-dev libgmock-dev libgtk-3-dev libglib2.0-dev libglib2.0-bin \
	xvfb xauth xdotool x11-utils imagemagick desktop-file-utils util-linux \
	libxml2-utils python3-gi gir1.2-atspi-2.0 gir1.2-gmenu-3.0 gnome-menus at-spi2-core dbus-daemon \
	clang libclang-rt-14-dev binutils patchelf weston gdb strace time \
	dpkg-dev xz-utils libjpeg62-turbo-dev zlib1g-dev mmdebstrap squashfs-tools \
	xorriso fuseiso nettle-dev gnupg tmux python3-fuse python3-xlib osslsigncode openssl

# The Windows build's cross toolchain (mingw-w64's GCC 12, posix threads, and its tools), and
# Wine, which runs the Windows programs' tests. make test installs them too, through make windows.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64

.PHONY: deps windows-deps windows-libs windows test-windows build portable test test-desktops test-dist test-asan fuzz demo medium dist clean

deps:
	@bash scripts/deps.sh $(PACKAGES)

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# The installer, the uninstaller and ferrule-install of a medium, in PORTABLE: linked against static
# wx and Xerces-C,
# built from Debian's source packages once per machine (scripts/portable-libs.sh keeps them in a
# cache outside the clone), and against libstdc++ statically.
PORTABLE ?= $(BUILD)/portable
portable: deps
	@libs=$$(bash scripts/portable-libs.sh) && set -- $$libs && \
	cmake -S . -B $(PORTABLE) -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF -DFERRULE_PORTABLE=ON \
		-DFERRULE_PORTABLE_WX="$$1" -DFERRULE_PORTABLE_XERCES="$$2" $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(PORTABLE) -j$(JOBS) --target ferrule ferrule-uninstall ferrule-install ferrule-check

# The Windows programs' static libraries (zlib, libjpeg, wx for MSW, Xerces-C), cross-built from
# Debian's source packages once per machine into the cache (scripts/windows-libs.sh); prints their
# folders, the FERRULE_WINDOWS_LIBS of cmake/mingw-w64-x86_64.cmake.
windows-deps:
	@bash scripts/deps.sh $(WINDOWS_PACKAGES)

windows-libs: deps windows-deps
	@JOBS=$(JOBS) bash scripts/windows-libs.sh

# The Windows programs in WINDOWS, cross-built with mingw-w64 against those libraries
# (cmake/mingw-w64-x86_64.cmake, cmake/windows.cmake): ferrule.exe, ferrule-install.exe,
# ferrule-check.exe and Uninstall.exe, and the unit tests that run under Wine
# (tests/windows/run_unit.sh).
WINDOWS ?= $(BUILD)/windows
windows: deps windows-deps windows-libs
	@libs=$$(bash scripts/windows-libs.sh) && \
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DFERRULE_WINDOWS_LIBS="$$libs" \
		-DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
	@cmake --build $(WINDOWS) -j$(JOBS)

# With the Windows programs built: a small wx and Xerces-C program cross-built against the
# libraries, its imports checked, run under Wine;
# then the shell services' tests (shell folders, shortcuts, the list of installed programs).
test-windows: windows
	@JOBS=$(JOBS) bash tests/windows/test_smoke.sh $(BUILD)/windows-smoke
	@JOBS=$(JOBS) bash tests/windows/test_shell.sh $(BUILD)/windows-shell

# The medium tests run the portable installer; the Windows programs' tests (label windows) run the
# Windows build under Wine.
test: build portable windows
	@FERRULE_PORTABLE_DIR=$(abspath $(PORTABLE)) FERRULE_WINDOWS_DIR=$(abspath $(WINDOWS)) bash scripts/run-tests.sh $(BUILD)

# The whole road from a made medium in clean Debian 12 and Debian 13 roots (mmdebstrap, cached
# outside the clone), each with GTK 3 and nothing else of ours; then the author's kit from scratch
# in a Debian 13 root with GTK 3 and xorriso.
DESKTOPS ?= bookworm trixie
KIT_SUITE ?= trixie
test-desktops: portable dist
	@FERRULE_KIT=$(abspath $(KIT)) KIT_SUITE=$(KIT_SUITE) bash tests/desktops/run.sh $(abspath $(PORTABLE)) $(DESKTOPS)

# The same sources give the same bytes: the committed sources built from clean in two folders,
# then two media, two ISO images and two kits compared (tests/dist/test_reproducible.sh).
test-dist: deps
	@bash tests/dist/test_reproducible.sh

# The unit and GUI tests built with AddressSanitizer and UndefinedBehaviorSanitizer. Xerces-C keeps
# a small allocation of its DTD scanner per document: the slow unwinder lets the suppression see the
# frames inside the library.
test-asan: deps
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug -DFERRULE_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-asan -j$(JOBS)
	@ASAN_OPTIONS=fast_unwind_on_malloc=0 \
		LSAN_OPTIONS=suppressions=$(abspath tests/fuzz/lsan.supp):print_suppressions=0 \
		CTEST_ARGS="-L unit|gui" bash scripts/run-tests.sh $(BUILD)-asan

# The configuration loader's fuzz target, for FUZZ_SECONDS (default 60).
FUZZ_SECONDS ?= 60
fuzz: deps
	@bash scripts/fuzz.sh $(FUZZ_SECONDS)

demo: build
	@bash scripts/demo.sh $(BUILD)

# A medium that installs on a stock Linux desktop: SRC plus the portable installer, ferrule-install,
# the uninstaller and autorun.sh, in OUT, checked with ferrule-check and sealed
# (.ferrule/SHA256SUMS); with ISO=FILE also an ISO 9660 image of it, with SIGN=KEYID also a gpg
# signature of the seal. When the Windows programs are built ($(BUILD)/windows, make windows), they
# go on the medium too, with autorun.inf; SIGN_CERT=FILE SIGN_KEY=FILE sign them (Authenticode, the
# passphrase in SIGN_PASS_FILE=FILE or FERRULE_SIGN_PASSPHRASE). The author's kit runs the same
# script, ferrule-make-medium, with its own programs.
SRC ?= examples/medium
OUT ?= $(BUILD)/medium
ISO ?=
SIGN ?=
SIGN_CERT ?=
SIGN_KEY ?=
SIGN_PASS_FILE ?=
WINDOWS_PROGRAMS := $(if $(wildcard $(BUILD)/windows/ferrule.exe),$(BUILD)/windows)
medium: portable
	@bash scripts/ferrule-make-medium --programs $(PORTABLE) $(SRC) $(OUT) $(if $(ISO),--iso $(ISO)) $(if $(SIGN),--sign $(SIGN)) \
		$(if $(WINDOWS_PROGRAMS),--windows-programs $(WINDOWS_PROGRAMS)) $(if $(SIGN_CERT),--sign-cert $(SIGN_CERT)) \
		$(if $(SIGN_KEY),--sign-key $(SIGN_KEY)) $(if $(SIGN_PASS_FILE),--sign-pass-file $(SIGN_PASS_FILE))

# The author's kit: $(BUILD)/ferrule-kit-VERSION-ARCH.tar.gz, the portable programs with
# ferrule-make-medium, the authors' guide, the README's sections for authors and the example medium;
# the Windows programs too (bin/windows/) when they are built ($(BUILD)/windows, make windows).
# VERSION is project()'s in CMakeLists.txt, the one place it is written.
VERSION := $(shell sed -n 's/^project(Ferrule VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
KIT := $(BUILD)/ferrule-kit-$(VERSION)-$(shell uname -m).tar.gz
dist: portable
	@bash scripts/make-dist.sh $(PORTABLE) $(BUILD) $(WINDOWS_PROGRAMS)

clean:
	rm -rf $(BUILD)
