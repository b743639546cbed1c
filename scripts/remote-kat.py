#!/usr/bin/env python3
"""Known-answer vectors of the Remote Screen handshake and channel, computed with Python's
hashlib/hmac and the `cryptography` package, independently of the C++ code under test. The vectors
printed here are pasted into tests/remote/RemoteCryptoTest.cpp; run again only to check them."""
import hashlib
import hmac
import struct

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

PIN_HASH_PREFIX = b"OVPIN-v1"
SESSION_KEY_LABEL = b"OVS1"


def hkdf_sha256(ikm, salt, info, length):
    prk = hmac.new(salt or b"\0" * 32, ikm, hashlib.sha256).digest()
    okm, block, i = b"", b"", 1
    while len(okm) < length:
        block = hmac.new(prk, block + info + bytes([i]), hashlib.sha256).digest()
        okm += block
        i += 1
    return okm[:length]


def nonce(direction, counter):
    return bytes([direction, 0, 0, 0]) + struct.pack("<Q", counter)


server_nonce = bytes(range(16))
client_nonce = bytes(range(0xA0, 0xA0 + 24))
pin_secret = hashlib.sha256(PIN_HASH_PREFIX + b"042917").digest()
print("pin secret (042917):", pin_secret.hex())
for mode in (b"pair", b"auth", b"aux"):
    proof = hmac.new(pin_secret, server_nonce + client_nonce + mode, hashlib.sha256).digest()
    print("proof", mode.decode(), proof.hex())
session_key = hkdf_sha256(pin_secret, server_nonce + client_nonce, SESSION_KEY_LABEL, 32)
print("session key:", session_key.hex())

gcm = AESGCM(session_key)
host = nonce(0x53, 1) + gcm.encrypt(nonce(0x53, 1), b"{\"ok\":true,\"paired\":false}", None)
print("host sealed #1:", host.hex())
phone = nonce(0x43, 7) + gcm.encrypt(nonce(0x43, 7), bytes([1, 10, 0, 0xF6, 0xFF]), None)
print("phone sealed #7:", phone.hex())
empty = nonce(0x43, 1) + gcm.encrypt(nonce(0x43, 1), b"", None)
print("phone sealed empty #1:", empty.hex())
