#!/usr/bin/env bash
# Installs the build into a throwaway prefix and makes the packages there, as a
# user or a packager would, and runs the installed program once.
#
# Use: test_packages.sh BUILD_DIR DEB DOS
#   DEB: ON when cpack makes the Debian package (a dynamically linked build)
#   DOS: ON when VEXTOOL.COM is built
# SPDX-License-Identifier: MIT
set -euo pipefail

build=$1
deb_made=$2
dos=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/vextool-packaging-XXXXXX")
trap 'rm -rf "$work"' EXIT
# What the tools read from a home directory (lintian, man), from none of the user's.
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
mkdir "$HOME"

fail() {
    echo "FAILED: $*"
    exit 1
}
expect_file() {
    [[ -f $1 ]] || fail "missing: ${1#"$work"/}"
}
# Lines that all end in CR LF and hold printable ASCII only.
expect_dos_text() {
    LC_ALL=C grep -q -v $'\r$' "$1" && fail "${1#"$work"/}: a line without CR LF"
    LC_ALL=C grep -q $'[^\r -~]' "$1" && fail "${1#"$work"/}: not plain ASCII"
    return 0
}
# The installed program, once, on a fresh simulated PC: the listing of its table.
run_listing() {
    local program=$1 home=$2
    mkdir -p "$home"
    (cd "$home" && env -i PATH=/usr/bin:/bin HOME="$home" "$program" mem con) > "$home/listing" \
        || fail "$program mem con: exit status $?"
    [[ $(wc -l < "$home/listing") -eq 258 ]] || fail "$program mem con: not 258 lines"
    [[ $(head -1 "$home/listing") == $'INT    VECTOR    POINTS TO\r' ]] || fail "$program mem con: no heading"
    expect_file "$home/.local/state/vextool/machine.img"
}

# --- cmake --install -----------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
[[ -x $prefix/bin/vextool ]] || fail "bin/vextool is not an executable"
[[ -x $prefix/bin/vexmap ]] || fail "bin/vexmap is not an executable"
for f in share/man/man1/vextool.1.gz share/man/man1/vexmap.1.gz share/doc/vextool/copyright \
         share/doc/vextool/memory-dumps.md; do
    expect_file "$prefix/$f"
done
[[ -e $prefix/share/lintian ]] && fail "lintian overrides installed"
# The Debian copyright file: machine-readable, with the licence text of LICENSE.
copyright=$prefix/share/doc/vextool/copyright
[[ $(head -1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] \
    || fail "copyright: not in the machine-readable form"
grep -q '^License: Expat$' "$copyright" || fail "copyright: no Expat licence"
# (The Expat text of LICENSE ends at its DEALINGS line; a note on test data follows.)
sed -n '/^ Permission/,$p' "$copyright" | sed -e 's/^ \.$//' -e 's/^ //' \
    | cmp -s - <(sed -n '/^Permission/,/^DEALINGS IN THE SOFTWARE\.$/p' "$(dirname "$0")/../LICENSE") \
    || fail "copyright: not the Expat text of LICENSE"
if [[ $dos == ON ]]; then
    for f in VEXTOOL.COM VEXMAP.COM; do
        expect_file "$prefix/share/vextool/dos/$f"
        cmp -s "$build/$f" "$prefix/share/vextool/dos/$f" || fail "$f differs from the build's"
    done
    for f in VEXTOOL.TXT LICENSE.TXT; do
        expect_file "$prefix/share/vextool/dos/$f"
        expect_dos_text "$prefix/share/vextool/dos/$f"
    done
fi
run_listing "$prefix/bin/vextool" "$work/run-installed"

# The manual pages render without a warning.
if command -v man > /dev/null; then
    for page in vextool vexmap; do
        MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" > "$work/man.txt" 2> "$work/man.err" \
            || fail "man -l $page.1.gz"
        [[ -s $work/man.err ]] && { cat "$work/man.err"; fail "the manual page $page.1 draws warnings"; }
        grep -q '^EXIT STATUS' "$work/man.txt" || fail "the manual page $page.1 renders without its sections"
    done
else
    echo "note: no man program, the manual page is not rendered"
fi

# --- cpack -------------------------------------------------------------------
# Twice, around a second build of the DOS files (removed, so that the build
# makes them again: Ninja takes a file dated back for one it has made): the
# zips must come out byte for byte the same, with no time of a build or of a
# file in them and their entries in one order. The build is asked for here:
# cpack builds first under Makefiles, not under Ninja.
cpack --config "$build/CPackConfig.cmake" -B "$work/packages" > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack"; }
if [[ $dos == ON ]]; then
    dos_files=("$build/VEXTOOL.COM" "$build/VEXMAP.COM" "$build/packaging/VEXTOOL.TXT" "$build/packaging/LICENSE.TXT")
    rm -f "${dos_files[@]}"
    cmake --build "$build" > "$work/build-again.log" 2>&1 || { cat "$work/build-again.log"; fail "the second build"; }
    for f in "${dos_files[@]}"; do [[ -s $f ]] || fail "the second build did not make $f again"; done
    cpack --config "$build/CPackConfig.cmake" -B "$work/packages-again" > "$work/cpack-again.log" 2>&1 \
        || { cat "$work/cpack-again.log"; fail "cpack, the second time"; }
    for zip in vextool-1.01-dos.zip vextool-1.01-freedos.zip; do
        cmp -s "$work/packages/$zip" "$work/packages-again/$zip" || fail "$zip: two cpack runs give different bytes"
    done
fi

# The source package: the tracked tree, without the FreeDOS floppy of the tests
# (GPL test data, in no package) and without build directories.
cpack --config "$build/CPackSourceConfig.cmake" -B "$work/source" > "$work/cpack-source.log" 2>&1 \
    || { cat "$work/cpack-source.log"; fail "cpack (source package)"; }
sources=$(tar tzf "$work/source/vextool-1.01.tar.gz")
grep -qx 'vextool-1.01/CMakeLists.txt' <<<"$sources" || fail "the source package has no CMakeLists.txt"
grep -q 'FREEDOS\.IMG$' <<<"$sources" && fail "the source package holds the FreeDOS floppy"
grep -q -e '^vextool-1.01/build' -e '/\.git/' <<<"$sources" && fail "the source package holds a build directory or git's files"

if [[ $deb_made == ON ]]; then
    deb=$(echo "$work"/packages/vextool_*.deb)
    expect_file "$deb"
    [[ $(dpkg-deb -f "$deb" Package) == vextool ]] || fail "package name"
    [[ $(dpkg-deb -f "$deb" Version) == 1.01 ]] || fail "package version"
    [[ $(dpkg-deb -f "$deb" Architecture) == $(dpkg --print-architecture) ]] || fail "package architecture"
    dpkg-deb -x "$deb" "$work/deb"
    for f in usr/bin/vextool usr/bin/vexmap usr/share/man/man1/vextool.1.gz usr/share/man/man1/vexmap.1.gz \
             usr/share/doc/vextool/copyright \
             usr/share/doc/vextool/changelog.gz; do
        expect_file "$work/deb/$f"
    done
    [[ -e $work/deb/usr/share/lintian ]] && fail "the Debian package ships lintian overrides"
    # The changelog as Debian's own parser reads it: the maintainer with an address.
    if command -v dpkg-parsechangelog > /dev/null; then
        gzip -dc "$work/deb/usr/share/doc/vextool/changelog.gz" > "$work/changelog"
        dpkg-parsechangelog -l "$work/changelog" > "$work/changelog.parsed" 2> "$work/changelog.err" \
            || { cat "$work/changelog.err"; fail "dpkg-parsechangelog"; }
        [[ -s $work/changelog.err ]] && { cat "$work/changelog.err"; fail "the changelog draws warnings"; }
        grep -q '^Maintainer: .* <.*@.*>$' "$work/changelog.parsed" || fail "the changelog's maintainer has no address"
    fi
    [[ -z $(dpkg-deb -c "$deb" | grep -v -e ' \./usr/' -e ' \./$') ]] || fail "files outside /usr in the package"
    run_listing "$work/deb/usr/bin/vextool" "$work/run-packaged"
    cmp -s "$work/run-installed/listing" "$work/run-packaged/listing" || fail "the packaged program lists differently"
    if command -v lintian > /dev/null; then
        lintian --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
    else
        echo "note: no lintian, the Debian package is not checked by it"
    fi
else
    compgen -G "$work/packages/*.deb" > /dev/null && fail "a Debian package of a statically linked program"
    echo "note: a statically linked build: no Debian package (configure with -DVEXTOOL_STATIC=OFF for one)"
fi

if [[ $dos == ON ]]; then
    zip=$work/packages/vextool-1.01-dos.zip
    expect_file "$zip"
    [[ $(cmake -E tar tf "$zip" | tr '\n' ' ') == \
       "VEXTOOL/LICENSE.TXT VEXTOOL/VEXMAP.COM VEXTOOL/VEXTOOL.COM VEXTOOL/VEXTOOL.TXT " ]] \
        || fail "the zip holds other files than VEXTOOL/VEXTOOL.COM, VEXMAP.COM, VEXTOOL.TXT and LICENSE.TXT"
    mkdir "$work/zip" && (cd "$work/zip" && cmake -E tar xf "$zip")
    for f in VEXTOOL.COM VEXMAP.COM; do
        cmp -s "$build/$f" "$work/zip/VEXTOOL/$f" || fail "the zip's $f differs from the build's"
    done
    expect_dos_text "$work/zip/VEXTOOL/VEXTOOL.TXT"
    expect_dos_text "$work/zip/VEXTOOL/LICENSE.TXT"
    # cpack writes the FreeDOS package beside it (checked in full by test_freedos_package.py).
    freedos=$work/packages/vextool-1.01-freedos.zip
    expect_file "$freedos"
    # The listing is taken whole first: grep -q on a pipe would stop reading at
    # the match and, under pipefail, fail the lister's write with SIGPIPE.
    listing=$(cmake -E tar tf "$freedos")
    grep -qx 'APPINFO/VEXTOOL.LSM' <<<"$listing" || fail "the FreeDOS package has no APPINFO/VEXTOOL.LSM"
fi

echo "PASSED: installed, packaged ($([[ $deb_made == ON ]] && echo "$(stat -c %s "$deb") bytes .deb, ")$([[ $dos == ON ]] && echo "$(stat -c %s "$zip") bytes .zip, ")reproducibly), and run"
