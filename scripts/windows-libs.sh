#!/usr/bin/env bash
# Cross-builds the static libraries of the Windows programs (zlib, libjpeg-turbo, wxWidgets 3.2
# for MSW, Xerces-C 3.2) with mingw-w64, from Debian's own source packages, and keeps them in a
# cache outside the clone, so that only the first build on a machine pays. Prints the four
# folders that hold them, zlib's, libjpeg's, wx's (with bin/wx-config) and Xerces-C's, on one
# line: the list that cmake/mingw-w64-x86_64.cmake takes in FERRULE_WINDOWS_LIBS.
#
#   windows-libs.sh            build what the cache lacks, print the folders
#   windows-libs.sh --key      print the four cache keys alone (source versions and options)
#
# The cache is the portable build's (scripts/portable-libs.sh): $FERRULE_CACHE, else
# /var/cache/ferrule for root, else $XDG_CACHE_HOME/ferrule (default ~/.cache/ferrule); each
# library goes to windows/KEY/ below it, where KEY names its source version and a digest of its
# options, of the toolchain file, of the compiler's version and of the keys of the libraries it
# is built against, so that a change to one library rebuilds that one and those above it. A build
# runs in a fresh folder beside it and is renamed into place when it is whole; a lock keeps two
# builds from running at once.
#
# The sources come from the Debian archive that apt already uses: as root, a deb-src line for
# bookworm is added in a sources file of its own (ferrule-bookworm-src.sources) when apt knows no
# source of the packages yet. An ordinary user gets the command to run first.
set -euo pipefail

libsName=windows-libs
libsFolder=windows
# shellcheck source=scripts/source-libs.sh
source "$(dirname "${BASH_SOURCE[0]}")/source-libs.sh"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
toolchain=$(cd "$here/../cmake" && pwd)/mingw-w64-x86_64.cmake
[[ -f $toolchain ]] || die "missing the toolchain file $toolchain"

host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
zlibPackage=zlib
jpegPackage=libjpeg-turbo
wxPackage=wxwidgets3.2
xercesPackage=xerces-c
packages=("$zlibPackage" "$jpegPackage" "$wxPackage" "$xercesPackage")
jobs=${JOBS:-$(nproc)}

# Compiler flags of every library: small code, every function and datum in a section of its
# own, so that a program's link (--gc-sections) drops what it does not reach.
sizeFlags=(-Os -ffunction-sections -fdata-sections)

# zlib: the static library alone (target zlibstatic). Debian's source drops zlib's win32/
# folder, which holds the DLL's resource file, so the DLL cannot be built, and is not needed.
zlibOptions=(-DCMAKE_BUILD_TYPE=MinSizeRel)

# libjpeg-turbo: the static libjpeg (the 6.2 interface, as Debian's libjpeg62-turbo), without
# the TurboJPEG interface, and without the SIMD code, which would need NASM.
jpegOptions=(-DCMAKE_BUILD_TYPE=MinSizeRel -DENABLE_SHARED=OFF -DENABLE_STATIC=ON
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF)

# wx: MSW, the base and core libraries only, static. Every optional feature is off, and only
# those that the installer uses, or that they need, are on again: the same list as the portable
# Linux build's (scripts/portable-libs.sh), without its GTK and Unix options, and with what MSW
# asks more. JPEG is read by the cross-built libjpeg, with the cross-built zlib: Debian's source
# strips wx's own copies. No PNG, TIFF, WebP, regular expressions, XML, media, OpenGL, sound,
# sockets, web requests or the UI action simulator. Assertions are compiled out.
wxOptions=(
    "--host=$host" --with-msw --disable-shared --disable-tests --disable-optimise --disable-debug_flag
    --disable-all-features
    --with-libjpeg=sys --with-zlib=sys
    --without-libpng --without-libtiff --without-regex --without-expat
    --without-opengl --without-sdl --without-libmspack --without-liblzma
    --disable-sockets --disable-ipc --disable-webrequest --disable-url --disable-protocol
    --disable-fs_inet --disable-secretstore --disable-mediactrl --disable-webview
    --disable-uiactionsim --disable-sound --disable-spellcheck --disable-xlocale
    --disable-html --disable-xrc --disable-aui --disable-stc --disable-propgrid --disable-ribbon
    --disable-richtext
    # the base services the installer and the toolkit use
    --enable-intl --enable-log --enable-streams --enable-file --enable-ffile --enable-filesystem
    --enable-longlong --enable-datetime --enable-stdpaths --enable-textfile --enable-textbuf
    --enable-timer --enable-threads --enable-dynlib --enable-dynamicloader --enable-baseevtloop
    --enable-fontmap --enable-stopwatch --enable-variant --enable-any
    --enable-mimetype --enable-arcstream --enable-zipstream --enable-fs_zip --enable-fs_archive
    # the windows of the wizard, its dialogs and what those are made of
    --enable-button --enable-checkbox --enable-stattext --enable-statbmp
    --enable-statline --enable-statbox --enable-textctrl --enable-gauge --enable-choice
    --enable-combobox --enable-listbox --enable-treectrl --enable-imaglist --enable-bmpbutton
    --enable-popupwin --enable-scrollbar --enable-commondlg --enable-dirdlg --enable-msgdlg
    --enable-progressdlg --enable-wizarddlg --enable-validators --enable-accel --enable-display
    --enable-image --enable-dataobj --enable-clipboard --enable-dnd --enable-markup --enable-caret
    --enable-menus --enable-menubar --enable-tooltips --enable-mousewheel --enable-artstd --enable-graphics_ctx
    --enable-dccache --enable-palette --enable-xpm --enable-ownerdrawn --enable-busyinfo --enable-geometry
    --enable-loggui --enable-constraints
    # MSW: the folder dialog is linked with the file dialog's wildcard, and that one needs the
    # radio button; themed controls (uxtheme.dll, which every Windows has); OLE, which the
    # clipboard, drag and drop and the accessible names that screen readers read are built on;
    # the registry, which the base library reads (the first day of the week, among others);
    # device-independent bitmaps, through which an image becomes a bitmap.
    --enable-filedlg --enable-radiobtn --enable-uxtheme --enable-ole --enable-accessibility
    --enable-regkey --enable-wxdib
)

# Xerces-C: Windows' own transcoder (every code page that Windows knows), no ICU, no network
# accessor, messages compiled in.
xercesOptions=(
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=MinSizeRel -Dtranscoder=windows -Dnetwork=OFF
    -Dmessage-loader=inmemory -Dthreads=ON
)


command -v "$cxx" >/dev/null ||
    die "missing the compiler $cxx; install: apt-get install g++-mingw-w64-x86-64-posix (or make windows-deps)"

ensureSources
zlibVersion=$(sourceVersion "$zlibPackage")
jpegVersion=$(sourceVersion "$jpegPackage")
wxVersion=$(sourceVersion "$wxPackage")
xercesVersion=$(sourceVersion "$xercesPackage")
compiler=$("$cxx" --version | head -1; "$cxx" -dumpmachine; sha256sum <"$toolchain")
digest() { printf '%s\n' "$@" "$compiler" | sha256sum | cut -c1-12; }
keyOf() { echo "$1-${2//[^A-Za-z0-9.+-]/_}_$3"; }
zlibKey=$(keyOf zlib "$zlibVersion" "$(digest "${sizeFlags[@]}" -- "${zlibOptions[@]}")")
jpegKey=$(keyOf libjpeg-turbo "$jpegVersion" "$(digest "${sizeFlags[@]}" -- "${jpegOptions[@]}")")
wxKey=$(keyOf wx "$wxVersion" "$(digest "${sizeFlags[@]}" -- "${wxOptions[@]}" -- "$zlibKey" "$jpegKey")")
xercesKey=$(keyOf xerces-c "$xercesVersion" "$(digest "${sizeFlags[@]}" -- "${xercesOptions[@]}")")
if [[ ${1:-} == --key ]]; then
    echo "$zlibKey $jpegKey $wxKey $xercesKey"
    exit 0
fi
(($# == 0)) || die "usage: $0 [--key]"

zlibPrefix=$cache/windows/$zlibKey
jpegPrefix=$cache/windows/$jpegKey
wxPrefix=$cache/windows/$wxKey
xercesPrefix=$cache/windows/$xercesKey
prefixes=("$zlibPrefix" "$jpegPrefix" "$wxPrefix" "$xercesPrefix")
complete() {
    local prefix
    for prefix in "${prefixes[@]}"; do
        [[ -f $prefix/.complete ]] || return 1
    done
}
if complete; then
    echo "${prefixes[*]}"
    exit 0
fi

mkdir -p "$cache/windows"
exec 9>"$cache/windows/.lock"
flock 9

for tool in dpkg-source:dpkg-dev cmake:cmake make:make "$cc:gcc-mingw-w64-x86-64-posix" \
    "$host-windres:binutils-mingw-w64-x86-64"; do
    command -v "${tool%%:*}" >/dev/null || die "missing tool ${tool%%:*}; install: apt-get install ${tool#*:}"
done

started=$SECONDS
trap keepLogs EXIT


# cmakeConfigure NAME SOURCE PREFIX OPTION...: configures SOURCE in $work/build with the toolchain
# file and the size flags, for PREFIX; the log is $work/NAME.log. The library folder is given
# whole: libjpeg-turbo takes a relative one as relative to the working folder.
cmakeConfigure() {
    local name=$1 source=$2 prefix=$3
    shift 3
    cmake -S "$source" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" "$@" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
        -DCMAKE_C_FLAGS_MINSIZEREL="${sizeFlags[*]} -DNDEBUG" -DCMAKE_CXX_FLAGS_MINSIZEREL="${sizeFlags[*]} -DNDEBUG" \
        >"$work/$name.log" 2>&1 || die "$name's configuration failed: $(tail -5 "$work/$name.log")"
}

# Each library is configured for its final folder PREFIX and installed below $work/dest
# (DESTDIR), so that wx-config and the CMake files name the folder they will be found in, and
# then renamed into place by finish.
start() { # KEY
    libraryStarted=$SECONDS
    work=$(mktemp -d "$cache/windows/$1.new.XXXXXX")
    echo "windows-libs: building $1 in $work (logs there)" >&2
}
finish() { # NAME KEY VERSION PREFIX
    local stage=$work/dest$4
    cp "$work"/*.log "$stage/"
    printf 'key %s\n%s %s\nseconds %d\n' "$2" "$1" "$3" "$((SECONDS - libraryStarted))" >"$stage/.complete"
    rm -rf "$4"
    mv "$stage" "$4"
    rm -rf "$work"
    work=""
    echo "windows-libs: built $4 in $((SECONDS - libraryStarted)) s, $((SECONDS - started)) s in all" >&2
}

if [[ ! -f $zlibPrefix/.complete ]]; then
    start "$zlibKey"
    fetch "$zlibPackage" "$zlibVersion"
    cmakeConfigure zlib "$work/src/$zlibPackage" "$zlibPrefix" "${zlibOptions[@]}"
    cmake --build "$work/build" --target zlibstatic -j"$jobs" >>"$work/zlib.log" 2>&1 ||
        die "zlib's build failed: $(tail -5 "$work/zlib.log")"
    # zlib's install rules would install the DLL too: the library and its two headers by hand,
    # the library under the name that -lz and CMake's FindZLIB look for.
    stage=$work/dest$zlibPrefix
    mkdir -p "$stage/lib" "$stage/include"
    cp "$work/build/libzlibstatic.a" "$stage/lib/libz.a"
    cp "$work/src/$zlibPackage/zlib.h" "$work/build/zconf.h" "$stage/include/"
    finish zlib "$zlibKey" "$zlibVersion" "$zlibPrefix"
fi

if [[ ! -f $jpegPrefix/.complete ]]; then
    start "$jpegKey"
    fetch "$jpegPackage" "$jpegVersion"
    cmakeConfigure libjpeg "$work/src/$jpegPackage" "$jpegPrefix" "${jpegOptions[@]}"
    cmake --build "$work/build" -j"$jobs" >>"$work/libjpeg.log" 2>&1 ||
        die "libjpeg's build failed: $(tail -5 "$work/libjpeg.log")"
    DESTDIR=$work/dest cmake --install "$work/build" >>"$work/libjpeg.log" 2>&1 ||
        die "libjpeg's installation failed: $(tail -5 "$work/libjpeg.log")"
    [[ -f $work/dest$jpegPrefix/lib/libjpeg.a ]] || die "libjpeg's installation holds no lib/libjpeg.a"
    finish libjpeg "$jpegKey" "$jpegVersion" "$jpegPrefix"
fi

if [[ ! -f $xercesPrefix/.complete ]]; then
    start "$xercesKey"
    fetch "$xercesPackage" "$xercesVersion"
    cmakeConfigure xerces "$work/src/$xercesPackage" "$xercesPrefix" "${xercesOptions[@]}"
    cmake --build "$work/build" --target xerces-c -j"$jobs" >>"$work/xerces.log" 2>&1 ||
        die "Xerces-C's build failed: $(tail -5 "$work/xerces.log")"
    grep -q '^#define XERCES_USE_TRANSCODER_WINDOWS 1' "$work/build/config.h" ||
        die "Xerces-C was not configured with the Windows transcoder ($work/build/config.h)"
    ! grep -q '^#define XERCES_USE_NETACCESSOR' "$work/build/config.h" ||
        die "Xerces-C was configured with a network accessor ($work/build/config.h)"
    # Only the library's own install rules: the samples and tests are not built.
    DESTDIR=$work/dest cmake -P "$work/build/src/cmake_install.cmake" >>"$work/xerces.log" 2>&1 ||
        die "Xerces-C's installation failed: $(tail -5 "$work/xerces.log")"
    finish xerces "$xercesKey" "$xercesVersion" "$xercesPrefix"
fi

if [[ ! -f $wxPrefix/.complete ]]; then
    start "$wxKey"
    fetch "$wxPackage" "$wxVersion"
    mkdir -p "$work/build"
    (cd "$work/build" && "$work/src/$wxPackage/configure" --prefix="$wxPrefix" "${wxOptions[@]}" \
        CC="$cc" CXX="$cxx" CFLAGS="${sizeFlags[*]}" CXXFLAGS="${sizeFlags[*]}" \
        CPPFLAGS="-I$zlibPrefix/include -I$jpegPrefix/include" \
        LDFLAGS="-L$zlibPrefix/lib -L$jpegPrefix/lib") >"$work/wx.log" 2>&1 ||
        die "wx's configuration failed: $(tail -5 "$work/wx.log")"
    make -C "$work/build" -j"$jobs" >>"$work/wx.log" 2>&1 || die "wx's build failed: $(grep -m3 'error' "$work/wx.log")"
    make -C "$work/build" install DESTDIR="$work/dest" >>"$work/wx.log" 2>&1 ||
        die "wx's installation failed: $(tail -5 "$work/wx.log")"
    setup=$(find "$work/dest$wxPrefix/lib/wx/include" -name setup.h | head -1)
    for feature in wxUSE_LIBJPEG wxUSE_ZLIB wxUSE_WIZARDDLG wxUSE_DIRDLG; do
        grep -q "^#define $feature 1" "$setup" || die "wx was configured without $feature ($setup)"
    done
    finish wx "$wxKey" "$wxVersion" "$wxPrefix"
fi
echo "${prefixes[*]}"
