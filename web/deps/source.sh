# Fetching a library's Debian source package, at the version of the -dev package installed here.
# Sourced by web/deps/build.sh; needs WEB_DEPS (the cache folder under build/).
#
# apt-get works on a private state of its own (sources, lists, cache under $WEB_DEPS/apt): the
# deb-src entries are made from this machine's own apt sources, so the system's apt set-up is left
# as it is and no archive address is written into the repository.

apt_state=""

# Prints the private apt options; makes and updates the state on first use.
private_apt() {
  if [ -z "$apt_state" ]; then
    apt_state=$WEB_DEPS/apt
    mkdir -p "$apt_state/sources.list.d" "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
    local made=0 f
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # deb822 stanzas: the same archives, suites and keys, for source packages.
      sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$apt_state/sources.list.d/src-$(basename "$f")"
      made=1
    done
    if [ -f /etc/apt/sources.list ]; then
      grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' \
        >"$apt_state/sources.list.d/src-sources.list" || true
      [ -s "$apt_state/sources.list.d/src-sources.list" ] && made=1
    fi
    if [ "$made" = 0 ]; then
      echo "web deps: no apt sources on this machine to fetch source packages from" >&2
      return 1
    fi
    apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_state/sources.list.d"
      -o "Dir::State::Lists=$apt_state/lists" -o "Dir::Cache=$apt_state/cache"
      -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root")
    if [ -z "$(ls "$apt_state/lists" 2>/dev/null | grep -v partial)" ]; then
      echo "web deps: reading the source package lists"
      apt-get "${apt_opts[@]}" -q update >"$apt_state/update.log" 2>&1 \
        || { cat "$apt_state/update.log" >&2; return 1; }
    fi
  fi
}

# installed_source DEVPKG: prints "SOURCE VERSION" of an installed binary package.
installed_source() {
  dpkg-query -W -f='${source:Package} ${source:Version}\n' "$1" 2>/dev/null | head -n 1
}

# fetch_source DEVPKG DIR: unpacks the source of DEVPKG's installed version into DIR (made anew) and
# sets fetched_version to the version unpacked.
fetched_version=""
fetch_source() {
  local dev=$1 dest=$2 src ver
  read -r src ver <<<"$(installed_source "$dev")"
  if [ -z "$src" ] || [ -z "$ver" ]; then
    echo "web deps: $dev is not installed (scripts/install-deps installs it)" >&2
    return 1
  fi
  private_apt
  local work
  work=$(mktemp -d "$WEB_DEPS/fetch.XXXXXX")
  if ! (cd "$work" && apt-get "${apt_opts[@]}" -q source --only-source "$src=$ver" >fetch.log 2>&1); then
    # The archive keeps only the newest revision of an updated package (a security fix): take that
    # one when the installed revision is gone.
    local newest
    newest=$(apt-cache "${apt_opts[@]}" showsrc --only-source "$src" 2>/dev/null \
      | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    if [ -z "$newest" ] || ! (cd "$work" && apt-get "${apt_opts[@]}" -q source --only-source \
      "$src=$newest" >fetch.log 2>&1); then
      cat "$work/fetch.log" >&2
      echo "web deps: the source of $src $ver cannot be fetched" >&2
      rm -rf "$work"
      return 1
    fi
    echo "web deps: $src $ver is no longer in the archive; building its update $newest"
    ver=$newest
  fi
  fetched_version=$ver
  local tree
  tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  rm -rf "$dest"
  mkdir -p "$(dirname "$dest")"
  mv "$tree" "$dest"
  rm -rf "$work"
}
