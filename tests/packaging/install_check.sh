#!/usr/bin/env bash
# install_check.sh CHECK BUILD_DIR VERSION SAMPLEGEN
#
# Installs the build into a temporary DESTDIR under /usr and checks one side of what a desktop
# gets from it. CHECK: layout, desktop-entry, metainfo, mime-types, man-pages.
# Exit 77 (skipped) when a checking tool is missing, unless CI=true, when that is a failure.
set -euo pipefail

check=$1
build=$2
version=$3
samplegen=$4

id=com.zavix.viewer
sizes=(16 22 24 32 48 64 128 256 512)
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    if [ "${CI:-}" = true ]; then
      echo "FAIL: $tool is missing (scripts/setup-deps installs it)" >&2
      exit 1
    fi
    echo "SKIP: $tool is missing (scripts/setup-deps installs it)" >&2
    exit 77
  done
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zavix-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
}
usr=$root/usr
share=$usr/share

check_layout() {
  need readelf file
  local expected=(
    usr/bin/zavix_cli usr/bin/zavix_samplegen usr/bin/zavix_viewer
    usr/share/applications/$id.desktop
    usr/share/doc/zavix-viewer/changelog.gz usr/share/doc/zavix-viewer/copyright
    usr/share/icons/hicolor/scalable/apps/$id.svg
    usr/share/man/man1/zavix_cli.1.gz usr/share/man/man1/zavix_samplegen.1.gz usr/share/man/man1/zavix_viewer.1.gz
    usr/share/metainfo/$id.metainfo.xml
    usr/share/mime/packages/$id.xml
  )
  for size in "${sizes[@]}"; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png"); done
  # Exactly these files: nothing missing, and no libraries, tests or build leftovers besides.
  diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$root" && find . -type f -printf '%P\n' | sort) ||
    fail "the installed files differ from the list above (< expected, > installed)"

  for program in zavix_viewer zavix_cli zavix_samplegen; do
    local binary=$usr/bin/$program
    [ -x "$binary" ] || { fail "$program is not executable"; continue; }
    # A search path into the build tree would load its libraries, or none, once it is gone.
    if readelf -d "$binary" | grep -E '\((RPATH|RUNPATH)\)'; then fail "$program keeps a library search path"; fi
  done
  for program in zavix_viewer zavix_cli; do
    local said
    said=$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/$program" --version 2>&1) || fail "$program --version failed"
    [ "$said" = "$program $version" ] || fail "$program --version says '$said', expected '$program $version'"
  done

  for size in "${sizes[@]}"; do
    local png=$share/icons/hicolor/${size}x${size}/apps/$id.png
    file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" ||
      fail "icon ${size}x${size}: $(file -b "$png")"
  done

  need dpkg-parsechangelog
  local logged
  logged=$(dpkg-parsechangelog -l "$share/doc/zavix-viewer/changelog.gz" -S Version 2>&1) ||
    fail "the changelog does not read: $logged"
  [ "$logged" = "$version" ] || fail "the changelog's version is '$logged', expected '$version'"
}

check_desktop_entry() {
  need desktop-file-validate
  local entry=$share/applications/$id.desktop
  local out
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  # Hints are advice; errors and warnings are not.
  if [ -n "$out" ] && printf '%s\n' "$out" | grep -vq 'hint:'; then fail "desktop-file-validate: $out"; fi

  # What the entry names must be in the package: the program, its icon, and a type for every
  # MIME type it claims (video/mp4 comes with the system's database).
  local exec icon
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$usr/bin/$exec" ] || fail "Exec names '$exec', which is not in /usr/bin"
  grep -q '^Exec=[^ ]* %[FU]$' "$entry" || fail "Exec does not take the file manager's files"
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon '$icon' has no scalable picture"
  local types
  IFS=';' read -r -a types <<<"$(sed -n 's/^MimeType=//p' "$entry")"
  [ ${#types[@]} -gt 0 ] || fail "no MimeType line"
  local seen_mp4=false seen_rcv=false
  for type in "${types[@]}"; do
    case $type in
      video/mp4) seen_mp4=true ;;
      application/x-zavix-rcv) seen_rcv=true ;;
    esac
    [ "$type" = video/mp4 ] && continue
    grep -q "<mime-type type=\"$type\">" "$share/mime/packages/$id.xml" || fail "MimeType $type is defined nowhere"
  done
  $seen_mp4 || fail "MimeType lacks video/mp4"
  $seen_rcv || fail "MimeType lacks application/x-zavix-rcv"
}

check_metainfo() {
  need appstreamcli
  local metainfo=$share/metainfo/$id.metainfo.xml
  local out
  out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  printf '%s\n' "$out"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metainfo does not launch $id.desktop"
  grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
    fail "the metainfo's release is not $version"
}

check_mime_types() {
  need xmllint update-mime-database xdg-mime gio
  local package=$share/mime/packages/$id.xml
  xmllint --noout "$package" || fail "xmllint rejects $package"

  # The system's own types beside ours, so that a clash with them shows; nothing else is read.
  local data=$work/data
  mkdir -p "$data/mime/packages" "$work/home"
  cp "$package" "$data/mime/packages/"
  cp /usr/share/mime/packages/freedesktop.org.xml "$data/mime/packages/"
  XDG_DATA_DIRS="$data" update-mime-database "$data/mime" || fail "update-mime-database"

  local samples=$work/samples
  mkdir -p "$samples"
  # Each with and without its name's extension: a card's copy may have lost it.
  local rows=()
  for variant in basic extended; do
    for block in none 15 19; do
      local name=rcv-$variant-$block
      "$samplegen" rcv "$samples/$name.rcv" --variant "$variant" --leading-block "$block" \
        --duration 1 --channels 1 --no-audio >/dev/null
      cp "$samples/$name.rcv" "$samples/$name"
      rows+=("$name.rcv application/x-zavix-rcv" "$name application/x-zavix-rcv")
    done
  done
  for signature in vigl ktl trax; do
    "$samplegen" drvfile "$samples/drv-$signature" --signature "$signature" --records 2 >/dev/null
    rows+=("drv-$signature application/x-zavix-drv")
  done
  # A leading block without a main header behind it is no recording.
  printf '20240501_120000.rcv%039d' 0 >"$samples/block-only"
  head -c 4096 /dev/zero >>"$samples/block-only"
  rows+=("block-only application/octet-stream")
  "$samplegen" mp4 "$samples/front.mp4" --duration 1 --no-audio >/dev/null
  rows+=("front.mp4 video/mp4")

  for row in "${rows[@]}"; do
    read -r name expected <<<"$row"
    local typed
    # xdg-mime asks GIO on a GNOME desktop; its generic path uses file(1), which knows no
    # shared-mime-info types.
    typed=$(env XDG_DATA_DIRS="$data" XDG_DATA_HOME="$work/home/share" XDG_CURRENT_DESKTOP=GNOME \
      GIO_USE_VFS=local xdg-mime query filetype "$samples/$name" 2>&1) || true
    [ "$typed" = "$expected" ] || fail "$name is typed '$typed', expected '$expected'"
  done
}

check_man_pages() {
  need man
  for page in "$share"/man/man1/*.1.gz; do
    gzip -t "$page" || { fail "$page is no gzip file"; continue; }
    local warnings
    # What lintian reports for a page: groff's warnings while it formats it.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || true
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    grep -q "^\.TH .*\"Zavix Viewer $version\"" <(zcat "$page") || fail "$(basename "$page") does not name version $version"
  done
}

case $check in
  layout) check_layout ;;
  desktop-entry) check_desktop_entry ;;
  metainfo) check_metainfo ;;
  mime-types) check_mime_types ;;
  man-pages) check_man_pages ;;
  *) echo "install_check.sh: unknown check '$check'" >&2; exit 2 ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$check: $failures failure(s)" >&2
  exit 1
fi
echo "$check: ok"
