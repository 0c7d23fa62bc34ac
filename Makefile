# Two commands on a fresh Debian machine:
#   make run    install what is missing, build, start the server on the embedded SQLite default
#   make test   install what is missing, build with sanitizers, run every test
NPROC      := $(shell nproc)
BUILD_TEST := build/test
BUILD_REL  := build/release
HOME_DIR   ?= $(CURDIR)/var

.PHONY: all deps release run test test-build clean

all: release

deps:
	@./scripts/install-deps

release: deps
	@cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLORIX_TESTS=OFF -DTALLORIX_BENCH=OFF >/dev/null
	@cmake --build $(BUILD_REL) --target tallorix

run: release
	@mkdir -p $(HOME_DIR)
	$(BUILD_REL)/app/tallorix --home $(HOME_DIR) --create-default

test-build: deps
	@cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLORIX_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_TEST)

test: test-build
	@cd $(BUILD_TEST) && ctest -j$(NPROC) --output-on-failure --timeout 600

clean:
	rm -rf build
