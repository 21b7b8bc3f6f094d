#!/usr/bin/env bash
# The Debian package as CPack makes it from this build: its name, the files
# it installs, its control fields, the version every part of it carries, and
# what lintian says of it (no errors). Packs into a folder of its own, so it
# never races `cmake --build build --target deb`.
#
#   tests/package/package_contents_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (apt-get install dpkg-dev cmake)"; exit 77; }
done
work=$(mktemp -d /tmp/qm-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"; echo "FAIL: cpack failed"; exit 1
fi
deb=$work/out/quillmere_${version}_amd64.deb
[[ -f "$deb" ]] || { ls "$work/out"; echo "FAIL: cpack made no quillmere_${version}_amd64.deb"; exit 1; }

# The files, as `dpkg -L` will list them after the install.
files=$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|\(.\)/$|\1|')
for path in /usr/bin/quillmere /usr/bin/quillmere-cli \
    /usr/share/applications/quillmere.desktop \
    /usr/share/icons/hicolor/{24x24,32x32,48x48,64x64,72x72,96x96,128x128,256x256}/apps/quillmere.png \
    /usr/share/metainfo/org.quillmere.quillmere.metainfo.xml \
    /usr/share/man/man1/quillmere.1.gz /usr/share/man/man1/quillmere-cli.1.gz \
    /usr/share/bash-completion/completions/quillmere-cli \
    /usr/share/doc/quillmere/copyright /usr/share/doc/quillmere/changelog.gz; do
  grep -qx "$path" <<<"$files" || fail "the package lacks $path"
done
stray=$(grep -vE '^/usr/(bin|share/(applications|icons|metainfo|man|bash-completion|doc))(/|$)|^/(usr(/share)?)?$' <<<"$files" || true)
[[ -z "$stray" ]] || fail "the package holds files outside the expected folders: $stray"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ "$(field Package)" == quillmere ]] || fail "Package is $(field Package)"
[[ "$(field Version)" == "$version" ]] || fail "Version is $(field Version), not $version"
[[ "$(field Architecture)" == amd64 ]] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
depends_names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for need in odbc-mariadb qt6-qpa-plugins libqt6widgets6 libqt6gui6 libqt6core6 libodbc2 libodbcinst2 libstdc++6 libc6; do
  grep -qxF "$need" <<<"$depends_names" || fail "Depends lacks $need: $depends"
done

# The version inside: the desktop entry, the metainfo, the man pages, and the
# packed program itself.
dpkg-deb -x "$deb" "$work/unpacked"
grep -qx "X-Quillmere-Version=$version" "$work/unpacked/usr/share/applications/quillmere.desktop" ||
  fail "the desktop entry does not carry X-Quillmere-Version=$version"
grep -q "<release version=\"$version\"" "$work/unpacked/usr/share/metainfo/org.quillmere.quillmere.metainfo.xml" ||
  fail "the metainfo names no release $version"
got=$("$work/unpacked/usr/bin/quillmere-cli" --version 2>&1)
[[ "$got" == "quillmere-cli $version" ]] || fail "the packed quillmere-cli --version says [$got]"
if readelf -S "$work/unpacked/usr/bin/quillmere-cli" | grep -q "\.symtab"; then fail "the packed programs are not stripped"; fi

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1
  cat "$work/lintian.log"
  if grep -q '^E:' "$work/lintian.log"; then fail "lintian reports errors (above)"; fi
else
  echo "lintian is not installed: its check is left out (apt-get install lintian)"
fi

if (( failures > 0 )); then exit 1; fi
echo "package: $(basename "$deb"), $(wc -l <<<"$files") paths, Depends: $depends"
