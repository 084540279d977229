#!/usr/bin/env bash
# Publishes a package as an upgrade: writes korvo-upgrade.manifest and its
# Ed25519 signature beside the package. Clients take the package only when
# the signature verifies under the key in their UpgradeKey setting.
#
#   scripts/sign-upgrade.sh KEY.pem VERSION PACKAGE [OUTDIR]
#   scripts/sign-upgrade.sh --new-key KEY.pem   # a key, and the setting's value
set -euo pipefail

if [[ "${1:-}" == "--new-key" ]]; then
  umask 077
  openssl genpkey -algorithm ed25519 -out "$2"
  echo "UpgradeKey: $(openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64)"
  exit 0
fi
[[ $# -ge 3 ]] || { echo "usage: $0 KEY.pem VERSION PACKAGE [OUTDIR]" >&2; exit 2; }
key="$1" version="$2" package="$3" out="${4:-$(dirname "$3")}"
name="$(basename "$package")"
manifest="$out/korvo-upgrade.manifest"
{
  echo "Korvo-Upgrade: 1"
  echo "Version: $version"
  echo "Package: $name"
  echo "Size: $(stat -c %s "$package")"
  echo "SHA256: $(sha256sum "$package" | cut -d' ' -f1)"
} > "$manifest"
openssl pkeyutl -sign -rawin -inkey "$key" -in "$manifest" -out "$manifest.sig"
[[ "$(dirname "$package")" -ef "$out" ]] || cp "$package" "$out/"
echo "wrote $manifest and $manifest.sig"
