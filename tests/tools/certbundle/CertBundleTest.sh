#!/usr/bin/env bash
# The root-store maker: a bundle it cannot read whole gives an error and no output; a good one gives
# a source with one record per certificate. Usage: CertBundleTest.sh <certbundle>
set -u
tool="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout a.key -out a.pem -days 1 -subj /CN=A >/dev/null 2>&1 &&
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout b.key -out b.pem -days 1 -subj /CN=B >/dev/null 2>&1 || { echo "openssl failed"; exit 1; }
cat a.pem b.pem > good.pem
head -n -1 a.pem > no-end.pem
sed '2s/^./*/' a.pem > bad-base64.pem
printf 'no certificate here\n' > none.pem

failures=0
while read -r name input; do
  if "$tool" "$input" out.cpp >/dev/null 2>err.txt || [ -e out.cpp ] || [ -e out.cpp.part ] || [ ! -s err.txt ]; then
    echo "FAIL: $name: accepted, left output or said nothing"; failures=$((failures + 1))
  fi
done <<'CASES'
missing-file missing.pem
no-end-line no-end.pem
bad-base64 bad-base64.pem
no-certificate none.pem
CASES

if ! "$tool" good.pem out.cpp >/dev/null || ! grep -q 'StoredCertificates{Block, [0-9]*, [0-9]*, 2};' out.cpp; then
  echo "FAIL: good bundle: no source with two records"; failures=$((failures + 1))
fi
exit $((failures != 0))
