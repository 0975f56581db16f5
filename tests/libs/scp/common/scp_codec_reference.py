#!/usr/bin/env python3
"""Random messages of the control protocol's line format with their decoding by python3.

usage: scp_codec_reference.py raw|json SEED COUNT

raw: COUNT lines of blank-separated tokens, words and quoted texts (with blanks, quotes,
backslashes and escapes inside), any Unicode scalar values. Output per line:
  L <hex of the line's bytes>
  T <hex of the UTF-8 of one expected token>   (one per token, quoted texts with their quotes)
json: COUNT flat objects written by json.dumps(..., ensure_ascii=False); values are texts,
numbers, literals and arrays of those. Output per object:
  J <hex of the object's bytes>
  P <hex of a key as json.loads reads it> <hex of the expected data text>
Each array element is a pair of its own with the array's key; texts keep their quotes.
"""
import json
import random
import sys

MAX_TOKEN = 64   # code points a stored data text keeps
MAX_KEY = 20     # code points a stored key keeps, quotes included
MAX_TOKENS = 64  # texts a message keeps

ESCAPES = {'"': '\\"', '\\': '\\\\', '\n': '\\n', '\r': '\\r', '\t': '\\t', '\b': '\\b',
           '\f': '\\f'}


def random_scalar(rng):
    """A code point of every UTF-8 length, ASCII punctuation more often."""
    pick = rng.random()
    if pick < 0.45:
        return chr(rng.randint(0x20, 0x7E))
    if pick < 0.55:
        return rng.choice('"\\ \t/')
    if pick < 0.65:
        return chr(rng.randint(0x80, 0x7FF))
    if pick < 0.85:
        while True:
            c = rng.randint(0x800, 0xFFFF)
            if not 0xD800 <= c <= 0xDFFF:
                return chr(c)
    return chr(rng.randint(0x10000, 0x10FFFF))


def random_text(rng, length, forbidden):
    out = []
    while len(out) < length:
        c = random_scalar(rng)
        if c not in forbidden:
            out.append(c)
    return "".join(out)


def raw_word(rng):
    # Blanks and quotes would split or open a text; the line ends cannot occur in a word.
    forbidden = set(' \t"\n\r\x00')
    word = random_text(rng, rng.randint(1, 20), forbidden)
    if rng.random() < 0.1:
        word = chr(rng.choice([0x01, 0x07, 0x1B, 0x7F])) + word
    return word, word


def raw_quoted(rng):
    text = random_text(rng, rng.randint(0, MAX_TOKEN - 2), set('\x00'))
    if rng.random() < 0.3:
        text = text[:MAX_TOKEN - 4] + rng.choice(['\n', '\r', '\b', '\f'])
    wire = []
    for c in text:
        if c in ESCAPES:
            wire.append(ESCAPES[c])
        elif c == '/' and rng.random() < 0.5:
            wire.append('\\/')
        else:
            wire.append(c)
    return '"' + "".join(wire) + '"', '"' + text + '"'


def blanks(rng, least):
    return "".join(rng.choice(" \t") for _ in range(rng.randint(least, 3)))


def raw_lines(rng, count):
    for _ in range(count):
        tokens = rng.randint(1, 12) if rng.random() < 0.95 else MAX_TOKENS
        wire = blanks(rng, 0)
        expected = []
        for i in range(tokens):
            w, e = raw_quoted(rng) if rng.random() < 0.4 else raw_word(rng)
            wire += (blanks(rng, 1) if i > 0 else "") + w
            expected.append(e)
        wire += blanks(rng, 0) + rng.choice(["\n", "\r\n", "\r"])
        print("L", wire.encode("utf-8").hex())
        for e in expected:
            print("T", e.encode("utf-8").hex())


def json_scalar(rng):
    pick = rng.random()
    # Other control characters would need \\u escapes, which the codec does not read.
    forbidden = set(chr(c) for c in range(0x20)) - set('\n\r\t\b\f')
    if pick < 0.5:
        return random_text(rng, rng.randint(0, MAX_TOKEN - 2), forbidden)
    if pick < 0.7:
        return rng.randint(-2**40, 2**40)
    if pick < 0.85:
        return rng.uniform(-1e6, 1e6)
    return rng.choice([True, False, None])


def data_text(value):
    if isinstance(value, str):
        return '"' + value + '"'
    return json.dumps(value)


def json_objects(rng, count):
    forbidden = set(chr(c) for c in range(0x20))
    for _ in range(count):
        obj = {}
        pairs = 0
        limit = rng.randint(1, 12) if rng.random() < 0.9 else MAX_TOKENS
        while pairs < limit:
            key = random_text(rng, rng.randint(1, MAX_KEY - 2), forbidden)
            if key in obj:
                continue
            if rng.random() < 0.2:
                value = [json_scalar(rng) for _ in range(rng.randint(0, min(4, limit - pairs)))]
                pairs += len(value)
            else:
                value = json_scalar(rng)
                pairs += 1
            obj[key] = value
        wire = json.dumps(obj, ensure_ascii=False, indent=rng.choice([None, None, 1, "\t"]))
        loaded = json.loads(wire)
        assert loaded == obj
        print("J", (wire + rng.choice(["", "\n", " "])).encode("utf-8").hex())
        for key, value in loaded.items():
            for element in value if isinstance(value, list) else [value]:
                print("P", key.encode("utf-8").hex(), data_text(element).encode("utf-8").hex())


def main():
    form, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    if form == "raw":
        raw_lines(rng, count)
    else:
        json_objects(rng, count)


if __name__ == "__main__":
    main()
