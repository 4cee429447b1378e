#!/usr/bin/env bash
# Builds the static wxWidgets 3.2 and Xerces-C 3.2 that the portable installer links, from
# Debian's own source packages, and keeps them in a cache outside the clone, so that only the
# first build on a machine pays. Prints the two folders that hold them, wx's (with bin/wx-config
# and static/libjpeg.a) and then Xerces-C's, on one line.
#
#   portable-libs.sh            build what the cache lacks, print the folders
#   portable-libs.sh --key      print the two cache keys alone (source versions and options)
#
# The cache is $FERRULE_CACHE, else /var/cache/ferrule for root, else $XDG_CACHE_HOME/ferrule
# (default ~/.cache/ferrule); each library goes to portable/KEY/ below it, where KEY names its
# source version and a digest of its options, its patch and the compiler's version, so that a
# change to one library's options rebuilds that one alone. A build runs in a fresh folder beside
# it and is renamed into place when it is whole; a lock keeps two builds from running at once.
#
# The sources come from the Debian archive that apt already uses: as root, a deb-src line for
# bookworm is added in a sources file of its own (ferrule-bookworm-src.sources) when apt knows no
# source of the packages yet. An ordinary user gets the command to run first.
set -euo pipefail

wxPackage=wxwidgets3.2
xercesPackage=xerces-c
packages=("$wxPackage" "$xercesPackage")
libsName=portable-libs
libsFolder=portable
# shellcheck source=scripts/source-libs.sh
source "$(dirname "${BASH_SOURCE[0]}")/source-libs.sh"
jobs=${JOBS:-$(nproc)}

# Compiler flags of both libraries: small code, every function and datum in a section of its
# own, so that the installer's link (--gc-sections) drops what it does not reach.
sizeFlags=(-Os -ffunction-sections -fdata-sections)

# wx: GTK 3, the base and core libraries only, static. Every optional feature is off, and only
# those that the installer uses, or that they need, are on again. JPEG is read by the system's
# libjpeg, which the installer links statically; no PNG, TIFF, WebP, regular expressions, XML,
# libnotify, libsecret, media, OpenGL, sound, sockets, web requests or the UI action simulator.
# Assertions are compiled out (no debug level): they are for developers, and build/ferrule keeps
# them.
wxOptions=(
    --with-gtk=3 --disable-shared --disable-tests --disable-optimise --disable-debug_flag
    --disable-all-features
    --with-libjpeg=sys --with-zlib=sys
    --without-libpng --without-libtiff --without-regex --without-expat --without-libnotify
    --without-opengl --without-sdl --without-libmspack --without-gtkprint --without-liblzma
    --disable-sockets --disable-ipc --disable-webrequest --disable-url --disable-protocol
    --disable-fs_inet --disable-secretstore --disable-mediactrl --disable-webview
    --disable-uiactionsim --disable-sound --disable-spellcheck --disable-xlocale
    --disable-html --disable-xrc --disable-aui --disable-stc --disable-propgrid --disable-ribbon
    --disable-richtext
    # the base services the installer and the toolkit use
    --enable-intl --enable-log --enable-streams --enable-file --enable-ffile --enable-filesystem
    --enable-longlong --enable-datetime --enable-stdpaths --enable-textfile --enable-textbuf
    --enable-timer --enable-threads --enable-dynlib --enable-dynamicloader --enable-baseevtloop
    --enable-selectloop --enable-fontmap --enable-stopwatch --enable-variant --enable-any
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
)

# Xerces-C: glibc's iconv for transcoding (every encoding that glibc knows), no ICU, no network
# accessor, messages compiled in.
xercesOptions=(
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_BUILD_TYPE=MinSizeRel -Dtranscoder=gnuiconv -Dnetwork=OFF
    -Dmessage-loader=inmemory -Dthreads=ON
)
# Xerces-C hands file names to the system in the locale's character set, and its iconv
# transcoder takes ISO-8859-1 for the C and POSIX locales: a medium mounted at a path outside
# ASCII (a disc label "Café") would not open there. File names on Linux desktops are UTF-8, which
# is what GLib and wx take them to be, so UTF-8 is the fallback instead. (ICU, which the system's
# Xerces-C uses, takes UTF-8 there too.)
# shellcheck disable=SC2016 # a perl expression
xercesPatch='s{(strcmp \(fLocalCP, "POSIX"\) == 0\)\s*fLocalCP = )"iso-8859-1";}{$1"UTF-8";}'
xercesPatched=src/xercesc/util/Transcoders/IconvGNU/IconvGNUTransService.cpp

ensureSources

wxVersion=$(sourceVersion "$wxPackage")
xercesVersion=$(sourceVersion "$xercesPackage")
compiler=$(g++ --version | head -1; gcc -print-multiarch)
digest() { printf '%s\n' "$@" "$compiler" | sha256sum | cut -c1-12; }
wxKey="wx-${wxVersion//[^A-Za-z0-9.+-]/_}_$(digest "${sizeFlags[@]}" -- "${wxOptions[@]}")"
xercesKey="xerces-c-${xercesVersion//[^A-Za-z0-9.+-]/_}_$(digest "${sizeFlags[@]}" -- "${xercesOptions[@]}" -- "$xercesPatch")"
if [[ ${1:-} == --key ]]; then
    echo "$wxKey $xercesKey"
    exit 0
fi
(($# == 0)) || die "usage: $0 [--key]"

wxPrefix=$cache/portable/$wxKey
xercesPrefix=$cache/portable/$xercesKey
if [[ -f $wxPrefix/.complete && -f $xercesPrefix/.complete ]]; then
    echo "$wxPrefix $xercesPrefix"
    exit 0
fi

mkdir -p "$cache/portable"
exec 9>"$cache/portable/.lock"
flock 9

for tool in dpkg-source:dpkg-dev cmake:cmake make:make g++:g++ pkg-config:pkg-config perl:perl; do
    command -v "${tool%%:*}" >/dev/null || die "missing tool ${tool%%:*}; install: apt-get install ${tool#*:}"
done
staticJpeg=/usr/lib/$(gcc -print-multiarch)/libjpeg.a
[[ -f $staticJpeg ]] || die "missing $staticJpeg (the static libjpeg); install: apt-get install libjpeg62-turbo-dev"

started=$SECONDS
trap keepLogs EXIT


# Each library is configured for its final folder PREFIX and installed below $work/dest
# (DESTDIR), so that wx-config and the CMake files name the folder they will be found in, and
# then renamed into place.
if [[ ! -f $xercesPrefix/.complete ]]; then
    work=$(mktemp -d "$cache/portable/$xercesKey.new.XXXXXX")
    echo "portable-libs: building $xercesKey in $work (logs there)" >&2
    fetch "$xercesPackage" "$xercesVersion"
    source=$work/src/$xercesPackage
    perl -0pi -e "$xercesPatch" "$source/$xercesPatched"
    grep -q 'fLocalCP = "UTF-8";' "$source/$xercesPatched" ||
        die "the C locale's fallback to UTF-8 does not apply to $xercesPatched of $xercesPackage $xercesVersion"
    build=$work/build
    cmake -S "$source" -B "$build" "${xercesOptions[@]}" \
        -DCMAKE_INSTALL_PREFIX="$xercesPrefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DCMAKE_C_FLAGS_MINSIZEREL="${sizeFlags[*]} -DNDEBUG" -DCMAKE_CXX_FLAGS_MINSIZEREL="${sizeFlags[*]} -DNDEBUG" \
        >"$work/xerces.log" 2>&1 || die "Xerces-C's configuration failed: $(tail -5 "$work/xerces.log")"
    cmake --build "$build" --target xerces-c -j"$jobs" >>"$work/xerces.log" 2>&1 ||
        die "Xerces-C's build failed: $(tail -5 "$work/xerces.log")"
    grep -q '^#define XERCES_USE_TRANSCODER_GNUICONV 1' "$build/config.h" ||
        die "Xerces-C was not configured with the GNU iconv transcoder ($build/config.h)"
    ! grep -q '^#define XERCES_USE_NETACCESSOR' "$build/config.h" ||
        die "Xerces-C was configured with a network accessor ($build/config.h)"
    # Only the library's own install rules: the samples and tests are not built.
    DESTDIR=$work/dest cmake -P "$build/src/cmake_install.cmake" >>"$work/xerces.log" 2>&1 ||
        die "Xerces-C's installation failed: $(tail -5 "$work/xerces.log")"
    stage=$work/dest$xercesPrefix
    cp "$work/xerces.log" "$work/fetch.log" "$stage/"
    printf 'key %s\nxerces-c %s\nseconds %d\n' "$xercesKey" "$xercesVersion" "$((SECONDS - started))" >"$stage/.complete"
    rm -rf "$xercesPrefix"
    mv "$stage" "$xercesPrefix"
    rm -rf "$work"
    work=""
    echo "portable-libs: built $xercesPrefix after $((SECONDS - started)) s" >&2
fi

if [[ ! -f $wxPrefix/.complete ]]; then
    work=$(mktemp -d "$cache/portable/$wxKey.new.XXXXXX")
    echo "portable-libs: building $wxKey in $work (logs there)" >&2
    fetch "$wxPackage" "$wxVersion"
    build=$work/build
    mkdir -p "$build"
    (cd "$build" && "$work/src/$wxPackage/configure" --prefix="$wxPrefix" "${wxOptions[@]}" \
        CFLAGS="${sizeFlags[*]}" CXXFLAGS="${sizeFlags[*]}") >"$work/wx.log" 2>&1 ||
        die "wx's configuration failed: $(tail -5 "$work/wx.log")"
    make -C "$build" -j"$jobs" >>"$work/wx.log" 2>&1 || die "wx's build failed: $(grep -m3 'error' "$work/wx.log")"
    make -C "$build" install DESTDIR="$work/dest" >>"$work/wx.log" 2>&1 ||
        die "wx's installation failed: $(tail -5 "$work/wx.log")"
    stage=$work/dest$wxPrefix
    # The static libjpeg, alone in a folder that the installer's link searches first, so that
    # -ljpeg there finds it and not the shared one.
    mkdir -p "$stage/static"
    cp "$staticJpeg" "$stage/static/"
    cp "$work/wx.log" "$work/fetch.log" "$stage/"
    printf 'key %s\nwx %s\nseconds %d\n' "$wxKey" "$wxVersion" "$((SECONDS - started))" >"$stage/.complete"
    rm -rf "$wxPrefix"
    mv "$stage" "$wxPrefix"
    rm -rf "$work"
    work=""
    echo "portable-libs: built $wxPrefix after $((SECONDS - started)) s" >&2
fi
echo "$wxPrefix $xercesPrefix"
