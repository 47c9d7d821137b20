#!/usr/bin/env bash
# Installs the build into a temporary root (DESTDIR, prefix /usr) and checks
# what a user gets: every program, the library, the header and the shipped
# files in their places, the desktop file and metainfo valid, and the
# installed programs working from there (the viewer finding its templates
# in share/karvelin, the panel host finding the library in its folder).
#
#   install_tree_test.sh BUILD_DIR
set -euo pipefail

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log"

for f in bin/karvelin-viewer bin/karvelin-panel-host bin/kvsql bin/kvtable bin/kvdemo \
         bin/kvserver lib/karvelin/libkarvelin-panel.so include/karvelin/woz_plugin.h \
         share/karvelin/Object.fr3 share/karvelin/Adres.fr3 share/karvelin/dutch.frc \
         share/karvelin/kv_viewer.html \
         share/icons/hicolor/scalable/apps/karvelin-viewer.svg \
         share/icons/hicolor/256x256/apps/karvelin-viewer.png \
         share/applications/karvelin-viewer.desktop share/mime/packages/karvelin-viewer.xml \
         share/metainfo/nl.tovmar.KarvelinViewer.metainfo.xml \
         share/man/man1/karvelin-viewer.1.gz share/man/man1/karvelin-panel-host.1.gz \
         share/man/man1/kvsql.1.gz share/man/man1/kvtable.1.gz share/man/man1/kvdemo.1.gz \
         share/man/man8/kvserver.8.gz share/man/man5/kvserver.conf.5.gz \
         share/doc/karvelin/copyright share/doc/karvelin/changelog.Debian.gz \
         share/doc/karvelin/examples/kvserver.conf.example; do
  [ -f "$root/usr/$f" ] || fail "missing /usr/$f"
done
for f in "$root"/usr/bin/*; do [ -x "$f" ] || fail "$f is not executable"; done
for f in "$root"/usr/share/man/*/*.gz; do
  gzip -t "$f" || fail "$f is no gzip file"
  # The version is filled in.
  if zcat "$f" | grep -q '@PROJECT_VERSION@'; then fail "$f has no version"; fi
done

desktop-file-validate "$root/usr/share/applications/karvelin-viewer.desktop" ||
  fail "desktop file"
appstreamcli validate --no-net "$root/usr/share/metainfo/nl.tovmar.KarvelinViewer.metainfo.xml" \
  >"$work/appstream.log" || { cat "$work/appstream.log"; fail "metainfo"; }

version=$("$root/usr/bin/kvsql" --version) || fail "kvsql --version"
case "$version" in "kvsql "[0-9]*) ;; *) fail "kvsql --version said '$version'" ;; esac

# The installed viewer's shipped files come from the installed data folder.
"$root/usr/bin/karvelin-viewer" --files >"$work/files"
while read -r f; do
  case "$f" in "$root/usr/share/karvelin/"*) ;; *) fail "the viewer looks for $f" ;; esac
  [ -f "$f" ] || fail "the viewer's $f is missing"
done <"$work/files"
[ "$(wc -l <"$work/files")" -eq 4 ] || fail "karvelin-viewer --files"

# The installed programs on a demo database, offscreen, with settings of
# their own.
export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
"$root/usr/bin/kvdemo" "$work/db" --objects 20 --pictures-per-advert 1 >/dev/null
rc=0
timeout 4 "$root/usr/bin/karvelin-viewer" "$work/db" >"$work/viewer.log" 2>&1 || rc=$?
# Still running when the time is up: 124.
[ "$rc" -eq 124 ] || { cat "$work/viewer.log"; fail "the installed viewer ended with $rc"; }
"$root/usr/bin/karvelin-panel-host" --screenshots "$work/shots" "$work/db" \
  >"$work/host.log" 2>&1 || { cat "$work/host.log"; fail "the installed panel host"; }
[ -s "$work/shots/panel-host.png" ] || fail "the installed panel host showed no panel"

if [ "$failures" -gt 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "install tree: every check passed"
