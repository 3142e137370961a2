#!/usr/bin/env bash
# A throw-away code-signing CA for the release tests, made fresh in the directory given:
#
#   tests/package/codesign_ca.sh <dir>
#
# <dir>/ca.pem           the CA a deployment's IT would trust (CA:TRUE, keyCertSign)
# <dir>/signer.pem, .key the release signer it issued (digitalSignature, extendedKeyUsage
#                        codeSigning), valid from yesterday for two days
# Nothing here is kept: no key made here may ever be trusted outside a test.
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"
answer_help "$0" "$@"
dir=$1
mkdir -p "$dir"
cd "$dir"
cat > ext.cnf <<'CNF'
[req]
distinguished_name = subject
[subject]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[signer]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
openssl req -x509 -newkey rsa:3072 -nodes -keyout ca.key -out ca.pem -days 2 -sha256 \
  -subj "/O=Release test/CN=Throw-away code-signing CA" -config ext.cnf -extensions ca 2>/dev/null
openssl req -newkey rsa:3072 -nodes -keyout signer.key -out signer.csr -config ext.cnf \
  -subj "/O=Release test/CN=BrisoltLib release signer" 2>/dev/null
openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 2 -sha256 \
  -extfile ext.cnf -extensions signer 2>/dev/null
rm -f signer.csr ca.srl
