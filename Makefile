# The two set-up commands of the README:
#   make run    installs what is missing, builds and starts the application
#   make test   installs what is missing, builds and runs the whole test suite
# `make test-asan` runs the suite once more under AddressSanitizer and UBSan (CI does both).
# `make package` writes the Debian package build/lexiro_<version>_<arch>.deb.
# `make test-slow` runs the long checks kept out of `make test` (the 200-page archive recipe).

.PHONY: all deps build run test test-slow package build-asan test-asan clean

all: build

deps:
	@bash tools/deps.sh

build: deps
	cmake --preset dev
	cmake --build --preset dev

run: build
	./build/bin/lexiro

test: build
	ctest --preset dev

test-slow: build
	ctest --preset slow

package: build
	cd build && cpack -G DEB

build-asan: deps
	cmake --preset asan
	cmake --build --preset asan

test-asan: build-asan
	ctest --preset asan

clean:
	rm -rf build build-asan build-release
