#!/usr/bin/env bash
# Usage: fetch-debian-package.sh [--release CODENAME] [--component NAME] PACKAGE DEST
# Unpacks the files of the Debian package PACKAGE (as `dpkg-deb -x` lays them
# out, e.g. DEST/usr/include/...) into the directory DEST. Does nothing when
# DEST already exists: it is only created once the package is complete.
#
#   --release CODENAME  the Debian release to take it from (default: this
#                       machine's own, e.g. bookworm)
#   --component NAME    the archive component that holds it (default: main)
#
# The apt sources are derived from this machine's own: every enabled Debian
# entry of its release (suites "$codename" and "$codename-*") becomes the same
# entry for CODENAME ("bookworm-updates" -> "trixie-updates") and NAME, signed
# by the same keyring. Package lists and downloads go to a private temporary
# directory: the system's apt configuration, lists and caches stay untouched
# and nothing is installed.
set -euo pipefail

usage="usage: fetch-debian-package.sh [--release CODENAME] [--component NAME] PACKAGE DEST"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -z "$codename" ]; then
  echo "fetch-debian-package: cannot tell the Debian release from /etc/os-release" >&2
  exit 1
fi
release=$codename
component=main
while [ $# -gt 0 ]; do
  case $1 in
    --release) release=${2:?$usage}; shift 2 ;;
    --component) component=${2:?$usage}; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
package=$1
dest=$2
[ -d "$dest" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One "deb [signed-by=KEY] URI SUITE" line for every enabled deb entry of the
# apt sources, from deb822 .sources files and from one-line lists alike.
list_sources() {
  local files=()
  shopt -s nullglob
  files=(/etc/apt/sources.list.d/*.sources)
  shopt -u nullglob
  if [ ${#files[@]} -gt 0 ]; then
    awk '
      function flush(   n, uris, suites, i, j, opts) {
        if (types ~ /(^| )deb( |$)/ && enabled !~ /^[Nn]o/ && uri != "") {
          opts = (key ~ /^\//) ? "[signed-by=" key "] " : ""
          n = split(uri, uris, " ")
          split(suite, suites, " ")
          for (i = 1; i <= n; i++)
            for (j in suites)
              print "deb " opts uris[i] " " suites[j]
        }
        types = uri = suite = key = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/   { next }
      {
        field = tolower($1); sub(/:$/, "", field)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value)
        if (field == "types") types = value
        else if (field == "uris") uri = value
        else if (field == "suites") suite = value
        else if (field == "signed-by") key = value
        else if (field == "enabled") enabled = value
      }
      END { flush() }' "${files[@]}"
  fi
  if [ -f /etc/apt/sources.list ]; then
    awk '
      $1 == "deb" {
        opts = ""; i = 2
        if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts $i " "; i++ } opts = opts $i " "; i++ }
        print "deb " opts $i " " $(i + 1)
      }' /etc/apt/sources.list
  fi
}

# Keeps the entries of this machine's release, moved to the release and
# component asked for.
derive_sources() {
  list_sources | awk -v codename="$codename" -v release="$release" -v component="$component" '
    $NF == codename { $NF = release; print $0 " " component; next }
    index($NF, codename "-") == 1 { $NF = release substr($NF, length(codename) + 1); print $0 " " component }'
}

derive_sources | sort -u >"$work/sources.list"
if [ ! -s "$work/sources.list" ]; then
  echo "fetch-debian-package: no Debian $codename entry found in the apt sources" >&2
  exit 1
fi

mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
# apt downloads as the unprivileged user _apt when run as root.
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown -R _apt "$work/lists" "$work/cache" "$work/download"
fi
apt_private=(
  -o Dir::Etc::sourcelist="$work/sources.list"
  -o Dir::Etc::sourceparts=-
  -o Dir::State::Lists="$work/lists"
  -o Dir::Cache="$work/cache"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
)
# An entry that does not exist for the target release (a third-party
# repository that shares the release's suite name) fails its own update but
# does not stop the others: apt still verifies whatever it downloads against
# the signed lists that did update.
if ! apt-get -qq "${apt_private[@]}" update; then
  echo "fetch-debian-package: some sources could not be updated; trying the rest" >&2
fi
(cd "$work/download" && apt-get -qq "${apt_private[@]}" download "$package")

dpkg-deb -x "$work"/download/"${package}"_*.deb "$work/tree"
mkdir -p "$(dirname "$dest")"
rm -rf "$dest.partial"
mv "$work/tree" "$dest.partial"
mv "$dest.partial" "$dest"
