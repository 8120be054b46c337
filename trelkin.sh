#!/usr/bin/env bash
# The quick start:
#   ./trelkin.sh run    install what is missing, build, start the clock
#   ./trelkin.sh test   install what is missing, build, run every test (or the steps or ctest
#                       patterns given: ./trelkin.sh test plain, ./trelkin.sh test end_to_end)
#   ./trelkin.sh packages  install what the test command needs, and do nothing else
#   ./trelkin.sh bench  install what is missing, build, run the benchmarks against other clocks
#   ./trelkin.sh windows  install what is missing, cross-build the Windows program (x64 and x86), its
#                         installers and zips
#   ./trelkin.sh arm64  install what is missing, cross-build the Linux program and its .deb for arm64
set -euo pipefail
cd "$(dirname "$0")"

# What differs between the releases: the compositor library the Wayland test's module builds
# against, the fuzzing compiler with its run-time, and the tests' sound server (the one the
# release's desktops run). A release newer than these is taken to be like the newest.
case "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" in
bookworm)
    WESTON_DEV=libweston-10-dev CLANG_VERSION=14
    SOUND_SERVER_PACKAGES=(pulseaudio) ;;
*)
    WESTON_DEV=libweston-14-dev CLANG_VERSION=19
    SOUND_SERVER_PACKAGES=(pipewire pipewire-pulse wireplumber pipewire-alsa) ;;
esac
FUZZ_CXX=clang++-$CLANG_VERSION

BUILD_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev libsndfile1-dev libasound2-dev libpulse-dev libgtest-dev
                "$WESTON_DEV")
RUN_PACKAGES=(libasound2-plugins sound-theme-freedesktop fonts-dejavu-core fonts-dejavu-extra qt6-wayland)
# Without a display, `run` shows the clock on a virtual one and saves a picture of it.
HEADLESS_PACKAGES=(xvfb xdotool openbox x11-utils imagemagick at-spi2-core dbus-daemon python3 python3-pyatspi)
TEST_PACKAGES=("${HEADLESS_PACKAGES[@]}" xauth x11-xserver-utils "${SOUND_SERVER_PACKAGES[@]}" pulseaudio-utils faketime sox
               weston desktop-file-utils appstream librsvg2-bin dpkg-dev file lintian
               valgrind "clang-$CLANG_VERSION" "libclang-rt-$CLANG_VERSION-dev")
BENCH_PACKAGES=(libx11-dev libxdamage-dev libpulse-dev stress-ng valgrind linux-perf hyperfine)
# The Windows program: the cross-compiler, wine to run its tests, NSIS (and Python, which gives its
# uninstaller its own description) for its installer.
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64 mingw-w64-tools binutils-mingw-w64-x86-64
                  g++-mingw-w64-i686-posix binutils-mingw-w64-i686
                  wine wine64 fonts-wine nsis python3 googletest zip locales)
# The Linux program for arm64, cross-built with Debian's multiarch (the arm64 libraries beside the
# machine's own) and tested under qemu-user.
ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user-static qt6-base-dev:arm64 libasound2-dev:arm64
                libsndfile1-dev:arm64 libpulse-dev:arm64 libgtest-dev:arm64 libasound2-plugins:arm64 libfaketime:arm64)
# The 32-bit Windows program's tests run under Debian's 32-bit wine, in a Debian 13 root of their
# own: installed beside the 64-bit wine on one system, wine32 takes over `wine` and the 64-bit
# programs no longer run. Debian 13's qemu-user runs it where the machine runs no 32-bit x86 code.
# Its sound server is Debian 13's own, PipeWire: wine 10 on PulseAudio 17 ends every sound some
# 50 ms early, for 64-bit programs too. The 32-bit wine reads the time through the i386 libfaketime.
WINE32_ROOT_PACKAGES=(wine wine32:i386 qemu-user mount fonts-wine xvfb xauth openbox xdotool x11-utils imagemagick
                      pipewire pipewire-pulse wireplumber pipewire-alsa pulseaudio-utils sox python3 locales
                      faketime libfaketime:i386 cmake procps file zip)
# The other clocks the benchmarks compare with; each is skipped where it does not install.
COMPARED_PACKAGES=(gnome-clocks alarm-clock-applet kalarm x11-apps)

# The soak where a checker or wine makes the full week too slow: one day of a few alarms.
SHORT_SOAK_DAYS=1
SHORT_SOAK_FILTER='*every_1_from_13_00_00:*at_07_30:*every_7_then_at_07_30:*at_23_59_then_every_13'

# ctest's slots: two a core this process may use, so that two tests that wait on the clock share a
# core; a test that keeps a processor busy takes two (tests/CMakeLists.txt).
test_slots() {
    echo $((2 * $(nproc)))
}

# What only keeps processors busy (the builds, the checkers, fuzzing) runs at a lower priority, so
# that a test that plays sound or times a tick in real time gets a processor when it needs one, also
# beside another run of the suite.
low() {
    nice -n 10 "$@"
}

# Runs `function argument` for each argument given, as many at a time as this process may use
# cores; fails if any did.
each_side_by_side() {
    local function=$1 argument running=0 failed=0
    shift
    for argument in "$@"; do
        if ((running >= $(nproc))); then
            wait -n || failed=1
            running=$((running - 1))
        fi
        "$function" "$argument" &
        running=$((running + 1))
    done
    while ((running)); do
        wait -n || failed=1
        running=$((running - 1))
    done
    return "$failed"
}

install_missing() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    low cmake --build build
}

# Cross-builds for one architecture, x64 into build-windows/ or x86 into build-windows-x86/, the
# given targets (all when none: the program and its tests), then trelkin.exe's installer and a zip
# with the .exe and its licence. Each architecture has its own installer, of its own word size.
windows_arch_build() {
    local arch=$1 version tree toolchain target package
    shift
    install_missing "${WINDOWS_PACKAGES[@]}"
    version=$(sed -n 's/^project(trelkin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    case $arch in
    x64) tree=build-windows toolchain=cmake/mingw-w64.cmake target=amd64-unicode package=trelkin-$version ;;
    x86) tree=build-windows-x86 toolchain=cmake/mingw-w64-i686.cmake target=x86-unicode package=trelkin-$version-x86 ;;
    esac
    cmake -S . -B "$tree" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DTRELKIN_SOAK_ENVIRONMENT="TRELKIN_SOAK_DAYS=$SHORT_SOAK_DAYS;GTEST_FILTER=$SHORT_SOAK_FILTER" >/dev/null
    low cmake --build "$tree" ${1:+--target "$@"}
    # makensis reads its arguments in the locale's character set: under C the folder's name fails.
    low env LC_ALL=C.UTF-8 makensis -V2 -DVERSION="$version" -DEXE="$PWD/$tree/trelkin.exe" -DTARGET="$target" \
        -DOUTFILE="$PWD/$tree/$package-setup.exe" packaging/windows/trelkin.nsi
    rm -f "$tree/$package.zip"
    zip -q -j "$tree/$package.zip" "$tree/trelkin.exe" LICENSE
    echo "windows $arch: $tree/trelkin.exe, $tree/$package-setup.exe, $tree/$package.zip"
}

# The 64-bit program, which the Windows test step and the benchmarks take.
windows_build() {
    windows_arch_build x64 "$@"
}

# Cross-builds the Linux program and its Debian package for arm64 into build-arm64/. The first time
# it adds arm64 to dpkg's architectures, so that apt installs the arm64 libraries beside amd64's.
arm64_packages() {
    if [ "$(dpkg --print-architecture)" != arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" dpkg --add-architecture arm64
    fi
    install_missing "${BUILD_PACKAGES[@]}" "${ARM64_PACKAGES[@]}"
}

arm64_build() {
    arm64_packages
    cmake -S . -B build-arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    low cmake --build build-arm64 ${1:+--target "$@"}
    # libarchive writes the package's files by their names in the locale's character set: under C
    # a folder named in Cyrillic fails.
    (cd build-arm64 && LC_ALL=C.UTF-8 cpack -G DEB >/dev/null)
    echo "arm64: build-arm64/trelkin, build-arm64/$(cd build-arm64 && ls trelkin_*_arm64.deb)"
}

# The arm64 build's tests under qemu-user (CMake's emulator): the text and window tests, the sound
# output heard, the user scenarios on the real program (through the screen reader's interface, the
# sound recorded), its Debian package checked and its program started as on amd64, and the soak, as
# under wine, one day of a few alarms (the whole week takes the emulator some 9 minutes).
arm64_tests() {
    local started=$SECONDS
    arm64_build
    (cd build-arm64 && ctest --output-on-failure --timeout 900 -j "$(test_slots)" -R '^(text|window|sound|end_to_end_.*|install)$' &&
        TRELKIN_SOAK_DAYS=$SHORT_SOAK_DAYS GTEST_FILTER=$SHORT_SOAK_FILTER \
            ctest --output-on-failure --timeout 900 -j "$(test_slots)" -R '^soak')
    echo "arm64 tests: $((SECONDS - started)) s, the cross-build included"
}

# The Debian 13 root with the 32-bit wine, made once with mmdebstrap (TRELKIN_WINE32_ROOT, by
# default /var/cache/trelkin-wine32/debian13).
WINE32_ROOT=${TRELKIN_WINE32_ROOT:-/var/cache/trelkin-wine32/debian13}
wine32_root() {
    local made="$WINE32_ROOT/.trelkin-made" packages
    packages=$(IFS=,; echo "${WINE32_ROOT_PACKAGES[*]}")
    # Made again when its package list has changed since.
    [ -e "$made" ] && [ "$(sed -n 2p "$made")" = "$packages" ] && return 0
    install_missing mmdebstrap bubblewrap
    local sudo=() sources=() uri suite
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # Each archive the machine takes its own release from, with trixie's suite of it.
    while read -r uri suite; do
        sources+=("deb $uri ${suite/bookworm/trixie} main")
    done < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null |
             grep -E ' (bookworm|trixie)' | sort -u)
    "${sudo[@]}" rm -rf "$WINE32_ROOT.new"
    "${sudo[@]}" mkdir -p "$(dirname "$WINE32_ROOT")"
    "${sudo[@]}" mmdebstrap --variant=apt --architectures=amd64,i386 --include="$packages" trixie \
        "$WINE32_ROOT.new" "${sources[@]}"
    "${sudo[@]}" rm -rf "$WINE32_ROOT"
    "${sudo[@]}" mv "$WINE32_ROOT.new" "$WINE32_ROOT"
    printf '%s\n%s\n' "$(date)" "$packages" | "${sudo[@]}" tee "$made" >/dev/null
}

# The 32-bit Windows build's tests, as the 64-bit one's, under the 32-bit wine of that root, which
# sees this checkout and /tmp where they are, read-only but for a home of their own in the build
# tree; the soak runs the same day of a few alarms.
windows32_tests() {
    local started=$SECONDS template=build-windows-x86/wineprefix-template
    windows_arch_build x86
    wine32_root
    mkdir -p build-windows-x86/home
    # The prefix made once and copied for each session, as for the 64-bit tests.
    in_wine32_root python3 tests/windows_exe/wine_session.py --prefix "$template" -- true
    in_wine32_root env TRELKIN_WINE_TEMPLATE="$PWD/$template" python3 tests/windows_exe/wine_session.py --prefix build-windows-x86/wineprefix -- \
        ctest --test-dir build-windows-x86 --output-on-failure --timeout 900 -j "$(test_slots)"
    echo "windows32 tests: $((SECONDS - started)) s, the cross-build included"
}

# Runs a command in the wine32 root: its folders read-only on an empty / in which the checkout's
# path can be made, the 32-bit wine's programs run directly or through qemu-i386 (x86_run.sh).
in_wine32_root() {
    bwrap --tmpfs / --ro-bind "$WINE32_ROOT/usr" /usr --ro-bind "$WINE32_ROOT/etc" /etc --ro-bind "$WINE32_ROOT/var" /var \
          --symlink usr/bin /bin --symlink usr/sbin /sbin --symlink usr/lib /lib --symlink usr/lib64 /lib64 \
          --dev /dev --proc /proc --ro-bind /sys /sys --tmpfs /run --bind /tmp /tmp \
          --bind "$PWD" "$PWD" --chdir "$PWD" --unshare-user --unshare-pid --die-with-parent \
          --setenv PATH /usr/local/bin:/usr/bin:/bin --setenv HOME "$PWD/build-windows-x86/home" \
          --setenv TRELKIN_WINE_ARCH win32 -- tests/windows_exe/x86_run.sh "$@"
}

# The Windows build's tests under wine, side by side, each in a session of its own (a fresh prefix
# in build-windows/, its own X display and PulseAudio null sink): the cross-built GoogleTest
# programs, the real trelkin.exe driven through its window, the installer. The prefix is made once,
# closed, and copied for each session. The soak runs the short one (SHORT_SOAK_*) there.
WINDOWS_TEMPLATE=build-windows/wineprefix-template
windows_prepare() {
    windows_build
    /usr/bin/python3 tests/windows_exe/wine_session.py --prefix "$WINDOWS_TEMPLATE" -- true
}

windows_tests() {
    local started=$SECONDS
    # The template made once a run: ahead, or now.
    [ -e build-ahead/windows.ok ] || windows_prepare
    TRELKIN_WINE_TEMPLATE="$PWD/$WINDOWS_TEMPLATE" /usr/bin/python3 tests/windows_exe/wine_session.py -- \
        ctest --test-dir build-windows --output-on-failure --timeout 600 -j "$(test_slots)"
    echo "windows tests: $((SECONDS - started)) s, the cross-build included"
}

# The Windows build's section of the benchmarks: its tick under wine with both cores loaded, the
# tone's start and the sizes (bench/windows/run.py). It takes the Linux part's --tick-seconds and
# runs unless --only leaves out "windows".
windows_bench() {
    local seconds=600 only="windows" previous="" argument
    for argument in "$@"; do
        [ "$previous" = --tick-seconds ] && seconds=$argument
        [ "$previous" = --only ] && only=$argument
        previous=$argument
    done
    [[ ",$only," == *,windows,* ]] || return 0
    windows_build
    /usr/bin/python3 bench/windows/run.py --tick-seconds "$seconds"
}

# The unit, window and soak tests again, built with the address and undefined-behaviour checkers:
# a signed overflow or a stray read fails them.
sanitize_build() {
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
    low cmake --build build-sanitize --target text_tests window_tests soak_tests
}

sanitized_tests() {
    sanitize_build
    (cd build-sanitize && low ctest --output-on-failure --timeout 900 -j "$(test_slots)" -R '^(text|window|soak_[0-9]+)$')
}

# The unit and window tests under memcheck, side by side: no errors, no definite leaks. The soak
# runs the short one there; the full week would take the checker most of an hour.
memory_check() {
    local memcheck=(low valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
                    --suppressions=tests/valgrind.supp --num-callers=30)
    case $1 in
    text) "${memcheck[@]}" build/tests/text_tests --gtest_brief=1 ;;
    window) QT_QPA_PLATFORM=offscreen "${memcheck[@]}" build/tests/window_tests --gtest_brief=1 ;;
    soak) TRELKIN_SOAK_DAYS=$SHORT_SOAK_DAYS QT_QPA_PLATFORM=offscreen "${memcheck[@]}" build/tests/soak_tests \
              --gtest_brief=1 --gtest_filter="$SHORT_SOAK_FILTER" ;;
    esac
}

memory_checks() {
    each_side_by_side memory_check window soak text
}

# A short run of a fuzz target over its seeds; what it finds new stays in build-fuzz/corpus-*.
fuzz_target() {
    local target=$1
    mkdir -p "build-fuzz/corpus-$target"
    if ! low "build-fuzz/fuzz_$target" -max_total_time="${TRELKIN_FUZZ_SECONDS:-60}" -timeout=10 -print_final_stats=1 \
            "build-fuzz/corpus-$target" "tests/fuzz/seeds/$target" >"build-fuzz/fuzz_$target.log" 2>&1; then
        tail -n 40 "build-fuzz/fuzz_$target.log"
        return 1
    fi
    echo "fuzz_$target: $(grep -o 'number_of_executed_units: [0-9]*' "build-fuzz/fuzz_$target.log" | grep -o '[0-9]*$') inputs, no finding"
}

# Each fuzz target briefly, one a core at a time.
fuzz_build() {
    cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$FUZZ_CXX" >/dev/null
    low cmake --build build-fuzz
}

fuzz_briefly() {
    fuzz_build
    each_side_by_side fuzz_target integer pieces wave wave_reader
}

# The test command's steps, in the order it runs them: those whose tests mostly wait on the clock
# first, so that later steps' builds are made in their idle time (build_ahead).
TEST_STEPS=(plain windows memcheck sanitize fuzz arm64 windows32)

# The steps whose builds can be made ahead, each in a tree of its own (plain and memcheck share
# build/, which the first of them builds), and what each builds and prepares before its tests. The
# other architectures' steps build for themselves, after the Windows tests.
AHEAD_STEPS=(windows sanitize fuzz)
prepare() {
    case $1 in
    windows) windows_prepare ;;
    sanitize) sanitize_build ;;
    fuzz) fuzz_build ;;
    esac
}

# The builds of the steps given, made ahead one after another in the background at the idle
# priority, which takes a processor only when no test wants one: they are made while the earlier
# steps' tests wait on the clock. A step waits for its own (wait_ahead) before it builds, as two
# builds of one tree at once would spoil it; where one failed, the step's own build says why. The
# Windows step waits for them all: nothing builds beside its wine sessions, whose sound and start
# want the machine as quiet as the tests' own load leaves it. Each one's output is in
# build-ahead/STEP.log, and STEP.ok says it succeeded.
build_ahead() {
    local step
    rm -rf build-ahead
    mkdir build-ahead
    ahead_steps=" "
    for step in "$@"; do
        [[ " ${AHEAD_STEPS[*]} " != *" $step "* ]] || ahead_steps+="$step "
    done
    [ "$ahead_steps" != " " ] || return 0
    (
        chrt --idle --pid 0 "$BASHPID" 2>/dev/null || renice -n 19 -p "$BASHPID" >/dev/null
        set +e
        for step in $ahead_steps; do
            (set -e; prepare "$step") >"build-ahead/$step.log" 2>&1
            [ $? -ne 0 ] || touch "build-ahead/$step.ok"
            touch "build-ahead/$step.done"
        done
    ) &
    ahead=$!
}

wait_ahead() {
    [ -n "${ahead:-}" ] || return 0
    if [ "$1" = windows ]; then
        while kill -0 "$ahead" 2>/dev/null; do sleep 1; done
    elif [[ "$ahead_steps" == *" $1 "* ]]; then
        while [ ! -e "build-ahead/$1.done" ] && kill -0 "$ahead" 2>/dev/null; do sleep 1; done
    fi
}

# A process and every process it started.
kill_tree() {
    local child
    for child in $(pgrep -P "$1"); do
        kill_tree "$child"
    done
    kill "$1" 2>/dev/null || true
}

# The tests in build/; the optional argument is a pattern of their names, for ctest -R.
plain_tests() {
    build
    (cd build && ctest --output-on-failure --timeout 600 -j "$(test_slots)" ${1:+-R "$1"})
}

# The tests keep to a session of their own, whoever runs them from wherever: the user's display,
# sound server and session bus stay untouched, the user's toolkit settings and fonts do not count.
own_session() {
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS \
          PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PULSE_RUNTIME_PATH PULSE_STATE_PATH \
          QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS \
          QT_AUTO_SCREEN_SCALE_FACTOR QT_ENABLE_HIGHDPI_SCALING QT_FONT_DPI QT_ACCESSIBILITY WINEPREFIX
    export FONTCONFIG_FILE="$PWD/tests/fonts/fonts.conf"
    # A runtime directory of their own: nothing there finds the user's sound server or bus.
    runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/trelkin-runtime-XXXXXX")
    trap 'end_session' EXIT
    export XDG_RUNTIME_DIR="$runtime_dir"
}

end_session() {
    [ -z "${ahead:-}" ] || kill_tree "$ahead"
    rm -rf "$runtime_dir"
}

# Runs each step given even when one before failed, then says which passed and which failed;
# fails if any did.
run_steps() {
    local pattern=$1 step status started summary=() failed=0
    shift
    build_ahead "${@:2}"
    for step in "$@"; do
        echo "=== $step"
        started=$SECONDS
        wait_ahead "$step"
        set +e
        case $step in
        plain) (set -e; plain_tests "$pattern") ;;
        memcheck) (set -e; build; memory_checks) ;;
        sanitize) (set -e; sanitized_tests) ;;
        fuzz) (set -e; fuzz_briefly) ;;
        windows) (set -e; windows_tests) ;;
        arm64) (set -e; arm64_tests) ;;
        windows32) (set -e; windows32_tests) ;;
        esac
        status=$?
        set -e
        if [ "$status" -eq 0 ]; then
            summary+=("$(printf '%-9s passed  %5d s' "$step" $((SECONDS - started)))")
        else
            summary+=("$(printf '%-9s FAILED  %5d s (exit code %d)' "$step" $((SECONDS - started)) "$status")")
            failed=1
        fi
    done
    echo "=== summary"
    printf '%s\n' "${summary[@]}"
    return "$failed"
}

case "${1:-}" in
run)
    install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
    build
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        install_missing "${HEADLESS_PACKAGES[@]}"
        exec /usr/bin/python3 tools/screenshot.py ./build/trelkin build/screenshot.png
    fi
    exec ./build/trelkin
    ;;
test)
    # Each argument is a step's name or, else, a pattern of the plain tests' names; none is every step.
    shift
    steps=() patterns=()
    for argument in "$@"; do
        if [[ " ${TEST_STEPS[*]} " == *" $argument "* ]]; then
            [[ " ${steps[*]} " == *" $argument "* ]] || steps+=("$argument")
        else
            patterns+=("$argument")
        fi
    done
    if ((${#patterns[@]})) && [[ " ${steps[*]} " != *" plain "* ]]; then
        steps=(plain "${steps[@]}")
    fi
    ((${#steps[@]})) || steps=("${TEST_STEPS[@]}")
    pattern=$(IFS='|'; echo "${patterns[*]}")
    install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    [[ " ${steps[*]} " != *" windows "* ]] || install_missing "${WINDOWS_PACKAGES[@]}"
    own_session
    run_steps "$pattern" "${steps[@]}"
    ;;
packages)
    # What the steps given need (every step's when none): CI asks each release for its own steps.
    shift
    steps=("$@")
    ((${#steps[@]})) || steps=("${TEST_STEPS[@]}")
    install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    [[ " ${steps[*]} " != *" arm64 "* ]] || arm64_packages
    [[ " ${steps[*]} " != *" windows32 "* ]] || wine32_root
    ;;
bench)
    install_missing "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"
    for package in "${COMPARED_PACKAGES[@]}"; do
        install_missing "$package" || echo "bench: $package did not install; it is left out" >&2
    done
    cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRELKIN_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
    cmake --build build-bench
    shift
    windows_bench "$@"
    exec dbus-run-session -- /usr/bin/python3 bench/run.py --build build-bench "$@"
    ;;
arm64)
    arm64_build
    ;;
windows)
    windows_arch_build x64 trelkin
    windows_arch_build x86 trelkin
    ;;
*)
    echo "usage: $0 run | test [$(IFS='|'; echo "${TEST_STEPS[*]}")|ctest pattern]... | packages | bench [bench options] | windows | arm64" >&2
    exit 2
    ;;
esac
