#!/usr/bin/env bash
# Usage: fetch-mkl-runtime.sh DEST
# Puts Intel's oneMKL runtime library (libmkl_rt, from Debian's non-free
# package libmkl-rt) at DEST. Does nothing when DEST already exists.
#
# The non-free component is derived from this machine's own apt sources, and
# the package lists go to a private temporary directory: the system's apt
# configuration, lists and caches stay untouched.
set -euo pipefail

dest=${1:?usage: fetch-mkl-runtime.sh DEST}
[ -s "$dest" ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -z "$codename" ]; then
  echo "fetch-mkl-runtime: cannot tell the Debian release from /etc/os-release" >&2
  exit 1
fi

# One "deb [signed-by=KEY] URI SUITE non-free" line for every enabled Debian
# entry of the release (suites "$codename" and "$codename-*"), from deb822
# .sources files and from one-line lists alike.
derive_sources() {
  local files=()
  shopt -s nullglob
  files=(/etc/apt/sources.list.d/*.sources)
  shopt -u nullglob
  if [ ${#files[@]} -gt 0 ]; then
    awk -v codename="$codename" '
      function flush(   n, uris, suites, i, j, opts) {
        if (types ~ /(^| )deb( |$)/ && enabled !~ /^[Nn]o/ && uri != "") {
          opts = (key ~ /^\//) ? "[signed-by=" key "] " : ""
          n = split(uri, uris, " ")
          split(suite, suites, " ")
          for (i = 1; i <= n; i++)
            for (j in suites)
              if (suites[j] == codename || index(suites[j], codename "-") == 1)
                print "deb " opts uris[i] " " suites[j] " non-free"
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
    awk -v codename="$codename" '
      $1 == "deb" {
        opts = ""; i = 2
        if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts $i " "; i++ } opts = opts $i " "; i++ }
        if ($(i + 1) == codename || index($(i + 1), codename "-") == 1)
          print "deb " opts $i " " $(i + 1) " non-free"
      }' /etc/apt/sources.list
  fi
}

derive_sources | sort -u >"$work/sources.list"
if [ ! -s "$work/sources.list" ]; then
  echo "fetch-mkl-runtime: no Debian $codename entry found in the apt sources" >&2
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
apt-get -qq "${apt_private[@]}" update
(cd "$work/download" && apt-get -qq "${apt_private[@]}" download libmkl-rt)

dpkg-deb -x "$work"/download/libmkl-rt_*.deb "$work/tree"
library=$(find "$work/tree" -type f -name 'libmkl_rt.so*' | sort | head -n 1)
if [ -z "$library" ]; then
  echo "fetch-mkl-runtime: the package libmkl-rt holds no libmkl_rt.so" >&2
  exit 1
fi
mkdir -p "$(dirname "$dest")"
cp "$library" "$dest.partial"
mv "$dest.partial" "$dest"
