# SPDX-License-Identifier: GPL-3.0-or-later
# What an installed game must hold, checked on a staged install or an unpacked package:
#   check_installed STAGED_PREFIX FINAL_PREFIX
# (FINAL_PREFIX is where it would live, /usr: the menu entries name the programs by it).
programs=(duplinca zelpo duplinca-duo duplinca-red)

check_installed() {
  local usr=$1 final=$2 program entry exec icon page lang size png svg width height warnings rendered
  for program in "${programs[@]}"; do
    [ -x "$usr/games/$program" ] || { echo "missing games/$program"; return 1; }
  done
  [ ! -e "$usr/bin" ] || { echo "something in bin/: $(ls "$usr/bin")"; return 1; }

  entries=("$usr"/share/applications/*.desktop)
  [ ${#entries[@]} -ge 3 ] || { echo "expected a menu entry per program, found ${#entries[@]}"; return 1; }
  for entry in "${entries[@]}"; do
    desktop-file-validate "$entry"
    exec=$(sed -n 's/^Exec=//p' "$entry")
    [ "${exec%/*}" = "$final/games" ] && [ -x "$usr/games/${exec##*/}" ] ||
      { echo "$entry starts $exec, which is not an installed program"; return 1; }
    grep -q '^StartupWMClass=.' "$entry" || { echo "$entry names no window class"; return 1; }
    icon=$(sed -n 's/^Icon=//p' "$entry")
    grep -q '^Categories=Game;BoardGame;CardGame;$' "$entry"
  done

  # The icon in the hicolor theme at 16, 32 and larger sizes, each PNG as large as its folder
  # says, and scalable.
  for size in 16 32 64 128; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || { echo "missing icon $png"; return 1; }
    read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
      awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "$width" = "$size" ] && [ "$height" = "$size" ] || { echo "$png is ${width}x$height"; return 1; }
  done
  svg=$usr/share/icons/hicolor/scalable/apps/$icon.svg
  grep -q '^<svg xmlns="http://www.w3.org/2000/svg"' "$svg" || { echo "$svg is no SVG image"; return 1; }

  appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml
  # A software centre starts and lists only what the metainfo names: every entry, every program.
  for entry in "${entries[@]}"; do
    grep -qF "<launchable type=\"desktop-id\">${entry##*/}</launchable>" "$usr"/share/metainfo/*.metainfo.xml ||
      { echo "the metainfo has no launchable for ${entry##*/}"; return 1; }
  done
  for program in "${programs[@]}"; do
    grep -qF "<binary>$program</binary>" "$usr"/share/metainfo/*.metainfo.xml ||
      { echo "the metainfo does not say it provides $program"; return 1; }
  done

  # A manual page for every program, in English and in Spanish, that groff formats without a
  # warning of any kind (-ww; -k reads UTF-8 as man does) and that man shows.
  for program in "$usr"/games/*; do
    for lang in "" es/; do
      page=$usr/share/man/${lang}man6/${program##*/}.6.gz
      [ -f "$page" ] || { echo "no manual page $page"; return 1; }
      warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -ww -k -man -Tutf8 -z 2>&1)
      [ -z "$warnings" ] || { echo "$page: $warnings"; return 1; }
      rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
      grep -q "${program##*/}" <<<"$rendered" || { echo "$page does not render"; return 1; }
    done
  done

  [ -f "$usr/share/doc/duplinca/copyright" ] && [ -f "$usr/share/doc/duplinca/changelog.gz" ] ||
    { echo "the licence terms or the changelog are missing"; return 1; }
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$usr/share/doc/duplinca/copyright"
}
