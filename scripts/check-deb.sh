#!/usr/bin/env bash
# Checks a built Debian package as far as one machine allows, without
# touching the machine's own installation:
#   - its control data and file list (dpkg-deb), lintian when installed;
#   - that apt could install it here: every dependency resolves (simulated);
#   - an installation into a throw-away root (dpkg --root), where every
#     program answers --help without a display and the install manifest names
#     exactly what was unpacked;
#   - that purging it there leaves nothing behind.
# Usage: scripts/check-deb.sh path/to/korvo_VERSION_ARCH.deb
set -euo pipefail
deb="$(realpath "${1:?usage: check-deb.sh PACKAGE.deb}")"
programs=(korvo korvo-cli korvo-server korvo-remover)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== control data"
dpkg-deb --info "$deb" >"$work/info"
sed -n '/^ Package:/,$p' "$work/info"
for field in Package Version Architecture Maintainer Depends Description; do
  grep -q "^ $field: ." "$work/info" && pass "field $field" || fail "no $field field"
done
for library in libqt6widgets6 libssl3 libgsm1 libzip4 libasound2; do
  grep "^ Depends:" "$work/info" | grep -q "$library" && pass "depends on $library" || fail "no dependency on $library"
done

echo "== contents"
dpkg-deb --contents "$deb" >"$work/contents"
expected=(
  ./usr/lib/korvo/korvo ./usr/lib/korvo/korvo-cli ./usr/lib/korvo/korvo-server ./usr/lib/korvo/korvo-remover
  ./usr/lib/korvo/install-manifest.txt ./usr/lib/korvo/Skins/Default.Kxk ./usr/lib/korvo/Sounds/Default.Kxo
  ./usr/lib/korvo/Wavs/ring.wav ./usr/share/applications/korvo.desktop ./usr/share/mime/packages/korvo.xml
  ./usr/share/icons/hicolor/scalable/apps/korvo.svg ./usr/share/icons/hicolor/256x256/apps/korvo.png
  ./usr/share/doc/korvo/copyright
)
for program in "${programs[@]}"; do expected+=("./usr/share/man/man1/$program.1.gz"); done
for path in "${expected[@]}"; do
  awk '{print $6}' "$work/contents" | grep -qx -- "$path" && pass "$path" || fail "missing $path"
done
for program in "${programs[@]}"; do
  grep -q " ./usr/bin/$program -> ../lib/korvo/$program$" "$work/contents" && pass "link /usr/bin/$program" ||
    fail "no link /usr/bin/$program"
done
awk '$2 != "root/root" {print}' "$work/contents" | grep . && fail "files not owned by root" || pass "all owned by root"

echo "== lintian"
if command -v lintian >/dev/null; then
  # Errors fail the check; warnings are shown.
  lintian --tag-display-limit 0 "$deb" 2>/dev/null | tee "$work/lintian" || true
  grep -q '^E:' "$work/lintian" && fail "lintian reports errors" || pass "no lintian errors"
else
  echo "lintian is not installed: skipped"
fi

echo "== dependencies on this system (simulated apt install)"
if apt-get install --simulate --no-install-recommends "$deb" >"$work/apt" 2>&1; then
  pass "apt could install it ($(grep -c '^Inst ' "$work/apt") packages)"
else
  cat "$work/apt"
  fail "apt cannot resolve the dependencies"
fi

echo "== install into a throw-away root"
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The root holds no packages, so its dependency check is skipped: the
# simulated apt install above checked them against this system.
dpkg_root() { dpkg --root="$root" --force-not-root --force-depends --force-script-chrootless --log=/dev/null "$@"; }
dpkg_root --install "$deb" >"$work/dpkg" 2>&1 && pass "dpkg --install" || fail "dpkg --install"

home="$work/home"
mkdir -p "$home"
for program in "${programs[@]}"; do
  if env -i PATH=/usr/bin:/bin HOME="$home" "$root/usr/bin/$program" --help >"$work/help" 2>&1 &&
     grep -qi "usage" "$work/help"; then
    pass "$program --help without a display"
  else
    cat "$work/help"
    fail "$program --help"
  fi
done

manifest="$root/usr/lib/korvo/install-manifest.txt"
listed=0
while read -r kind path; do
  [[ "$kind" == file || "$kind" == link ]] || continue
  listed=$((listed + 1))
  [[ -e "$root$path" || -L "$root$path" ]] || fail "the manifest names $path, which was not installed"
done <"$manifest"
unpacked="$(cd "$root" && find usr \( -type f -o -type l \) | wc -l)"
[[ "$listed" -eq "$unpacked" ]] && pass "the manifest names all $listed installed files and links" ||
  fail "the manifest names $listed files and links, the package installed $unpacked"

echo "== purge"
dpkg_root --purge korvo >/dev/null && pass "dpkg --purge" || fail "dpkg --purge"
left="$(cd "$root" && find . -mindepth 1 -path ./var -prune -o -print)"
[[ -z "$left" ]] && pass "nothing left" || fail "left behind: $left"

echo
if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
