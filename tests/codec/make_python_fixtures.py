#!/usr/bin/env python3
"""Writes the fixtures of tests/data whose DEFLATE streams come from Python's zlib, an encoder
other than the project's own: documents it compressed at level 9, and a decompression bomb.

Usage: make_python_fixtures.py DATA_DIR   (run after make_fixtures DATA_DIR)
"""
import base64
import sys
import zlib
from pathlib import Path

RAW_DEFLATE = -15


def inflate(payload: bytes) -> bytes:
    d = zlib.decompressobj(RAW_DEFLATE)
    out = d.decompress(payload) + d.flush()
    assert d.eof and not d.unused_data
    return out


def deflate9(data: bytes, mem_level: int = 9) -> bytes:
    c = zlib.compressobj(9, zlib.DEFLATED, RAW_DEFLATE, mem_level)
    return c.compress(data) + c.flush()


def has_huffman_block(stream: bytes) -> bool:
    """Walks the leading stored blocks; True once a block of another type follows."""
    pos = 0
    while pos < len(stream):
        header = stream[pos]
        if (header >> 1) & 3 != 0:
            return True
        if header & 1:
            return False
        pos += 5 + (stream[pos + 1] | stream[pos + 2] << 8)
    return False


def main() -> None:
    data = Path(sys.argv[1])
    # Ciphertext does not compress, so zlib mostly writes stored blocks too, split differently from
    # the project's. With memLevel 1 its blocks are short enough that some come out as fixed
    # Huffman blocks, which the project's encoder never writes.
    for source, target, mem_level, mixed in [
        ("good_945_bytes_compressed.kryp", "good_945_bytes_python_zlib9_mixed_blocks.kryp", 1, True),
        ("good_70000_bytes_compressed.kryp", "good_70000_bytes_python_zlib9.kryp", 9, False),
    ]:
        container = inflate(base64.b64decode((data / source).read_bytes(), validate=True))
        stream = deflate9(container, mem_level)
        assert inflate(stream) == container
        assert has_huffman_block(stream) == mixed, target
        (data / target).write_bytes(base64.b64encode(stream))

    # 16 MiB of "VKT7" followed by zeros squeezed into about 16 KiB: far past the inflation bound.
    # Were it inflated, it would start with the magic and fail on the password instead.
    bomb = deflate9(b"VKT7" + bytes(16 * 1024 * 1024))
    (data / "fail_decompression_bomb.kryp").write_bytes(base64.b64encode(bomb))


if __name__ == "__main__":
    main()
