# Two commands for everything: `make run` and `make test`. Both install the Debian
# packages that are missing (as root, or through sudo), configure and build with the
# CMake presets, then start the program or run the test suite.

# What the program needs to be built and run (X11 and Wayland), and what only the tests
# and benchmarks add: `make run` installs the first list, `make test` both.
RUN_PACKAGES  := cmake g++ make pkgconf qt6-base-dev libqcustomplot-dev libcli11-dev fonts-dejavu-core qt6-wayland libqt6svg6
# The GStreamer element's build, and the GStreamer programs and plugins its tests run,
# OpenCV's among them.
GST_PACKAGES  := libgstreamer1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
                 gstreamer1.0-plugins-bad python3-opencv iproute2 file
TEST_PACKAGES := $(RUN_PACKAGES) libbenchmark-dev xvfb xauth xdotool x11-apps x11-utils imagemagick \
                 locales libc-bin binutils weston dbus at-spi2-core python3-gi gir1.2-atspi-2.0 \
                 tmux bash-completion python3-pil python3-numpy pngcheck orca speech-dispatcher openbox \
                 $(GST_PACKAGES)
PACKAGES      := $(TEST_PACKAGES)
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
PROGRAM  := build/default/bin/vexlopi_example
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# Every install waits for another apt or dpkg (unattended upgrades, PackageKit) to finish.
APT_GET  := apt-get -q -o DPkg::Lock::Timeout=600
APT_WAIT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))/packaging/apt-wait.sh

.PHONY: run test deps build test-asan test-tsan test-pi package test-package test-pi-install pi-arches pi-deps release-check test-source-build test-reproducible bench bench-count bench-pi fuzz stress-gst clean

run:
	@$(MAKE) --no-print-directory deps PACKAGES="$(RUN_PACKAGES)"
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target vexlopi_example
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found. Run the program in a virtual X server with:"; \
	  command -v xvfb-run >/dev/null 2>&1 || echo "  $(SUDO) apt-get install xvfb xauth"; \
	  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $(PROGRAM)"; \
	  exit 1; \
	fi
	$(PROGRAM)

test: build
	ctest --preset default -j $(JOBS)

# The GStreamer element is built wherever make test installed what it needs, and must be.
build: deps
	cmake --preset default -DVEXLO_REQUIRE_GST=ON
	cmake --build --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan -DVEXLO_REQUIRE_GST=ON
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# Cross builds for the Raspberry Pi (arm64 and armhf) from Debian's multiarch packages,
# with the whole test suite run under qemu's user-mode emulation.
PI_ARCHES   := arm64 armhf
PI_PACKAGES := crossbuild-essential-arm64 crossbuild-essential-armhf qemu-user-static \
               $(foreach a,$(PI_ARCHES),qt6-base-dev:$(a) libqcustomplot-dev:$(a) libqt6opengl6-dev:$(a) pkgconf:$(a) qt6-wayland:$(a) libqt6svg6:$(a) libgstreamer1.0-dev:$(a))

# The Pi's architectures added to dpkg (their package lists fetched when one was added),
# then the cross toolchains and ARM packages installed.
pi-arches:
	@added=""; \
	for a in $(PI_ARCHES); do \
	  dpkg --print-foreign-architectures | grep -qx $$a && continue; \
	  $(APT_WAIT) "adding the architecture $$a" $(SUDO) dpkg --add-architecture $$a || exit 1; \
	  added=yes; \
	done; \
	[ -z "$$added" ] || $(APT_WAIT) "updating the package lists" $(SUDO) $(APT_GET) update

pi-deps: deps pi-arches
	@$(MAKE) --no-print-directory deps PACKAGES="$(PI_PACKAGES)"

test-pi: pi-deps
	for p in pi-arm64 pi-armhf; do \
	  cmake --preset $$p && cmake --build --preset $$p -j $(JOBS) && ctest --preset $$p -j $(JOBS) || exit 1; \
	done

# The Debian packages, built as Debian builds its own (debhelper, dpkg-buildflags) from
# the tree exported into build/deb/ without build/ (dpkg-buildpackage writes beside the
# tree it builds): the source package and this machine's binaries, and the Raspberry
# Pi's, cross-built. make test has run the suite: the package builds are nocheck and
# build no tests. The .deb, -dbgsym .deb, .buildinfo and .changes files land in
# build/deb/; lintian, hardening-check and AppStream check them, after a fixture package
# has shown that those checks fail where they should. Nothing is installed but the
# packaging tools, the build dependencies and the cross toolchains.
DEB_DIR        := build/deb
PACKAGE_TOOLS  := build-essential dpkg-dev debhelper devscripts lintian appstream file
BUILD_DEP      := $(APT_WAIT) "installing the build dependencies" $(SUDO) env DEBIAN_FRONTEND=noninteractive \
                  $(APT_GET) build-dep -y --no-install-recommends
package: pi-arches
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGE_TOOLS) $(foreach a,$(PI_ARCHES),crossbuild-essential-$(a))"
	packaging/release-check.sh
	packaging/test-check-packages.sh
	$(BUILD_DEP) -P nocheck ./
	rm -rf $(DEB_DIR) && mkdir -p $(DEB_DIR)/vexlopi-example
	tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C $(DEB_DIR)/vexlopi-example
	cd $(DEB_DIR)/vexlopi-example && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -us -uc -Pnocheck
	for a in $(PI_ARCHES); do \
	  $(BUILD_DEP) -a $$a -P nocheck,cross ./ && \
	  (cd $(DEB_DIR)/vexlopi-example && DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -a $$a -B -us -uc -Pnocheck,cross) || exit 1; \
	done
	packaging/check-packages.sh $(DEB_DIR)/*.changes

# This machine's binary packages built twice by reprotest from the exported tree, the
# second time with the build path, time (faketime), locale, time zone, umask, home,
# kernel name, CPU count, ASLR and environment varied: the .deb files must be the same
# byte for byte. Not varied: file order (needs FUSE), user and group (needs a second
# account), host and domain names (needs namespaces). About 4 minutes.
REPRO_DIR := build/reprotest
test-reproducible:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGE_TOOLS) reprotest faketime"
	$(BUILD_DEP) -P nocheck ./
	rm -rf $(REPRO_DIR) && mkdir -p $(REPRO_DIR)/vexlopi-example
	tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C $(REPRO_DIR)/vexlopi-example
	@cd $(REPRO_DIR)/vexlopi-example && \
	if reprotest --no-diffoscope --vary=-fileordering,-user_group,-domain_host --store-dir=../out \
	     'DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -b -us -uc -Pnocheck' '../*.deb' -- null > ../log 2>&1; then \
	  echo "reproducible: the packages of both builds are identical ($$(cd ../out/control && echo *.deb))"; \
	else \
	  grep -E '^(Binary files|Only in)|differ' ../log || tail -n 30 ../log; \
	  echo "not reproducible: both builds are in $(REPRO_DIR)/out/, the log in $(REPRO_DIR)/log"; exit 1; \
	fi

# The source package make package built, built again as Debian's build daemons build it,
# tests on: in a clean Debian 12 root, as a plain user with HOME=/nonexistent and no
# network (packaging/test-source-build.sh). Nothing is installed on this machine but
# mmdebstrap.
test-source-build:
	@ls $(DEB_DIR)/vexlopi-example_*.dsc > /dev/null 2>&1 || \
	  { echo "no source package in $(DEB_DIR): make package first"; exit 1; }
	@$(MAKE) --no-print-directory deps PACKAGES="mmdebstrap dpkg-dev"
	packaging/test-source-build.sh $$(ls $(DEB_DIR)/vexlopi-example_*.dsc)

# A new version for every change to a shipped file (packaging/shipped-files), from the
# history of debian/changelog.
release-check:
	packaging/release-check.sh

# The packages make package built, tested without touching this machine's system, each
# test in a clean Debian 12 root made from this machine's apt sources: this machine's
# package installed with apt, started through its launcher with and without a maker's
# library, upgraded over the old package of the simulated library, and purged; then
# Debian's own tests: piuparts (install, remove, purge: nothing left) and the
# autopkgtests (the window driven to a live profile, the tool, the examples built).
test-package:
	@ls $(DEB_DIR)/vexlopi-example_*_$$(dpkg --print-architecture).changes > /dev/null 2>&1 || \
	  { echo "no package of this machine's architecture in $(DEB_DIR): make package first"; exit 1; }
	@$(MAKE) --no-print-directory deps PACKAGES="piuparts autopkgtest mmdebstrap dpkg-dev"
	packaging/test-package.sh $(DEB_DIR)/vexlopi-example_*_$$(dpkg --print-architecture).deb
	packaging/test-debian.sh $(DEB_DIR)/vexlopi-example_*_$$(dpkg --print-architecture).changes

# The Raspberry Pi packages (from test-pi and package) installed with apt into clean
# Debian 12 root file systems of their own architecture, started there under xvfb-run
# through the qemu user-mode handlers, driven to a live profile, and purged. Nothing of the
# program is installed on this machine; the roots are cached in build/pi-roots/.
PI_INSTALL_TOOLS := mmdebstrap arch-test qemu-user-static binfmt-support
test-pi-install: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(PI_INSTALL_TOOLS)"
	@for a in $(PI_ARCHES); do \
	  ls $(DEB_DIR)/vexlopi-example_*_$$a.deb > /dev/null 2>&1 || \
	    { echo "no $$a package: build it with make package"; exit 1; }; \
	done
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target e2e_profile_check
	packaging/test-pi-install.sh $(foreach a,$(PI_ARCHES),$(DEB_DIR)/vexlopi-example_*_$(a).deb)

# The integer conversion, the hex pair parser, the tool's argument conversions, and the
# shown library texts and quoted typed texts under libFuzzer, for FUZZ_SECONDS.
FUZZ_SECONDS ?= 20
fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES="clang libclang-rt-14-dev"
	mkdir -p build/fuzz
	clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
	  -Isrc -Itool tests/fuzz/fuzz_intconv.cpp src/camera/intconv.cpp src/camera/showntext.cpp tool/toolargs.cpp \
	  $$(pkg-config --cflags --libs Qt6Core) -o build/fuzz/fuzz_intconv
	build/fuzz/fuzz_intconv -max_total_time=$(FUZZ_SECONDS) -max_len=512 -print_final_stats=1 -artifact_prefix=build/fuzz/

# Ctrl-C and EOS sent to a vexlopisrc pipeline at every moment of its start, STRESS_ROUNDS
# times (about a minute for 1000): none may hang or leave the camera open.
STRESS_ROUNDS ?= 1000
stress-gst: build
	tests/gst_stress.sh build/default/gst/gstreamer-1.0 build/default/bin build/gst-stress $(STRESS_ROUNDS)

# Every benchmark offscreen, then those of the window under a virtual X server, the
# window dragged through openbox by xdotool while it streams, and the start-up under a
# headless weston too; about 30 minutes in all. The instruction counts are make
# bench-count's, the emulated Pi's make bench-pi's.
BENCH_PACKAGES := openbox xdotool x11-utils
bench: build
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"
	@start=$$(date +%s); \
	for b in build/default/bin/bench_*; do echo "== $$b (offscreen)"; $$b 2>/dev/null || exit 1; done; \
	if command -v xvfb-run >/dev/null 2>&1; then \
	  for b in bench_hold bench_display bench_startup; do \
	    echo "== build/default/bin/$$b (xcb, under xvfb-run)"; \
	    QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x800x24' build/default/bin/$$b 2>/dev/null || exit 1; \
	  done; \
	  echo "== build/default/bin/bench_reader drag (xcb, under xvfb-run and openbox)"; \
	  QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x800x24' bench/under_openbox.sh \
	    build/default/bin/bench_reader drag 2>/dev/null || exit 1; \
	fi; \
	echo "== build/default/bin/bench_startup (wayland, under a headless weston)"; \
	tests/wayland_window.sh build/default/bin/bench_startup build/bench-wayland 2>/dev/null; \
	rc=$$?; [ $$rc = 0 ] || [ $$rc = 77 ] || exit 1; \
	echo "make bench took $$(( $$(date +%s) - start )) s"

# Instructions counted by callgrind at fixed conditions: per display update and per
# window resize on the main thread and per reader pass (offscreen, the 750 x 450
# window, 9 pt, 2048 points at 20,000 lines/s), and the whole start to the chart's first
# paint under Xvfb and a headless weston. Instruction counts of x86 code only:
# valgrind's counts on other machines differ. About 3 minutes.
bench-count: deps
	@case "$$(uname -m)" in x86_64|i?86) ;; *) echo "make bench-count counts x86 instructions: run it on an x86 machine"; exit 1;; esac
	@$(MAKE) --no-print-directory deps PACKAGES="valgrind $(BENCH_PACKAGES)"
	cmake --preset default
	cmake --build --preset default -j $(JOBS) --target count_updates startup_program startup_samewidgets startup_bare
	bench/count.sh build/default

# The armhf build under qemu's user-mode emulation, as make test-pi runs the suite,
# streaming the 2048-pixel simulated camera through the window under a virtual X server
# (which runs natively) against the plain reader emulated the same way: at rest, while
# the window is resized every 50 ms, and while openbox resizes it for each pointer event
# of an xdotool drag; the GStreamer element into fakesink against the plain reader; then
# the emulation's speed on standard benchmarks, which
# docs/performance.md sets against the boards. Information, not goals. About 22 minutes
# once the ARM packages are installed.
bench-pi: pi-deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"
	cmake --preset pi-armhf
	cmake --build --preset pi-armhf -j $(JOBS) --target bench_reader bench_gst
	QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x800x24' qemu-arm-static build/pi-armhf/bin/bench_reader pi 2>/dev/null
	qemu-arm-static build/pi-armhf/bin/bench_gst 2>/dev/null
	QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 1280x800x24' bench/under_openbox.sh \
	  qemu-arm-static build/pi-armhf/bin/bench_reader drag 2>/dev/null
	bench/calibrate-emulation.sh

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -qE '^install ok (installed|triggers-pending|triggers-awaited)$$' || \
	    missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing packages:$$missing"; \
	  if [ "$$(id -u)" = 0 ] || command -v sudo >/dev/null 2>&1; then \
	    $(APT_WAIT) "updating the package lists" $(SUDO) $(APT_GET) update && \
	    $(APT_WAIT) "installing$$missing" $(SUDO) env DEBIAN_FRONTEND=noninteractive \
	      $(APT_GET) install -y --no-install-recommends $$missing; \
	  else \
	    echo "Neither root nor sudo: install them yourself with"; \
	    echo "  apt-get install$$missing"; \
	    exit 1; \
	  fi; \
	fi

clean:
	rm -rf build
