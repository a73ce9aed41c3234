# The commands of the project.  Each target installs what is missing first.
#   make demo      build the libraries and the tool only, then list simulated boards, read a scan, stream
#   make test      build and run every test suite
#   make sanitize  the library suites under ASan+UBSan, the threaded ones under TSan
#   make thread-safety  compile the library, the platform and the simulated boards with
#                  clang's -Wthread-safety, its findings errors (build-tsa; nothing is run)
#   make bench     the benchmarks and a soak of SOAK_SECONDS (results in docs/performance.md)
#   make fuzz      each fuzz target for a bounded time
#   make python    the Python package's wheel in dist/ (offline, Debian's pip and setuptools)
#   make docs      the C API reference (Doxygen) in $(BUILD)/docs/html; fails on anything undocumented
#   make windows       MIRBAX.dll, 32-bit (build-win32) and its 64-bit twin (build-win64)
#   make test-windows  the static check of the 32-bit DLL, the suites of the 64-bit build under wine64
JOBS ?= 2
BUILD ?= build
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
SOAK_SECONDS ?= 600
# The interpreter with Debian's packages (a python3 first on PATH may lack them).
PYTHON ?= /usr/bin/python3

.PHONY: all deps build demo test sanitize asan tsan thread-safety bench fuzz python docs install clean windows-deps windows test-windows

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j$(JOBS)

# Builds only what it runs (not the tests), quietly: scripts/demo.sh.
demo: deps
	@CMAKE_FLAGS="$(CMAKE_FLAGS)" ./scripts/demo.sh $(BUILD) $(JOBS)

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

asan: deps
	cmake -S . -B build-asan -G Ninja -DMIRBAX_SANITIZE="address;undefined" -DMIRBAX_BUILD_SETUP=OFF
	cmake --build build-asan -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan -L library --output-on-failure -j$(JOBS)

tsan: deps
	cmake -S . -B build-tsan -G Ninja -DMIRBAX_SANITIZE=thread -DMIRBAX_BUILD_SETUP=OFF
	cmake --build build-tsan -j$(JOBS) --target mirbax_thread_suites
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan -L threads --output-on-failure -j$(JOBS)

sanitize: asan tsan

# Compile only: the object libraries that hold every annotated lock.
thread-safety: deps
	CC=clang CXX=clang++ cmake -S . -B build-tsa -G Ninja -DMIRBAX_THREAD_SAFETY=ON \
	  -DMIRBAX_BUILD_TESTS=OFF -DMIRBAX_BUILD_SETUP=OFF
	cmake --build build-tsa -j$(JOBS) --target mirbax_library mirbax_shared mirbax_platform_common \
	  mirbax_platform_sim mirbax_platform_libusb mirbax_sim_models

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRBAX_BUILD_BENCH=ON \
	  -DMIRBAX_BUILD_TESTS=OFF -DMIRBAX_BUILD_SETUP=OFF
	cmake --build build-bench -j$(JOBS)
	MIRBAX_SOAK_SECONDS=$(SOAK_SECONDS) ./scripts/run-benchmarks.sh build-bench

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DMIRBAX_BUILD_FUZZ=ON \
	  -DMIRBAX_BUILD_TESTS=OFF -DMIRBAX_BUILD_SETUP=OFF
	cmake --build build-fuzz -j$(JOBS)
	./scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)

windows-deps:
	@./scripts/install-deps.sh windows

windows: windows-deps
	cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build build-win32 -j$(JOBS)
	cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build build-win64 -j$(JOBS)

test-windows: windows
	ctest --test-dir build-win32 --output-on-failure
	ctest --test-dir build-win64 --output-on-failure -j$(JOBS)

python: deps
	./scripts/build-python-wheel.sh . dist $(PYTHON)

# Configured again so that a doxygen installed since the last configure is found.
docs: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target docs

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-bench build-fuzz build-win32 build-win64 dist
